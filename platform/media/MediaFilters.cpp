#include "platform/media/MediaFilters.h"

#include <mutex>

#include "platform/com/ClassFactory.h"
#include "platform/dshow/Classes.h"
#include "platform/media/AacAudioDecoder.h"
#include "platform/media/Ac3AudioDecoder.h"
#include "platform/media/H264VideoDecoder.h"
#include "platform/media/MpegAudioDecoder.h"
#include "platform/media/MpegVideoDecoder.h"
#include "platform/media/NullRenderer.h"
#include "platform/media/SampleRecorder.h"

namespace media {

namespace {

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
  std::call_once(once, [] {
    dshow::RegisterClasses();
    RegisterFilterClass<TMpegVideoDecoder>(CLSID_CMpegVideoCodec, false);
    RegisterFilterClass<TMpegVideoDecoder>(CLSID_Mpeg2VideoDecoder, true);
    RegisterFilterClass<TH264VideoDecoder>(CLSID_H264VideoDecoder);
    RegisterFilterClass<TMpegAudioDecoder>(CLSID_CMpegAudioCodec);
    RegisterFilterClass<TAc3AudioDecoder>(CLSID_Ac3AudioDecoder);
    RegisterFilterClass<TAacAudioDecoder>(CLSID_AacAudioDecoder);
    RegisterFilterClass<TNullRenderer>(CLSID_NullRenderer);
    RegisterFilterClass<TSampleRecorder>(CLSID_SampleRecorder);
    for (dshow::TRegFilter reg : {TMpegVideoDecoder::Registration(false), TMpegVideoDecoder::Registration(true),
                                  TH264VideoDecoder::Registration(), TMpegAudioDecoder::Registration(),
                                  TAc3AudioDecoder::Registration(), TAacAudioDecoder::Registration(),
                                  TNullRenderer::Registration()})
      dshow::RegisterFilter(std::move(reg)).Keep();
  });
}

}  // namespace media
