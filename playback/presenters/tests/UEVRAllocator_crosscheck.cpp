// A real graph: the H.264 decoder on the PES fixture into the Enhanced Video
// Renderer with our presenter on the graph clock; every picture put into the
// scene's main texture compared with ffmpeg's decode of the same stream, and
// every picture either shown or counted as dropped.
#include <cmath>
#include <map>

#include "platform/dshow/FilterGraph.h"
#include "platform/media/tests/FFmpegReference.h"
#include "platform/media/tests/MediaTestSupport.h"
#include "playback/presenters/tests/EVRPresenterTestSupport.h"

namespace playback::evr_test {
namespace {

// The fixture's picture size. The reference decode, the source's media type and the pixel loops in
// TexturePixels all depend on it, so it must change together with the stream.
constexpr int kPicW = 176, kPicH = 144;

double PsnrOf(const std::vector<uint32_t>& got, const std::vector<uint8_t>& want) {
  return media::testing::PsnrArgbVsBgra(got, want);
}

// Reads level 0 back as tightly packed rows of kPicW pixels, top row first. A null texture or a
// failed copy or lock gives an empty vector, which the caller stores like any other result.
std::vector<uint32_t> TexturePixels(d3d9::IDirect3DTexture9* tex) {
  std::vector<uint32_t> out;
  ComPtr<d3d9::IDirect3DSurface9> s;
  if (!tex || evr::FAILED(tex->GetSurfaceLevel(0, s.Put()))) return out;
  ComPtr<d3d9::IDirect3DDevice9> d;
  s->GetDevice(d.Put());
  d3d9::D3DSURFACE_DESC desc;
  s->GetDesc(&desc);
  // A render target in video memory cannot normally be locked. GetRenderTargetData copies it into
  // a system-memory surface, which must have the same size and format.
  ComPtr<d3d9::IDirect3DSurface9> copy;
  if (evr::FAILED(d->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, d3d9::D3DPOOL_SYSTEMMEM, copy.Put(),
                                                 nullptr)) ||
      evr::FAILED(d->GetRenderTargetData(s.Get(), copy.Get())))
    return out;
  d3d9::D3DLOCKED_RECT lr;
  if (evr::FAILED(copy->LockRect(&lr, nullptr, d3d9::D3DLOCK_READONLY))) return out;
  // The loops run over the fixture's size and not over desc, so the texture has to be at least 176
  // by 144.
  for (int y = 0; y < kPicH; ++y)
    for (int x = 0; x < kPicW; ++x) {
      uint32_t p;
      // Rows are Pitch bytes apart, which may be more than 4 * kPicW. Pixel (3, 2), for example,
      // is at 2 * Pitch + 12.
      std::memcpy(&p, static_cast<uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch + 4 * size_t(x), 4);
      out.push_back(p);
    }
  copy->UnlockRect();
  return out;
}

TEST_F(PresenterFixture, H264PicturesReachTheMainTextureAsFFmpegDecodesThem) {
  evr::RegisterVideoRenderers();
  media::RegisterMediaFilters();
  auto pes = media::testing::LoadPes("h264");
  const auto want = media::testing::FFmpegReferenceFrames(pes, AV_CODEC_ID_H264, kPicW, kPicH);
  ASSERT_EQ(want.size(), 25u);

  auto renderer = com::Make<evr::TEvrRenderer>();
  HRESULT hr = com::E_FAIL;
  presenter_ = com::Make<TEVRCustomPresenter>(scene_, hr, &log_);
  ASSERT_EQ(hr, com::S_OK);
  // Each presentation, seen right after it put its picture into the main texture.
  std::mutex m;
  // Keyed by sample time, so begin() is the earliest picture shown, and a time presented twice
  // would count once.
  std::map<LONGLONG, std::vector<uint32_t>> shown;
  TEVRCustomPresenter* p = presenter_.Get();
  presenter_->Scheduler().SetCallback([&, p](evr::IMFSample* sample, LONGLONG target) {
    // PresentSample can return S_OK without drawing, so only a rise in the frame count proves that
    // the texture holds this sample's picture.
    const int before = p->FramesDrawn();
    const HRESULT r = p->PresentSample(sample, target);
    LONGLONG time = -1;
    if (sample && p->FramesDrawn() > before && evr::SUCCEEDED(sample->GetSampleTime(&time))) {
      ComPtr<d3d9::IDirect3DTexture9> tex;
      {
        // The texture's mutex is held just long enough to take a reference; the slow readback runs
        // without it.
        std::lock_guard lk(scene_.MainTexture().Mutex());
        tex = scene_.MainTexture().Texture;
      }
      auto pixels = TexturePixels(tex.Get());
      std::lock_guard lk(m);
      shown[time] = std::move(pixels);
    }
    return r;
  });
  // The null mixer keeps the renderer's default one, so only the presenter is replaced. This is
  // done before the input pin is connected, so that the format is negotiated with our presenter.
  ASSERT_EQ(com::QueryAs<evr::IMFVideoRenderer>(static_cast<dshow::IBaseFilter*>(renderer.Get()), evr::IID_IMFVideoRenderer)
                ->InitializeRenderer(nullptr, presenter_.Get()),
            com::S_OK);

  auto source = com::Make<media::testing::TPesSource>(std::move(pes), media::testing::H264VideoType(kPicW, kPicH));
  ComPtr<dshow::IGraphBuilder> graph;
  dshow::CreateFilterGraph(nullptr, dshow::IID_IGraphBuilder, reinterpret_cast<void**>(graph.Put()));
  graph->AddFilter(source.Get(), u"Source");
  graph->AddFilter(static_cast<dshow::IBaseFilter*>(renderer.Get()), u"EVR");
  ASSERT_EQ(graph->Connect(source->Pin(), dshow::PinsOf(renderer.Get(), dshow::PINDIR_INPUT).at(0).Get()), com::S_OK);
  auto control = com::QueryAs<dshow::IMediaControl>(graph.Get(), dshow::IID_IMediaControl);
  auto events = com::QueryAs<dshow::IMediaEventEx>(graph.Get(), dshow::IID_IMediaEventEx);
  ASSERT_TRUE(evr::SUCCEEDED(control->Run()));
  int32_t code = 0;
  EXPECT_EQ(events->WaitForCompletion(20000, &code), com::S_OK);
  int32_t dropped = 0;
  // The end of the stream can be signalled before both counters have settled, so the test waits
  // until all 25 pictures are accounted for.
  EXPECT_TRUE(playback::test::Eventually([&] {
    presenter_->get_FramesDroppedInRenderer(&dropped);
    return presenter_->FramesDrawn() + dropped >= 25;
  }));
  control->Stop();

  std::lock_guard lk(m);
  EXPECT_GE(shown.size(), 20u);  // late pictures are dropped and counted, not shown late
  EXPECT_EQ(shown.size() + size_t(dropped), 25u);
  // The offset of the stream's times within one 400000-unit frame. Taking the remainder keeps the
  // index right when early pictures were dropped: if the earliest shown is at 810000, first is
  // 10000 and the index is 800000 / 400000 = 2.
  const LONGLONG first = shown.empty() ? 0 : shown.begin()->first % 400000;
  for (const auto& [time, pixels] : shown) {
    const size_t index = size_t((time - first) / 400000);
    ASSERT_LT(index, want.size());
    EXPECT_GE(PsnrOf(pixels, want[index]), 40.0) << "picture at " << time;
  }
  graph->RemoveFilter(source.Get());
  graph->RemoveFilter(static_cast<dshow::IBaseFilter*>(renderer.Get()));
}

}  // namespace
}  // namespace playback::evr_test
