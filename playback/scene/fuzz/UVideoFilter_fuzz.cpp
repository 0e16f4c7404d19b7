// Media types and samples as a decoder could hand them to the own renderer:
// any format block of the accepted kinds, then frames of any length. Nothing
// may read or write past a buffer; every sample is shown or dropped.
//
// Input: byte 0 picks the subtype, byte 1 the format (bit 0: VideoInfo2,
// bit 1: the block cut short at byte 2's length), then a bitmap header and
// the two rectangles (sizes kept small), the rest is sample data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/MediaSample.h"
#include "platform/rtl/Clock.h"
#include "platform/win/HiddenWindow.h"
#include "playback/scene/UVideoFilter.h"

namespace {

struct TVrFuzzScene {
  TVrFuzzScene() : window(win::AllocateHWnd([](win::TMessage&) {})) {
    scene.SetBackBufferSize(64, 48);
    scene.SetVideoWindow(window);
    scene.SetVideoActive(true);
  }
  rtl::VirtualClock clock;
  rtl::ScopedClock scoped{clock};
  win::HWND window;
  playback::TD3DScene scene{false};
};

int16_t S16(const uint8_t* p) { return int16_t(p[0] | p[1] << 8); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TVrFuzzScene* fuzzScene = new TVrFuzzScene;
  constexpr size_t kHead = 3 + 14 + 16;
  if (size < kHead) return 0;
  const dshow::GUID* subtypes[] = {&dshow::MEDIASUBTYPE_YUY2,   &dshow::MEDIASUBTYPE_UYVY,
                                   &dshow::MEDIASUBTYPE_ARGB32, &dshow::MEDIASUBTYPE_RGB32,
                                   &dshow::MEDIASUBTYPE_RGB565, &dshow::MEDIASUBTYPE_RGB555};
  const dshow::GUID& sub = *subtypes[data[0] % 6];
  const bool info2 = data[1] & 1, cut = data[1] & 2;
  const uint8_t* p = data + 3;
  dshow::BitmapInfoHeader bmi;
  bmi.Width = S16(p) % 600;  // textures stay small
  bmi.Height = S16(p + 2) % 600;
  bmi.BitCount = uint16_t(p[4]);
  bmi.SizeImage = uint32_t(p[5] | p[6] << 8 | p[7] << 16 | (p[8] & 0x7F) << 24);
  p += 14;
  dshow::Rect source{S16(p) % 600, S16(p + 2) % 600, S16(p + 4) % 600, S16(p + 6) % 600};
  dshow::Rect target{S16(p + 8) % 600, S16(p + 10) % 600, S16(p + 12) % 600, S16(p + 14) % 600};

  dshow::Bytes block;
  if (info2) {
    dshow::VideoInfoHeader2 v;
    v.Bmi = bmi, v.Source = source, v.Target = target;
    block = dshow::BuildVideoInfoHeader2(v);
  } else {
    dshow::VideoInfoHeader v;
    v.Bmi = bmi, v.Source = source, v.Target = target;
    block = dshow::BuildVideoInfoHeader(v);
  }
  if (cut) block.resize(std::min<size_t>(block.size(), data[2]));
  const dshow::MediaType mt(dshow::MEDIATYPE_Video, sub, info2 ? dshow::FORMAT_VideoInfo2 : dshow::FORMAT_VideoInfo,
                            block);

  auto renderer = com::Make<playback::TCTrulmVR>(&fuzzScene->scene);
  if (renderer->CheckMediaType(mt) != com::S_OK) std::abort();
  renderer->SetMediaType(mt);
  // Two samples of the rest, whole and halved: exact-size heap copies.
  const size_t rest = size - kHead;
  for (size_t n : {rest, rest / 2}) {
    std::vector<uint8_t> bytes(data + kHead, data + kHead + n);
    dshow::TBCMediaSample sample(nullptr, bytes.data(), int32_t(bytes.size()));
    sample.AddRef();
    sample.SetActualDataLength(int32_t(bytes.size()));
    const uint64_t before = renderer->FramesShown() + renderer->FramesDropped();
    renderer->DoRenderSample(&sample);
    if (renderer->FramesShown() + renderer->FramesDropped() != before + 1) std::abort();
  }
  return 0;
}
