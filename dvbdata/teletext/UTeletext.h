#pragma once
// The teletext page view: draws one page into an off-screen bitmap,
// RenderImage, and shows it stretched over the control. Page numbers in the
// page and the coloured link fields of row 24 are clickable.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dvbdata/teletext/TeletextLayout.h"
#include "platform/gdi/Bitmap.h"
#include "platform/vcl/forms/CustomControl.h"

using TPageClick = std::function<void(int pageNum)>;
using TAddChar = std::function<void(uint8_t x, uint8_t y, uint8_t vg, uint8_t bg, bool graph, uint8_t ch)>;

class TTeletext : public vcl::TCustomControl {
public:
  using TChars = std::array<std::array<uint8_t, TeletextColumns>, TeletextRows>;

  struct TClickArea {
    int32_t Page = 0;
    gdi::TRect Control;  // in control coordinates
    gdi::TRect Image;    // in RenderImage coordinates
  };

  explicit TTeletext(vcl::TComponent* owner = nullptr);

  gdi::TColor BackColor = gdi::clBlack;
  gdi::TColor ColorKey = gdi::clFuchsia;
  bool Transparent = false;
  bool SemiTransparent = false;
  std::string TeletextID;
  gdi::TFont Font;
  TPageClick OnPageClick;
  TAddChar OnAddChar;
  vcl::TNotifyEvent OnRenderFinish;

  TLanguage Language() const { return language_; }
  void SetLanguage(TLanguage value);
  const gdi::Bitmap& RenderImage() const { return image_; }
  const std::vector<TClickArea>& Areas() const { return areas_; }

  // Draws the page; links given means row 24 is the link row.
  void RenderPage(const TChars& chars, const std::optional<std::array<int16_t, 6>>& links, bool boxedOnly);
  // The page of the last area containing the point (edges included), else 0.
  int HitTest(int x, int y) const;

  static constexpr std::array<gdi::TColor, 8> Palette = {
      gdi::RGB(0, 0, 0),     gdi::RGB(255, 0, 0),   gdi::RGB(0, 255, 0),   gdi::RGB(255, 255, 0),
      gdi::RGB(0, 0, 255),   gdi::RGB(255, 0, 255), gdi::RGB(0, 255, 255), gdi::RGB(255, 255, 255),
  };

protected:
  void Paint(gdi::TCanvas& canvas) override;
  void DoResize() override;
  void DoMouseDown(vcl::TMouseButton b, vcl::TShiftState s, int x, int y) override;
  void DoMouseMove(vcl::TShiftState s, int x, int y) override;

private:
  void BuildTable();
  void FitFont(int cellWidth, int cellHeight);
  void FillBackground(const gdi::TRect& r, gdi::TColor colour);
  void DrawCell(const TTeletextCell& cell, int x, int y, int cellW, int cellH);
  void ScaleAreas();

  TLanguage language_ = TLanguage::ENG;
  TTeletextCharset table_{};
  std::array<std::string, 96> glyphs_;  // the table's characters as UTF-8
  gdi::Bitmap image_;
  std::vector<TClickArea> areas_;
  int left_ = 0, top_ = 0;  // page origin in the image
};
