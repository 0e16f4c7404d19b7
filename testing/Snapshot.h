/*
 * Compares a bitmap with a PNG on disk and turns the outcome into a gtest result whose message
 * tells what went wrong.
 */
#pragma once
// A painted picture compared pixel for pixel with a reference PNG.
// ORVANTA_UPDATE_SNAPSHOTS=1 rewrites the reference first (look at it before
// committing). Header only: for test programs that link platform/gdi.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/gdi/Picture.h"
#include "platform/rtl/Files.h"

namespace testing_support {

inline ::testing::AssertionResult MatchesSnapshot(const gdi::Bitmap& picture, const std::string& reference) {
  // Setting the variable is enough, whatever its value. The new file is then loaded and compared
  // like any other, so an update also tests that the picture survives being written and read back.
  if (std::getenv("ORVANTA_UPDATE_SNAPSHOTS")) {
    const auto png = gdi::EncodePng(picture);
    if (!rtl::WriteFileBytes(reference, std::string_view(reinterpret_cast<const char*>(png.data()), png.size())))
      return ::testing::AssertionFailure() << "cannot write " << reference;
  }
  gdi::Bitmap expected;
  std::string error;
  if (!gdi::LoadPictureFromFile(reference, gdi::PictureFormat::Png, expected, &error))
    return ::testing::AssertionFailure() << reference << ": " << error << " (ORVANTA_UPDATE_SNAPSHOTS=1 writes it)";
  // Checked before the loops, which use the picture's size to read both bitmaps.
  if (expected.Width() != picture.Width() || expected.Height() != picture.Height())
    return ::testing::AssertionFailure() << "size " << picture.Width() << "x" << picture.Height() << ", reference "
                                         << expected.Width() << "x" << expected.Height();
  // The scan goes row by row and stores a position only while differ is still 0, so it reports the
  // topmost differing pixel, leftmost in its row.
  int differ = 0, firstX = -1, firstY = -1;
  for (int y = 0; y < picture.Height(); ++y)
    for (int x = 0; x < picture.Width(); ++x)
      if (picture.GetColor(x, y) != expected.GetColor(x, y) && differ++ == 0) firstX = x, firstY = y;
  if (differ == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << differ << " pixels differ, the first at (" << firstX << ", " << firstY << ")";
}

}  // namespace testing_support
