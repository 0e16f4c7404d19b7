// The subtitles of the demo service "Orvanta Eins" (PID 0x105) through the
// overlay into the scene.
#include "playback/scene/UInfo.h"
#include "playback/scene/tests/OverlayTestSupport.h"

namespace playback::overlay_test {

TEST_F(OverlayFixture, DemoServiceSubtitlesShowTheirPages) {
  const auto ts = ReadBytes(std::string(ORVANTA_DEMO_DIR) + "/sat_19e2_11836h.ts");
  ASSERT_GT(ts.size(), 188u * 100);
  auto* subs = new TDVBSubtitle(&scene_);
  ASSERT_TRUE(scene_.AddTexture(subs));
  subs->SetPID(0x105);
  subs->SetVisible(true);
  int pages = 0, drawnPages = 0;
  int64_t lastPts = dvb::TDVBSubDecoder::NoPts;
  for (size_t off = 0; off + 188 <= ts.size(); off += 188) {
    // 0x47 starts every transport stream packet. The offset still moves on by 188, so the loop
    // relies on the file being packet-aligned.
    if (ts[off] != 0x47) continue;
    const std::span<const uint8_t> packet(ts.data() + off, 188);
    // The PID is 13 bits, five from byte 1 and eight from byte 2: 0x41 0x05 gives 0x105.
    const uint16_t pid = uint16_t((packet[1] & 0x1F) << 8 | packet[2]);
    if (!subs->WantsPacket(pid)) continue;
    subs->ProcessPacket(packet);
    const int64_t pts = subs->Decoder().LastPts();
    // A changed time stamp marks a new page; most packets carry only part of one.
    if (pts == lastPts) continue;
    lastPts = pts;
    ++pages;
    const gdi::Bitmap up = TexturePicture(*subs);
    bool drawn = false;
    // The top byte is alpha. A fully transparent picture, such as a cleared page, counts in pages
    // but not in drawnPages.
    for (int y = 0; y < up.Height() && !drawn; ++y)
      for (int x = 0; x < up.Width() && !drawn; ++x) drawn = up.GetPixel(x, y) >> 24 != 0;
    drawnPages += drawn;
  }
  EXPECT_GT(pages, 0);
  EXPECT_GT(drawnPages, 0) << "a page with something to see";
  // Drawn into the scene over the picture.
  EXPECT_EQ(scene_.Render(false), com::S_OK);
}

}  // namespace playback::overlay_test
