#pragma once
// An image list: pictures of one size, cut from a strip laid out left to
// right, drawn by index with one colour left out (the transparent colour).
#include <string>
#include <vector>

#include "platform/gdi/Bitmap.h"
#include "platform/vcl/forms/Component.h"

namespace vcl {

class TImageList : public TComponent {
public:
  explicit TImageList(TComponent* owner = nullptr, int width = 16, int height = 16)
      : TComponent(owner), Width(width), Height(height) {}

  int Width, Height;

  int Count() const { return int(images_.size()); }
  // Cuts the strip into Width x Height pictures (a partial one at the right end
  // is dropped); the pixel colour `transparent` is not drawn. Returns the number added.
  int AddStrip(const gdi::Bitmap& strip, gdi::TColor transparent);
  // Loads the strip from a picture file (BMP, PNG, ...); false when it cannot be read.
  bool LoadStripFromFile(const std::string& path, gdi::TColor transparent, std::string* error = nullptr);
  void Clear() { images_.clear(); }
  // Draws picture `index` with its top-left at (x, y), clipped; greyed when disabled.
  // Nothing for an index out of range.
  void Draw(gdi::Bitmap& target, int x, int y, int index, bool enabled = true) const;

private:
  struct Image {
    gdi::Bitmap pixels;
    gdi::TColor transparent;
  };
  std::vector<Image> images_;
};

}  // namespace vcl
