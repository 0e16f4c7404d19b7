// The decoders feeding the own renderer in a graph: every picture that
// reaches the scene's texture against ffmpeg's decode of the same frame,
// converted to RGB.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/media/tests/FFmpegPipe.h"
#include "platform/media/tests/MediaTestSupport.h"
#include "playback/scene/tests/VideoFilterTestSupport.h"

// A namespace of its own: the cross-checks of a folder share unity units.
namespace video_filter_crosscheck {
namespace {

using namespace media::testing;
using playback::TCTrulmVR;
using playback::TD3DScene;
using playback::TTexture;
namespace fs = std::filesystem;

// A target that reads its texture back each time the scene draws it (on
// the streaming thread, under the scene lock and its own).
class TCapturingTexture final : public TTexture {
public:
  using TSeen = std::function<void(const std::vector<uint32_t>&, int textureWidth)>;
  // The scene is kept by reference and must outlive the texture. The callback runs inside the
  // scene's drawing, so whatever it captures must last as long as pictures are drawn.
  TCapturingTexture(TD3DScene& scene, TSeen seen) : scene_(scene), seen_(std::move(seen)) {}
  // Reads the pixels first and then lets the base class go on with its transition. A width of 0
  // means nothing was read, and such a draw is not reported; otherwise it would take the place of
  // a picture in the comparison.
  void Animate() override {
    int w = 0;
    const auto pixels = playback::vr_test::TexturePixels(scene_, *this, w);
    if (w) seen_(pixels, w);
    TTexture::Animate();
  }

private:
  TD3DScene& scene_;
  TSeen seen_;
};

// Width and Height must be those of the fixture, because the number of reference pictures is
// worked out from them.
struct TCase {
  const char* Name;
  const char* Fixture;
  const char* Demuxer;
  int Width, Height;
  bool H264;
  const GUID* Subtype;  // the decoder's output
  const char* Filter;   // ffmpeg's way to the same RGB
};

// googletest finds this by argument lookup. Without it, a case would be printed as raw bytes,
// including pointer values.
void PrintTo(const TCase& c, std::ostream* os) { *os << c.Name; }

class RendererGraph : public playback::vr_test::RendererFixture, public ::testing::WithParamInterface<TCase> {};

TEST_P(RendererGraph, EveryPictureInTheTextureMatchesFFmpeg) {
  const TCase& c = GetParam();
  const auto pes = LoadPes(c.Fixture);
  const auto reference = FFmpegPipeBgra(pes, c.Demuxer, std::string("-vf ") + c.Filter);
  const size_t pictureBytes = size_t(c.Width) * size_t(c.Height) * 4;
  ASSERT_FALSE(reference.empty());
  // A remainder would mean a wrong size or a cut-off decode. At 176x144 one picture is 101376
  // bytes.
  ASSERT_EQ(reference.size() % pictureBytes, 0u);
  const size_t pictures = reference.size() / pictureBytes;

  std::vector<double> psnr;
  // The n-th picture drawn is compared with the n-th reference picture, so one lost or repeated
  // picture shifts all that follow. The size check keeps extra draws from reading past the
  // reference.
  auto* capture = new TCapturingTexture(scene_, [&](const std::vector<uint32_t>& px, int tw) {
    if (psnr.size() < pictures)
      psnr.push_back(TexturePsnr(px, tw, reference.data() + psnr.size() * pictureBytes, c.Width, c.Height));
  });
  ASSERT_TRUE(scene_.AddTexture(capture));
  renderer_->SetTarget(capture, true);

  const MediaType input = c.H264 ? H264VideoType(c.Width, c.Height)
                                 : Mpeg2VideoType(c.Width, c.Height, 16, 9, SequenceHeaderOf(pes.at(0).Data));
  // Has to come before Connect, which finds the decoder to put between source and renderer among
  // the registered filters.
  media::RegisterMediaFilters();
  auto graph = com::CreateInstance<IGraphBuilder>(CLSID_FilterGraph, IID_IGraphBuilder);
  auto source = com::Make<TPesSource>(pes, input);
  graph->AddFilter(source.Get(), u"DVB Source");
  graph->AddFilter(renderer_.Get(), u"Video Renderer");
  IPin* rendererIn = renderer_->InputPin();
  ASSERT_EQ(com::S_OK, graph->Connect(source->Pin(), rendererIn));
  // The decoder offers YUY2 before RGB32; RGB32 is asked for by name.
  auto decoderOut = ConnectedPin(rendererIn);
  ASSERT_TRUE(decoderOut);
  if (*c.Subtype != MEDIASUBTYPE_YUY2) {
    // Disconnect frees only the pin it is given, so both ends need a call before they can be
    // joined again. ConnectDirect then adds no filter in between and must use the type asked for.
    graph->Disconnect(decoderOut.Get());
    graph->Disconnect(rendererIn);
    const MediaType want(MEDIATYPE_Video, *c.Subtype);
    ASSERT_EQ(com::S_OK, graph->ConnectDirect(decoderOut.Get(), rendererIn, &want));
  }
  MediaType connected;
  rendererIn->ConnectionMediaType(&connected);
  EXPECT_EQ(connected.subtype, *c.Subtype);

  auto mf = com::QueryAs<IMediaFilter>(graph.Get(), IID_IMediaFilter);
  // Without a reference clock the graph runs as fast as it can and no picture is late, so none is
  // dropped for timing.
  ASSERT_EQ(com::S_OK, mf->SetSyncSource(nullptr));
  auto control = com::QueryAs<IMediaControl>(graph.Get(), IID_IMediaControl);
  auto events = com::QueryAs<IMediaEventEx>(graph.Get(), IID_IMediaEventEx);
  ASSERT_TRUE(com::SUCCEEDED(control->Run()));
  int32_t code = 0;
  EXPECT_EQ(com::S_OK, events->WaitForCompletion(-1, &code));
  EXPECT_EQ(EC_COMPLETE, code);
  // Stopping ends the streaming before psnr, which the callback fills on that thread, is read
  // below.
  control->Stop();
  renderer_->SetTarget(nullptr, true);
  graph->RemoveFilter(renderer_.Get());
  graph->RemoveFilter(source.Get());

  EXPECT_EQ(psnr.size(), pictures);
  // psnr stops growing at the number of reference pictures, so it can only reveal too few. This
  // count also reveals too many.
  EXPECT_EQ(renderer_->FramesShown(), pictures);
  // For 8-bit samples 40 dB is a root mean square error of 2.55 levels, which leaves room for
  // rounding in the colour conversion but not for a wrong picture.
  for (size_t i = 0; i < psnr.size(); ++i) EXPECT_GE(psnr[i], 40.0) << "picture " << i;
  if (!psnr.empty()) RecordProperty("lowest_psnr", std::to_string(*std::min_element(psnr.begin(), psnr.end())));
  EXPECT_GE(sink_.Frames(), int(pictures));
}

// The YUY2 cases send ffmpeg's pictures through yuyv422, so both sides lose the same chroma detail
// before RGB. The names become part of the test names and must be unique, with only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Streams, RendererGraph,
    ::testing::Values(
        TCase{"Mpeg2Yuy2", "mpeg2", "mpegvideo", 176, 144, false, &MEDIASUBTYPE_YUY2, "format=yuyv422"},
        TCase{"Mpeg2Rgb32", "mpeg2", "mpegvideo", 176, 144, false, &MEDIASUBTYPE_RGB32, "null"},
        TCase{"H264Yuy2", "h264", "h264", 176, 144, true, &MEDIASUBTYPE_YUY2, "format=yuyv422"},
        TCase{"H264FullHdYuy2", "h264hd", "h264", 1920, 1080, true, &MEDIASUBTYPE_YUY2, "format=yuyv422"},
        TCase{"H264FullHdRgb32", "h264hd", "h264", 1920, 1080, true, &MEDIASUBTYPE_RGB32, "null"}),
    [](const ::testing::TestParamInfo<TCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace video_filter_crosscheck
