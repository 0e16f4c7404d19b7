#include "platform/vcl/controls/ImgList.h"

#include "platform/gdi/Picture.h"

namespace vcl {

int TImageList::AddStrip(const gdi::Bitmap& strip, gdi::TColor transparent) {
  if (Width <= 0 || Height <= 0 || strip.Height() < Height) return 0;
  int added = 0;
  for (int x = 0; x + Width <= strip.Width(); x += Width) {
    Image img{gdi::Bitmap(Width, Height), transparent};
    for (int y = 0; y < Height; ++y)
      for (int i = 0; i < Width; ++i) img.pixels.SetPixel(i, y, strip.GetPixel(x + i, y));
    images_.push_back(std::move(img));
    ++added;
  }
  return added;
}

bool TImageList::LoadStripFromFile(const std::string& path, gdi::TColor transparent, std::string* error) {
  gdi::Bitmap strip;
  if (!gdi::LoadPictureFromFile(path, gdi::PictureFormatOfFileName(path), strip, error)) return false;
  AddStrip(strip, transparent);
  return true;
}

void TImageList::Draw(gdi::Bitmap& target, int x, int y, int index, bool enabled) const {
  if (index < 0 || index >= Count()) return;
  const Image& img = images_[size_t(index)];
  for (int j = 0; j < img.pixels.Height(); ++j)
    for (int i = 0; i < img.pixels.Width(); ++i) {
      const gdi::TColor c = img.pixels.GetColor(i, j);
      if (c == img.transparent) continue;
      if (enabled) {
        target.SetColor(x + i, y + j, c);
      } else {
        const int grey = (gdi::GetRValue(c) * 30 + gdi::GetGValue(c) * 59 + gdi::GetBValue(c) * 11) / 100;
        const uint8_t g = uint8_t(128 + grey / 2);
        target.SetColor(x + i, y + j, gdi::RGB(g, g, g));
      }
    }
}

}  // namespace vcl
