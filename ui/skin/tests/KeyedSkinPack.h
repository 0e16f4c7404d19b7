#pragma once
// Test skins: Windows bitmap files of pictures, and a small window skin whose
// frame is cut by the colour key (rounded top corners, notches in the top
// edge), with a button and a label, for the headless and the X server tests.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/Bitmap.h"
#include "testing/SkinPackBuilder.h"

namespace skin_test_support {

// A 24-bit bottom-up Windows bitmap file of the picture.
inline std::string BmpFile(const gdi::Bitmap& b) {
  const int rowBytes = (b.Width() * 3 + 3) & ~3;
  const uint32_t dataSize = uint32_t(rowBytes * b.Height());
  std::string f(54 + dataSize, '\0');
  auto put32 = [&](size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) f[at + size_t(i)] = char(v >> (8 * i));
  };
  f[0] = 'B', f[1] = 'M';
  put32(2, uint32_t(f.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, uint32_t(b.Width()));
  put32(22, uint32_t(b.Height()));
  f[26] = 1, f[28] = 24;
  put32(34, dataSize);
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) {
      const gdi::TColor c = b.GetColor(x, b.Height() - 1 - y);
      const size_t at = 54 + size_t(y) * size_t(rowBytes) + size_t(x) * 3;
      f[at] = char(gdi::GetBValue(c)), f[at + 1] = char(gdi::GetGValue(c)), f[at + 2] = char(gdi::GetRValue(c));
    }
  return f;
}

inline gdi::Bitmap SolidPicture(int w, int h, gdi::TColor c) {
  gdi::Bitmap b(w, h);
  b.Fill(c);
  return b;
}

// Rows of the keyed skin's frame that the key cuts (the rest of the window is whole).
constexpr int kKeyedSkinCutRows = 6;

inline std::string KeyedSkinPack() {
  constexpr gdi::TColor key = gdi::clFuchsia, band = gdi::RGB(40, 70, 120), edge = gdi::RGB(20, 30, 50);
  // Corners as wide as a Top tile, so painted tiles and cut tiles line up.
  gdi::Bitmap corner = SolidPicture(20, 16, band), cornerR = SolidPicture(20, 16, band);
  for (int y = 0; y < kKeyedSkinCutRows; ++y)
    for (int x = 0; x < kKeyedSkinCutRows - y; ++x) corner.SetColor(x, y, key), cornerR.SetColor(19 - x, y, key);
  gdi::Bitmap top = SolidPicture(20, 16, band);
  for (int x = 8; x < 12; ++x)
    for (int y = 0; y < 3; ++y) top.SetColor(x, y, key);
  gdi::Bitmap button = SolidPicture(16, 12, gdi::RGB(200, 200, 60));
  button.SetColor(0, 0, key);
  const std::string ini =
      "[Frame]\nSkinWidth=160\nSkinHeight=90\nTopLeft=tl.bmp\nTop=top.bmp\nTopRight=tr.bmp\nLeft=side.bmp\n"
      "Right=side.bmp\nBottomleft=bl.bmp\nBottom=bottom.bmp\nBottomright=bl.bmp\nBottomRightHighlight=bl.bmp\n"
      "[Object0]\nType=button\nAction=6\nLeft=-30\nTop=2\nNormal=b.bmp\n"
      "[Object1]\nType=label\nLeft=10\nTop=30\nWidth=120\nHeight=20\nBackcolor=$202020\n"
      "Font=Orvanta Test Boxes|$00FFFF|12|0|\n";
  return testing_support::WriteSkinPack({{"skin.ini", ini},
                                         {"tl.bmp", BmpFile(corner)},
                                         {"tr.bmp", BmpFile(cornerR)},
                                         {"top.bmp", BmpFile(top)},
                                         {"side.bmp", BmpFile(SolidPicture(4, 10, edge))},
                                         {"bottom.bmp", BmpFile(SolidPicture(20, 5, edge))},
                                         {"bl.bmp", BmpFile(SolidPicture(10, 5, edge))},
                                         {"b.bmp", BmpFile(button)}});
}

}  // namespace skin_test_support
