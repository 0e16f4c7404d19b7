// Tuner-type pictures, drawn here so no picture file has to ship.
#include "ui/panels/UTunerImages.h"

#include "platform/gdi/Canvas.h"

namespace ui {

namespace {

constexpr gdi::TColor kTunerImageTransparent = gdi::RGB(255, 0, 255);
constexpr int kTunerImageCount = 11;
constexpr int kTunerSatelliteImage = 4, kTunerAntennaImage = 9, kTunerCableImage = 10;

void DrawTunerLines(gdi::Bitmap& strip, int index, gdi::TColor color, std::initializer_list<int> xy) {
  gdi::TCanvas c(strip);
  c.Pen.Color = color;
  const int left = index * 16;
  const int* p = xy.begin();
  for (size_t i = 0; i + 3 < xy.size(); i += 4) {
    c.MoveTo(left + p[i], p[i + 1]);
    c.LineTo(left + p[i + 2], p[i + 3]);
  }
}

}  // namespace

void LoadTunerTypeImages(vcl::TImageList& images) {
  gdi::Bitmap strip(16 * kTunerImageCount, 16);
  strip.Fill(kTunerImageTransparent);
  // Satellite: a dish with its feed arm.
  DrawTunerLines(strip, kTunerSatelliteImage, gdi::RGB(0, 64, 160),
                 {2, 4, 4, 11, 4, 11, 11, 13, 2, 4, 11, 13, 6, 8, 12, 3, 12, 3, 13, 4, 7, 12, 6, 15, 6, 15, 11, 15});
  // Terrestrial and ATSC: a rod antenna on a mast.
  DrawTunerLines(strip, kTunerAntennaImage, gdi::RGB(0, 120, 0),
                 {8, 2, 8, 15, 3, 4, 13, 4, 4, 7, 12, 7, 5, 10, 11, 10, 5, 15, 11, 15});
  // Cable: a plug with its lead.
  DrawTunerLines(strip, kTunerCableImage, gdi::RGB(120, 60, 0),
                 {5, 3, 5, 7, 10, 3, 10, 7, 3, 7, 12, 7, 3, 7, 3, 10, 12, 7, 12, 10, 3, 10, 12, 10, 7, 10, 7, 15, 8, 10, 8, 15});
  images.Clear();
  images.AddStrip(strip, kTunerImageTransparent);
}

int TunerTypeImageIndex(uint8_t tunerType) {
  switch (tunerType) {
    case 0: return kTunerCableImage;
    case 1: return kTunerSatelliteImage;
    case 2:
    case 3: return kTunerAntennaImage;
    default: return -1;
  }
}

}  // namespace ui
