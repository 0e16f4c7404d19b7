// The decoders' input path: a format block and samples from outside, through
// every decoder filter into a recorder. The first byte picks the decoder and
// input type; the rest is the format block and the samples, each behind a
// 16-bit length.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/com/ClassFactory.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/PinUtil.h"
#include "platform/dshow/Source.h"
#include "platform/media/AacAudioDecoder.h"
#include "platform/media/Ac3AudioDecoder.h"
#include "platform/media/H264VideoDecoder.h"
#include "platform/media/MediaFilters.h"
#include "platform/media/MpegAudioDecoder.h"
#include "platform/media/MpegVideoDecoder.h"
#include "platform/media/SampleRecorder.h"
#include "platform/rtl/ByteReader.h"
#include "platform/rtl/DebugOutput.h"

namespace {

using namespace dshow;

// One choice of the first input byte: the media type the feeder offers and the decoder it is
// connected to. The format block's bytes are not part of the row, as they come from the input.
struct TKind {
  GUID Major, Sub, Format;
  CLSID Decoder;
};

// The order matters: the first byte modulo the eight rows picks one, so byte 11 picks row 3, the
// AVC1 type. Adding or moving rows changes what stored inputs exercise. H.264 and AAC have two
// rows each because their decoders take the stream in two forms, told apart by the subtype.
const TKind kKinds[] = {
    {MEDIATYPE_Video, MEDIASUBTYPE_MPEG2_VIDEO, FORMAT_MPEG2Video, media::CLSID_Mpeg2VideoDecoder},
    {MEDIATYPE_Video, MEDIASUBTYPE_MPEG1Payload, FORMAT_MPEGVideo, media::CLSID_CMpegVideoCodec},
    {MEDIATYPE_Video, MEDIASUBTYPE_H264, FORMAT_VideoInfo2, media::CLSID_H264VideoDecoder},
    {MEDIATYPE_Video, com::FourCCGUID(com::MakeFourCC('A', 'V', 'C', '1')), FORMAT_MPEG2Video,
     media::CLSID_H264VideoDecoder},
    {MEDIATYPE_Audio, MEDIASUBTYPE_MPEG2_AUDIO, FORMAT_WaveFormatEx, media::CLSID_CMpegAudioCodec},
    {MEDIATYPE_Audio, MEDIASUBTYPE_DOLBY_AC3, FORMAT_WaveFormatEx, media::CLSID_Ac3AudioDecoder},
    {MEDIATYPE_Audio, com::FourCCGUID(0xFF), FORMAT_WaveFormatEx, media::CLSID_AacAudioDecoder},
    {MEDIATYPE_Audio, com::FourCCGUID(0x1FF), FORMAT_WaveFormatEx, media::CLSID_AacAudioDecoder},
};

// Hands the decoder its samples straight from the test's thread.
class TFeeder final : public TBCBaseOutputPin {
public:
  TFeeder(TBCBaseFilter* f, std::recursive_mutex* lock, MediaType mt)
      : TBCBaseOutputPin("feeder", f, lock, u"Out"), mt_(std::move(mt)) {}
  HRESULT CheckMediaType(const MediaType& mt) override {
    // Only the major type and subtype are compared. The format block is left out, so whether its
    // bytes are acceptable is for the decoder to judge.
    return mt.majortype == mt_.majortype && mt.subtype == mt_.subtype ? com::S_OK : com::E_FAIL;
  }
  HRESULT GetMediaType(int pos, MediaType* mt) override {
    if (pos) return com::VFW_S_NO_MORE_ITEMS;
    *mt = mt_;
    return com::S_OK;
  }
  HRESULT DecideBufferSize(IMemAllocator* a, ALLOCATOR_PROPERTIES*) override {
    // One buffer of 65536 bytes, more than the 65535 a 16-bit length can announce. With a single
    // buffer, a sample must be released before the next can be had, which the loop's local pointer
    // does at the end of each round.
    ALLOCATOR_PROPERTIES want{1, 65536, 1, 0}, got{};
    return a->SetProperties(&want, &got);
  }

private:
  MediaType mt_;
};

class TFeederFilter final : public TBCBaseFilter {
public:
  // The pin is given the address of the base class's lock and of this filter; both bases are
  // constructed before the member, so the pointers are good.
  explicit TFeederFilter(MediaType mt) : TBCBaseFilter("feeder", com::GUID_NULL), pin_(this, &lock_, std::move(mt)) {}
  int GetPinCount() override { return 1; }
  TBCBasePin* GetPin(int n) override { return n == 0 ? &pin_ : nullptr; }
  TFeeder pin_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Runs once per process, at the first input. Debug messages are swallowed, as damaged streams
  // could otherwise produce them by the thousand.
  static const bool ready = [] {
    media::RegisterMediaFilters();
    rtl::SetDebugOutputSink([](std::string_view) {});
    return true;
  }();
  (void)ready;
  rtl::ByteReader r(data, size);
  const TKind& kind = kKinds[r.u8() % std::size(kKinds)];
  // The length is taken modulo 512, so a block has at most 511 bytes: a stored 600 means 88.
  const auto format = r.bytes(r.u16le() % 512);
  // Input too short for the header ends here, before any filter is created.
  if (!r.ok()) return 0;

  auto graph = com::CreateInstance<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
  auto feeder = com::Make<TFeederFilter>(MediaType(kind.Major, kind.Sub, kind.Format, format));
  auto decoder = com::CreateInstance<IBaseFilter>(kind.Decoder, IID_IBaseFilter);
  auto recorder = com::Make<media::TSampleRecorder>();
  graph->AddFilter(feeder.Get(), u"Feeder");
  graph->AddFilter(decoder.Get(), u"Decoder");
  graph->AddFilter(recorder.Get(), u"Recorder");
  auto in = PinsOf(decoder.Get(), PINDIR_INPUT).at(0);
  // A refused connection is an ordinary outcome with arbitrary format bytes, so it ends the input
  // without counting as a failure.
  if (com::FAILED(graph->ConnectDirect(&feeder->pin_, in.Get(), nullptr))) return 0;
  if (com::FAILED(graph->ConnectDirect(PinsOf(decoder.Get(), PINDIR_OUTPUT).at(0).Get(),
                                       PinsOf(recorder.Get(), PINDIR_INPUT).at(0).Get(), nullptr)))
    return 0;
  auto mf = com::QueryAs<IMediaFilter>(graph.Get(), IID_IMediaFilter);
  // Without a clock nothing waits for a sample's time, and the input runs as fast as it decodes.
  mf->SetSyncSource(nullptr);
  auto control = com::QueryAs<IMediaControl>(graph.Get(), IID_IMediaControl);
  if (com::FAILED(control->Run())) return 0;
  auto memIn = com::QueryAs<IMemInputPin>(in.Get(), IID_IMemInputPin);
  REFERENCE_TIME t = 0;
  // At most 64 samples keep one input short. The three bytes needed are one of flags and two of
  // length.
  for (int n = 0; n < 64 && r.remaining() >= 3; ++n) {
    const uint8_t flags = r.u8();
    const auto payload = r.bytes(std::min<size_t>(r.u16le(), r.remaining()));
    com::ComPtr<IMediaSample> sample;
    if (com::FAILED(feeder->pin_.GetDeliveryBuffer(sample.Put(), nullptr, nullptr, 0))) break;
    uint8_t* p = nullptr;
    sample->GetPointer(&p);
    const size_t n2 = std::min<size_t>(payload.size(), size_t(sample->GetSize()));
    std::copy(payload.begin(), payload.begin() + long(n2), p);
    sample->SetActualDataLength(int32_t(n2));
    REFERENCE_TIME stop = t + 1;
    // Bit 0 gives the sample its time, bit 1 marks a discontinuity and bit 2 asks for a flush
    // after it. Flags of 5 mean a timed sample followed by a flush.
    if (flags & 1) sample->SetTime(&t, &stop);
    sample->SetDiscontinuity(flags & 2);
    // Moves on by 40 ms even for samples sent without a time, so the next timed one shows the gap.
    t += 400000;
    // The result is ignored: a sample the decoder refuses does not keep the later ones from being
    // tried.
    memIn->Receive(sample.Get());
    if (flags & 4) {  // a flush in the middle
      in->BeginFlush();
      in->EndFlush();
    }
  }
  // Sent while the graph still runs, so the decoder handles the end of the stream after whatever
  // state the input has left it in.
  in->EndOfStream();
  control->Stop();
  return 0;
}
