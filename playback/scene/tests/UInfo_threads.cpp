// The DVB subtitle overlay between threads: the feeder delivers packets while
// the user-interface thread switches the PID and the visibility and a third
// thread draws the scene.
#include <atomic>
#include <thread>

#include "playback/scene/UInfo.h"
#include "playback/scene/tests/OverlayTestSupport.h"

namespace playback::overlay_test {

TEST_F(OverlayFixture, SubtitlePidAndVisibilityChangeWhileTheFeederDecodes) {
  const auto ts = ReadBytes(std::string(DVBSUB_FIXTURES) + "/subs.ts");
  ASSERT_FALSE(ts.empty());
  auto* subs = new TDVBSubtitle(&scene_);
  ASSERT_TRUE(scene_.AddTexture(subs));
  subs->SetPID(0x100);
  subs->SetVisible(true);

  std::atomic<bool> stop{false};
  std::atomic<int> delivered{0};
  std::thread feeder([&] {
    while (!stop) {
      for (size_t off = 0; off + 188 <= ts.size(); off += 188) {
        const std::span<const uint8_t> packet(ts.data() + off, 188);
        const uint16_t pid = uint16_t((packet[1] & 0x1F) << 8 | packet[2]);
        // The player's routing: the overlay's PID and visibility read here.
        if (subs->WantsPacket(pid)) {
          subs->ProcessPacket(packet);
          ++delivered;
        }
        std::this_thread::yield();  // the decoder's lock is not fair either
      }
    }
  });
  std::thread render([&] {
    // A few frames drawn while the others run (each frame is costly).
    for (int i = 0; i < 30 && !stop; ++i) {
      scene_.Render(false);
      std::this_thread::yield();  // the scene lock is not fair
    }
  });
  for (int i = 0; i < 24; ++i) {
    subs->SetPID(i % 3 == 2 ? 8191 : 0x100);
    subs->SetVisible(i % 4 != 3);
    std::this_thread::yield();
  }
  subs->SetVisible(true);
  subs->SetPID(0x100);
  while (delivered < 100) std::this_thread::yield();
  stop = true;
  feeder.join();
  render.join();

  // Quiet again: PID 8191 leaves an empty page in the texture.
  subs->SetPID(8191);
  const gdi::Bitmap page = TexturePicture(*subs);
  ASSERT_EQ(page.Width(), 720);
  for (int y = 0; y < page.Height(); y += 4)
    for (int x = 0; x < page.Width(); x += 4) ASSERT_EQ(page.GetPixel(x, y), 0u);
  EXPECT_FALSE(subs->WantsPacket(0x100));
}

}  // namespace playback::overlay_test
