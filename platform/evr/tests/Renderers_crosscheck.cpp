// Each renderer end to end: the MPEG-2 decoder on a PES fixture into the
// stand-in, the pictures a minimal allocator or presenter receives compared
// with ffmpeg's own decode of the stream converted to RGB.
#include <cmath>

#include "platform/d3d9/tests/SceneHelpers.h"
#include "platform/evr/Evr.h"
#include "platform/evr/Vmr9.h"
#include "platform/evr/tests/EvrPresenter.h"
#include "platform/media/tests/FFmpegReference.h"
#include "platform/media/tests/MediaTestSupport.h"

namespace evr::test {
namespace {

// Runs an MPEG-2 fixture of 176x144 through a filter graph into the VMR9 or the EVR and measures
// the pictures that arrive against ffmpeg's decode. DecodeInto builds the graph around the
// renderer it is given and stops it again before a normal return. For the VMR9, TCapture hands out
// the surfaces and reads them back as they are presented; for the EVR, a recording presenter does
// the capturing. Both lists end in ExpectSamePictures. Device and allocator or presenter have to
// be in place before DecodeInto runs.
constexpr int kW = 176, kH = 144;

double Psnr(const std::vector<uint32_t>& got, const std::vector<uint8_t>& want) {
  return media::testing::PsnrArgbVsBgra(got, want);
}

// Source -> MPEG-2 decoder (found by intelligent connect) -> renderer, run to the end.
void DecodeInto(dshow::IBaseFilter* renderer) {
  media::RegisterMediaFilters();
  auto pes = media::testing::LoadPes("mpeg2");
  // The type takes the sequence header from the first packet, so it has to be built before the
  // next line moves the packets into the source.
  auto type = media::testing::Mpeg2VideoType(kW, kH, 16, 9, media::testing::SequenceHeaderOf(pes.at(0).Data));
  auto source = com::Make<media::testing::TPesSource>(std::move(pes), std::move(type));
  ComPtr<dshow::IGraphBuilder> graph;
  dshow::CreateFilterGraph(nullptr, dshow::IID_IGraphBuilder, reinterpret_cast<void**>(graph.Put()));
  graph->AddFilter(source.Get(), u"Source");
  graph->AddFilter(renderer, u"Renderer");
  // Connect, unlike ConnectDirect, may insert filters between the two pins, which is how the
  // decoder gets in. A failed ASSERT leaves only this helper; the calling test goes on to the
  // comparison.
  ASSERT_EQ(graph->Connect(source->Pin(), dshow::PinsOf(renderer, dshow::PINDIR_INPUT).at(0).Get()), com::S_OK);
  // Without a reference clock no sample waits for its presentation time, so the stream runs as
  // fast as it can be decoded.
  com::QueryAs<dshow::IMediaFilter>(graph.Get(), dshow::IID_IMediaFilter)->SetSyncSource(nullptr);
  auto control = com::QueryAs<dshow::IMediaControl>(graph.Get(), dshow::IID_IMediaControl);
  auto events = com::QueryAs<dshow::IMediaEventEx>(graph.Get(), dshow::IID_IMediaEventEx);
  ASSERT_TRUE(SUCCEEDED(control->Run()));
  int32_t code = 0;
  EXPECT_EQ(events->WaitForCompletion(20000, &code), com::S_OK);
  control->Stop();
}

class TCapture final : public IVMRSurfaceAllocator9, public IVMRImagePresenter9, public com::TUnknown {
public:
  COM_DECLARE_UNKNOWN(IVMRSurfaceAllocator9)
  HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override {
    if (iid == IID_IVMRSurfaceAllocator9) return com::GetInterface(static_cast<IVMRSurfaceAllocator9*>(this), out);
    if (iid == IID_IVMRImagePresenter9) return com::GetInterface(static_cast<IVMRImagePresenter9*>(this), out);
    return TUnknown::NonDelegatingQueryInterface(iid, out);
  }
  HRESULT InitializeDevice(uintptr_t, VMR9AllocationInfo* info, DWORD* count) override {
    info->dwFlags |= VMR9AllocFlag_TextureSurface;
    std::vector<d3d9::IDirect3DSurface9*> raw(*count, nullptr);
    const HRESULT hr = notify->AllocateSurfaceHelper(info, count, raw.data());
    surfaces.clear();
    // After a failed allocation the list stays empty and GetSurface answers E_FAIL for any index.
    // The false makes the ComPtr take over the reference the helper returned instead of adding
    // one.
    for (DWORD i = 0; i < *count && SUCCEEDED(hr); ++i) surfaces.emplace_back(raw[i], false);
    return hr;
  }
  HRESULT TerminateDevice(uintptr_t) override {
    surfaces.clear();
    return com::S_OK;
  }
  HRESULT GetSurface(uintptr_t, DWORD index, DWORD, d3d9::IDirect3DSurface9** s) override {
    if (index >= surfaces.size()) return com::E_FAIL;
    surfaces[index].CopyTo(s);
    return com::S_OK;
  }
  HRESULT AdviseNotify(IVMRSurfaceAllocatorNotify9* n) override {
    notify = n;
    return com::S_OK;
  }
  HRESULT StartPresenting(uintptr_t) override { return com::S_OK; }
  HRESULT StopPresenting(uintptr_t) override { return com::S_OK; }
  HRESULT PresentImage(uintptr_t, VMR9PresentationInfo* info) override {
    // The pixels are copied out during the call, so a picture outlives any later reuse or release
    // of its surface.
    frames.push_back(ReadSurface(info->lpSurf, kW, kH));
    return com::S_OK;
  }
  std::vector<ComPtr<d3d9::IDirect3DSurface9>> surfaces;
  IVMRSurfaceAllocatorNotify9* notify = nullptr;
  std::vector<std::vector<uint32_t>> frames;
};

void ExpectSamePictures(const std::vector<std::vector<uint32_t>>& got) {
  const auto want =
      media::testing::FFmpegReferenceFrames(media::testing::LoadPes("mpeg2"), AV_CODEC_ID_MPEG2VIDEO, kW, kH);
  // An empty reference would otherwise match an empty capture and the test would pass without
  // comparing anything.
  ASSERT_FALSE(want.empty());
  ASSERT_EQ(got.size(), want.size());
  // With a peak of 255, 40 dB is a mean squared error of about 6.5, or roughly 2.5 levels per
  // channel: room for rounding in the colour conversion, not for a wrong picture.
  for (size_t i = 0; i < got.size(); ++i) EXPECT_GE(Psnr(got[i], want[i]), 40.0) << "picture " << i;
}

TEST(RenderersCrosscheck, Vmr9PicturesMatchFFmpeg) {
  d3d9::test::TTestDevice dev;
  ASSERT_EQ(dev.Create(kW, kH), com::S_OK);
  auto vmr = com::Make<TVmr9Renderer>();
  auto notify = com::QueryAs<IVMRSurfaceAllocatorNotify9>(static_cast<dshow::IBaseFilter*>(vmr.Get()),
                                                          IID_IVMRSurfaceAllocatorNotify9);
  com::QueryAs<IVMRFilterConfig9>(static_cast<dshow::IBaseFilter*>(vmr.Get()), IID_IVMRFilterConfig9)
      ->SetRenderingMode(VMR9Mode_Renderless);
  auto capture = com::Make<TCapture>();
  ASSERT_EQ(notify->AdviseSurfaceAllocator(7, capture.Get()), com::S_OK);
  // InitializeDevice calls through this pointer, so it must be set before the graph connects and
  // runs.
  capture->AdviseNotify(notify.Get());
  notify->SetD3DDevice(dev.Device.Get(), 1);
  DecodeInto(vmr.Get());
  ExpectSamePictures(capture->frames);
}

TEST(RenderersCrosscheck, EvrPicturesMatchFFmpeg) {
  d3d9::test::TTestDevice dev;
  ASSERT_EQ(dev.Create(kW, kH), com::S_OK);
  auto evr = com::Make<TEvrRenderer>();
  auto presenter = com::Make<TRecordingPresenter>(dev.Device.Get());
  ASSERT_EQ(com::QueryAs<IMFVideoRenderer>(static_cast<dshow::IBaseFilter*>(evr.Get()), IID_IMFVideoRenderer)
                ->InitializeRenderer(nullptr, presenter.Get()),
            com::S_OK);
  DecodeInto(evr.Get());
  std::vector<std::vector<uint32_t>> got;
  for (auto& f : presenter->Frames()) got.push_back(f.Pixels);
  ExpectSamePictures(got);
}

}  // namespace
}  // namespace evr::test
