/*
 * Makes the media filters known to the process in two ways: as class objects that create a filter
 * by CLSID, and as registrations that describe it by its types and merit. A new filter that the
 * graph should find by type needs both. TSampleRecorder gets only a class here, and TUrlSource is
 * reached through its URL schemes.
 */
#include "platform/media/MediaFilters.h"

#include <mutex>

#include "platform/com/ClassFactory.h"
#include "platform/dshow/Classes.h"
#include "platform/dshow/GraphBuild.h"
#include "platform/media/AacAudioDecoder.h"
#include "platform/media/Ac3AudioDecoder.h"
#include "platform/media/FFmpegSplitter.h"
#include "platform/media/H264VideoDecoder.h"
#include "platform/media/MpegAudioDecoder.h"
#include "platform/media/MpegVideoDecoder.h"
#include "platform/media/NullRenderer.h"
#include "platform/media/PacketDecoders.h"
#include "platform/media/SampleRecorder.h"
#include "platform/media/UrlSource.h"
#include "platform/media/audio/AudioRenderer.h"

namespace media {

namespace {

// The arguments are copied into the factory and used again for each object, so a pointer among
// them must outlive the registration.
template <class T, class... Args>
void RegisterFilterClass(const dshow::CLSID& clsid, Args... args) {
  com::RegisterClassObject(clsid, [=](com::IUnknown* outer, const com::IID& iid, void** out) -> com::HRESULT {
    if (outer) return com::CLASS_E_NOAGGREGATION;
    return com::Make<T>(args...)->QueryInterface(iid, out);
  }).Keep();
}

}  // namespace

void RegisterMediaFilters() {
  static std::once_flag once;
  // Concurrent callers wait until the first has finished, and later calls do nothing.
  std::call_once(once, [] {
    dshow::RegisterClasses();
    // One class under two CLSIDs; the flag has to match the one given to Registration below.
    RegisterFilterClass<TMpegVideoDecoder>(CLSID_CMpegVideoCodec, false);
    RegisterFilterClass<TMpegVideoDecoder>(CLSID_Mpeg2VideoDecoder, true);
    RegisterFilterClass<TH264VideoDecoder>(CLSID_H264VideoDecoder);
    RegisterFilterClass<TMpegAudioDecoder>(CLSID_CMpegAudioCodec);
    RegisterFilterClass<TAc3AudioDecoder>(CLSID_Ac3AudioDecoder);
    RegisterFilterClass<TAacAudioDecoder>(CLSID_AacAudioDecoder);
    RegisterFilterClass<TNullRenderer>(CLSID_NullRenderer);
    RegisterFilterClass<TSampleRecorder>(CLSID_SampleRecorder);
    RegisterFilterClass<TFFmpegSplitter>(CLSID_FFmpegSplitter);
    RegisterFilterClass<TUrlSource>(CLSID_URLReader);
    dshow::RegisterFileSource("http", CLSID_URLReader).Keep();
    dshow::RegisterFileSource("https", CLSID_URLReader).Keep();
    dshow::RegisterFilter(TFFmpegSplitter::Registration()).Keep();
    // One filter class serves all of these; the info record tells it which decoder it is. The
    // factory keeps the record's address, so the record must be static.
    for (auto* info : {&Mpeg4VideoDecoderInfo(), &MsMpeg4VideoDecoderInfo(), &WmvVideoDecoderInfo(), &TheoraVideoDecoderInfo()}) {
      RegisterFilterClass<TPacketVideoDecoder>(info->Clsid, info);
      dshow::RegisterFilter(PacketDecoderRegistration(*info)).Keep();
    }
    for (auto* info : {&VorbisAudioDecoderInfo(), &WmaAudioDecoderInfo(), &FlacAudioDecoderInfo(), &PcmAudioDecoderInfo()}) {
      RegisterFilterClass<TPacketAudioDecoder>(info->Clsid, info);
      dshow::RegisterFilter(PacketDecoderRegistration(*info)).Keep();
    }
    // Taken by value because the elements of an initializer list are const and could not be moved
    // from.
    for (dshow::TRegFilter reg : {TMpegVideoDecoder::Registration(false), TMpegVideoDecoder::Registration(true),
                                  TH264VideoDecoder::Registration(), TMpegAudioDecoder::Registration(),
                                  TAc3AudioDecoder::Registration(), TAacAudioDecoder::Registration(),
                                  TNullRenderer::Registration()})
      dshow::RegisterFilter(std::move(reg)).Keep();
    RegisterAudioRenderers();
  });
}

}  // namespace media
