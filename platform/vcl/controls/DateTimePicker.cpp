/*
 * Shows and edits a date as three fields in the order set by Format. Keys step the chosen field
 * and a click chooses one; both painting and hit testing cut the string from Text at the
 * separators. Step and SetDateText hand their result to SetDate, which alone stores a new date
 * after construction, repaints and fires OnChange.
 */
#include "platform/vcl/controls/DateTimePicker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/rtl/DebugOutput.h"

namespace vcl {

using namespace win;

TDateTimePicker::TDateTimePicker(TComponent* owner) : TCustomControl(owner) {
  TabStop = true;
  ClickOnMouseUp = false;
  Color = clWindow;
  Width = 186;
  Height = 21;
  date_ = rtl::EncodeDate(2000, 1, 1);
}

void TDateTimePicker::SetDate(rtl::TDateTime date) {
  // Rounded down before the comparison, so another time on the same day counts as no change and
  // fires nothing.
  date = std::floor(date);
  if (date == date_) return;
  date_ = date;
  Invalidate();
  if (OnChange) OnChange();
}

std::string TDateTimePicker::Text() const {
  const auto d = rtl::DecodeDate(date_);
  std::string out;
  for (int i = 0; i < 3; ++i) {
    char buf[8];
    // Any letter other than d and m means the year. With order d, m, y and a dot between, 1
    // January 2000 gives 01.01.2000.
    switch (Format.Order[i]) {
      case 'd': std::snprintf(buf, sizeof buf, "%02d", d.day); break;
      case 'm': std::snprintf(buf, sizeof buf, "%02d", d.month); break;
      default: std::snprintf(buf, sizeof buf, "%04d", d.year); break;
    }
    if (i) out += Format.DateSeparator;
    out += buf;
  }
  return out;
}

bool TDateTimePicker::SetDateText(std::string_view text) {
  rtl::TDateTime d = 0;
  if (!rtl::TryStrToDate(text, d, Format)) {
    rtl::OutputDebugStringA("date \"" + std::string(text) + "\" not understood; kept " + Text());
    return false;
  }
  SetDate(d);
  return true;
}

void TDateTimePicker::Step(int delta) {
  auto d = rtl::DecodeDate(date_);
  int year = d.year, month = d.month, day = d.day;
  switch (Format.Order[field_]) {
    case 'd': {
      // Whole days are added to the date value itself, so 31 January plus 1 runs on into February.
      SetDate(date_ + delta);
      return;
    }
    case 'm':
      // Overflow carries into the year: December plus 1 is 13, which becomes month 1 of the next
      // year; January minus 1 is 0, which becomes month 12 of the year before.
      month += delta;
      while (month < 1) month += 12, --year;
      while (month > 12) month -= 12, ++year;
      break;
    default: year += delta; break;
  }
  year = std::clamp(year, 1, 9999);
  rtl::TDateTime out = 0;
  // The day shrinks to the month's last where it must (31 January + 1 month: 28 or 29 February).
  while (day > 28 && !rtl::TryEncodeDate(year, month, day, out)) --day;
  // Needed although the loop encodes too: for days up to 28 the loop never runs and out is still
  // 0. For 31 March plus 1 month, the loop stops at 30 April.
  if (rtl::TryEncodeDate(year, month, day, out)) SetDate(out);
}

bool TDateTimePicker::WantsKey(WORD key, TShiftState) const {
  return key == VK_UP || key == VK_DOWN || key == VK_LEFT || key == VK_RIGHT;
}

void TDateTimePicker::DoKeyDown(WORD& key, TShiftState s) {
  TCustomControl::DoKeyDown(key, s);
  switch (key) {
    case VK_UP: Step(1); break;
    case VK_DOWN: Step(-1); break;
    // Left and Right stop at the first and last field and do not wrap round.
    case VK_LEFT: field_ = std::max(0, field_ - 1); Invalidate(); break;
    case VK_RIGHT: field_ = std::min(2, field_ + 1); Invalidate(); break;
    default: break;
  }
}

void TDateTimePicker::DoMouseDown(TMouseButton b, TShiftState s, int x, int y) {
  TCustomControl::DoMouseDown(b, s, x, y);
  // The field under the click takes the keys.
  const std::string t = Text();
  int left = 3;
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const size_t end = t.find(Format.DateSeparator, start);
    // The separator is measured with the field before it, so a click on it chooses that field. The
    // last field takes every click further right.
    const std::string part = t.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
    const int w = gdi::TextExtent(Font, part).cx;
    if (x < left + w || i == 2) {
      field_ = i;
      break;
    }
    left += w;
    start = end + 1;
  }
  Invalidate();
}

void TDateTimePicker::Paint(gdi::TCanvas& canvas) {
  gdi::Bitmap& bmp = canvas.Target();
  const gdi::TRect in = DrawEdge(bmp, ClientRect(), TEdge::Sunken);
  bmp.FillRect(in, IsEnabled() ? Color : clBtnFace);
  const std::string t = Text();
  // The chosen field is highlighted while focused.
  int x = in.Left + 1;
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    const size_t end = t.find(Format.DateSeparator, start);
    // Cut without the separator, unlike in the hit test, so the highlight covers the digits alone
    // and the separator is drawn in the normal colour.
    const std::string field = t.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const int w = gdi::TextExtent(Font, field).cx;
    gdi::TFont f = Font;
    if (i == field_ && Focused()) {
      bmp.FillRect(gdi::Bounds(x, in.Top + 1, w, in.Height() - 2), clHighlight);
      f.Color = clHighlightText;
    }
    DrawTextIn(bmp, gdi::Rect(x, in.Top, in.Right, in.Bottom), field, f, {THAlign::Left, TVAlign::Center, false}, IsEnabled());
    x += w;
    if (i < 2) {
      const std::string sep(1, Format.DateSeparator);
      DrawTextIn(bmp, gdi::Rect(x, in.Top, in.Right, in.Bottom), sep, Font, {THAlign::Left, TVAlign::Center, false}, IsEnabled());
      x += gdi::TextExtent(Font, sep).cx;
    }
    // After the last field end is npos and this wraps to 0, which does no harm as the loop is
    // over.
    start = end + 1;
  }
}

}  // namespace vcl
