// The H.264 decoder feeding the VMR9 stand-in with the program's
// allocator-presenter: every picture in the scene's main texture against
// ffmpeg's decode of the same stream.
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
#include "playback/presenters/tests/VmrTestSupport.h"

// A namespace of its own: the cross-checks of a folder share unity units.
namespace vmr_allocator_crosscheck {
namespace {

using namespace media::testing;
using playback::TD3DScene;
using playback::TTexture;
namespace fs = std::filesystem;
namespace vmr = playback::vmr_test;

// An overlay that reads the main texture back each time the scene draws
// (on the mixer's thread, inside PresentImage's render).
class TMainTextureTap final : public TTexture {
public:
  using TSeen = std::function<void(const std::vector<uint32_t>&, int textureWidth)>;
  TMainTextureTap(TD3DScene& scene, TSeen seen) : scene_(scene), seen_(std::move(seen)) {}
  void Animate() override {
    int w = 0;
    const auto pixels = playback::vr_test::TexturePixels(scene_, scene_.MainTexture(), w);
    if (w) seen_(pixels, w);
  }

private:
  TD3DScene& scene_;
  TSeen seen_;
};

struct TCase {
  const char* Name;
  evr::TVideoProfile Profile;
};
void PrintTo(const TCase& c, std::ostream* os) { *os << c.Name; }

class VMRAllocatorGraph : public ::testing::TestWithParam<TCase> {};

TEST_P(VMRAllocatorGraph, EveryPictureInTheMainTextureMatchesFFmpeg) {
  constexpr int kW = 176, kH = 144;
  vmr::TVmrScene rig(GetParam().Profile);
  TD3DScene& scene = rig.Scene();
  const auto pes = LoadPes("h264");

  std::vector<double> psnr;
  std::vector<uint8_t> reference;
  size_t pictures = 0;
  const size_t pictureBytes = size_t(kW) * kH * 4;
  auto* tap = new TMainTextureTap(scene, [&](const std::vector<uint32_t>& px, int tw) {
    if (psnr.size() < pictures)
      psnr.push_back(TexturePsnr(px, tw, reference.data() + psnr.size() * pictureBytes, kW, kH));
  });
  ASSERT_TRUE(scene.AddTexture(tap));
  {
    d3d9::IDirect3DDevice9* device = nullptr;
    ASSERT_EQ(scene.LockDevice(&device), com::S_OK);
    gdi::Bitmap dot(2, 2);
    tap->LoadFromBitmap(&dot, device);  // drawn, so its Animate runs
    tap->Alpha = 0;
    scene.UnlockDevice();
  }

  com::ComPtr<IBaseFilter> vmr9;
  ASSERT_EQ(playback::CreateVMR9Renderer(vmr9, scene), com::S_OK);
  media::RegisterMediaFilters();
  auto source = com::Make<TPesSource>(pes, H264VideoType(kW, kH));
  vmr::TVmrGraph graph(source.Get(), source->Pin(), vmr9.Get());
  ASSERT_EQ(graph.Connected, com::S_OK);
  MediaType connected;
  dshow::PinsOf(vmr9.Get(), dshow::PINDIR_INPUT).at(0)->ConnectionMediaType(&connected);
  // The decoder's output as the mixer took it, then RGB as the device's conversion makes it.
  const std::string filter = connected.subtype == MEDIASUBTYPE_YUY2 ? "format=yuyv422" : "null";
  reference = FFmpegPipeBgra(
      pes, "h264", "-vf " + filter + " -sws_flags neighbor+full_chroma_int+full_chroma_inp+accurate_rnd+bitexact");
  ASSERT_FALSE(reference.empty());
  ASSERT_EQ(reference.size() % pictureBytes, 0u);
  pictures = reference.size() / pictureBytes;

  ASSERT_TRUE(com::SUCCEEDED(graph.Run()));
  EXPECT_EQ(graph.WaitForCompletion(), com::S_OK);
  graph.Stop();

  EXPECT_EQ(psnr.size(), pictures);
  for (size_t i = 0; i < psnr.size(); ++i) EXPECT_GE(psnr[i], 40.0) << "picture " << i;
  if (!psnr.empty()) RecordProperty("lowest_psnr", std::to_string(*std::min_element(psnr.begin(), psnr.end())));
}

INSTANTIATE_TEST_SUITE_P(Surfaces, VMRAllocatorGraph,
                         ::testing::Values(TCase{"MixerTextures", evr::TVideoProfile::Windows7()},
                                           TCase{"YuvIntoOwnTexture", evr::TVideoProfile::WindowsXP()},
                                           TCase{"PowerOfTwoTextures", vmr::Pow2Profile()}),
                         [](const ::testing::TestParamInfo<TCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace vmr_allocator_crosscheck
