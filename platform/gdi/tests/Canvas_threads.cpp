/*
 * Draws a reference text on one thread, then lets six threads repeat it 20 times each between
 * texts of other heights, so shared glyph data is filled while in use. Each repeat must equal the
 * reference pixel for pixel.
 */
#include "platform/gdi/Canvas.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace gdi;

// Faces and their glyph caches are shared by every thread that draws text.
TEST(CanvasThreads, ConcurrentTextDrawsTheSamePixels) {
  auto draw = [](int height) {
    Bitmap bmp(160, 40);
    TFont f;
    f.Height = height;
    f.Color = clWhite;
    DrawText(bmp, bmp.ClipRect(), 2, 2, f, "Hallo Welt \xC3\xA4\xC3\xB6", PixelOf(clWhite));
    return bmp;
  };
  const Bitmap expected = draw(19);
  std::vector<std::thread> threads;
  // Each thread writes only its own slot, and the slots are read after all joins, so no lock is
  // needed.
  std::vector<int> same(6, 0);
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        draw(12 + i % 5 + t);
        same[size_t(t)] += draw(19) == expected;
      }
    });
  for (auto& t : threads) t.join();
  for (int s : same) EXPECT_EQ(s, 20);
}
