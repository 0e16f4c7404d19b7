#pragma once
// The plain classic desktop look every control is drawn in: system colours,
// 3D frames, focus rectangles, check and radio marks, arrows, scroll bars and
// text laid out in a rectangle with access-key underlines. One place, so the
// controls agree.
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/Canvas.h"

namespace vcl {

struct TPoint {
  int X = 0, Y = 0;
  bool operator==(const TPoint&) const = default;
};

constexpr gdi::TColor clBtnFace = gdi::RGB(212, 208, 200);
constexpr gdi::TColor clBtnHighlight = gdi::RGB(255, 255, 255);
constexpr gdi::TColor clBtnShadow = gdi::RGB(128, 128, 128);
constexpr gdi::TColor cl3DDkShadow = gdi::RGB(64, 64, 64);
constexpr gdi::TColor cl3DLight = gdi::RGB(212, 208, 200);
constexpr gdi::TColor clBtnText = gdi::RGB(0, 0, 0);
constexpr gdi::TColor clWindow = gdi::RGB(255, 255, 255);
constexpr gdi::TColor clWindowText = gdi::RGB(0, 0, 0);
constexpr gdi::TColor clHighlight = gdi::RGB(10, 36, 106);
constexpr gdi::TColor clHighlightText = gdi::RGB(255, 255, 255);
constexpr gdi::TColor clGrayText = gdi::RGB(128, 128, 128);
constexpr gdi::TColor clInfoBk = gdi::RGB(255, 255, 225);
constexpr gdi::TColor clHotLight = gdi::RGB(0, 0, 128);
constexpr gdi::TColor clYellow = gdi::RGB(255, 255, 0);
constexpr gdi::TColor clGreen = gdi::RGB(0, 128, 0);
constexpr gdi::TColor clNavy = gdi::RGB(0, 0, 128);

void HLine(gdi::Bitmap& bmp, int x1, int x2, int y, gdi::TColor c);  // x2 exclusive
void VLine(gdi::Bitmap& bmp, int x, int y1, int y2, gdi::TColor c);  // y2 exclusive
// A one-pixel frame: top and left in topLeft, bottom and right in bottomRight.
void Frame3D(gdi::Bitmap& bmp, const gdi::TRect& r, gdi::TColor topLeft, gdi::TColor bottomRight);
void FrameRect(gdi::Bitmap& bmp, const gdi::TRect& r, gdi::TColor c);

enum class TEdge {
  Raised,   // buttons, raised panels: two pixels
  Sunken,   // edits, list boxes, check boxes: two pixels
  Etched,   // group boxes, bevel lines: two pixels
  RaisedOuter, SunkenOuter  // one pixel (panel bevels)
};
// Draws the edge and returns the rectangle inside it.
gdi::TRect DrawEdge(gdi::Bitmap& bmp, const gdi::TRect& r, TEdge edge);
// A push button's face: raised, pressed (sunken, one pixel), with the dark
// frame of the default button.
void DrawButtonFace(gdi::Bitmap& bmp, const gdi::TRect& r, bool pressed, bool isDefault);
// Dotted focus frame (every other pixel inverted).
void DrawFocusRect(gdi::Bitmap& bmp, const gdi::TRect& r);

enum class TCheckState { Unchecked, Checked, Grayed };
constexpr int CheckSize = 13;
void DrawCheckBox(gdi::Bitmap& bmp, int x, int y, TCheckState state, bool enabled);
void DrawRadio(gdi::Bitmap& bmp, int x, int y, bool checked, bool enabled);

enum class TArrow { Up, Down, Left, Right };
// A small filled triangle centred in r.
void DrawArrow(gdi::Bitmap& bmp, const gdi::TRect& r, TArrow dir, gdi::TColor c);

// A vertical scroll bar in r: arrows at both ends and a thumb for
// [position, position + page) of [0, range).
constexpr int ScrollBarSize = 16;
void DrawVScrollBar(gdi::Bitmap& bmp, const gdi::TRect& r, int position, int page, int range);
// The first row a click at y on the bar in r asks for: the arrows step one
// row, the track above or below the middle a page.
int VScrollBarClick(const gdi::TRect& r, int y, int position, int page);
// The row a list's navigation key moves the selection to (Up, Down, Home, End,
// Page Up, Page Down); -2 for any other key.
int NavigateRows(uint16_t key, int current, int count, int page);

enum class THAlign { Left, Center, Right };
enum class TVAlign { Top, Center, Bottom };
struct TTextFormat {
  THAlign HAlign = THAlign::Left;
  TVAlign VAlign = TVAlign::Top;
  bool AccessKeys = true;  // "&x" underlines x, "&&" is one "&"
  bool WordWrap = false;
  bool EndEllipsis = false;
};
// The caption without its access-key marks.
std::string StripAccessKeys(std::string_view caption);
// Lines of text as laid out in a width (word wrap breaks at spaces, a line
// break always breaks).
std::vector<std::string> LayoutLines(const gdi::TFont& font, std::string_view text, int width, bool wordWrap);
// Draws the text inside r, clipped to it; disabled text is drawn engraved.
void DrawTextIn(gdi::Bitmap& bmp, const gdi::TRect& r, std::string_view text, const gdi::TFont& font,
                const TTextFormat& format, bool enabled = true);
// Size the text takes (access keys stripped), all lines.
gdi::TSize MeasureText(const gdi::TFont& font, std::string_view text, const TTextFormat& format, int width = 0);

}  // namespace vcl

namespace vcl {
// Copies src's part srcRect to (x, y) of dst, clipped to both; opaque.
void CopyBitmap(gdi::Bitmap& dst, int x, int y, const gdi::Bitmap& src, const gdi::TRect& srcRect);
gdi::TRect UnionRect(const gdi::TRect& a, const gdi::TRect& b);  // an empty side is ignored
}  // namespace vcl
