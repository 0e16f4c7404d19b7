/*
 * Finds addresses in a line of text and uses the ranges to draw links, pick the cursor and report
 * clicks. FindUrls does the scan; PaintRow and UrlAt call it afresh on the line they need, so no
 * range is kept that an edit could make stale. With AutoURLDetect off both act as if the line had
 * no address.
 */
#include "platform/vcl/controls/RichEdit.h"

#include <algorithm>

#include "platform/vcl/controls/TextEditing.h"

namespace vcl {

namespace {

// The prefix must be lower case, since just the text is folded, and just for A to Z. at must not
// exceed text.size(), or the unsigned subtraction wraps.
bool StartsWithNoCase(std::u32string_view text, size_t at, std::u32string_view prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char32_t c = text[at + i];
    if (c >= 'A' && c <= 'Z') c += 32;
    if (c != prefix[i]) return false;
  }
  return true;
}

bool Ends(char32_t c) { return c <= ' ' || c == '<' || c == '>' || c == '"'; }

}  // namespace

std::vector<TUrlRange> FindUrls(std::u32string_view text) {
  static constexpr std::u32string_view kPrefixes[] = {U"http://", U"https://", U"ftp://", U"file://", U"mailto:", U"www."};
  std::vector<TUrlRange> out;
  size_t i = 0;
  while (i < text.size()) {
    // An address starts at the beginning of a word.
    const bool wordStart = i == 0 || Ends(text[i - 1]) || text[i - 1] == '(';
    size_t prefix = 0;
    if (wordStart)
      for (auto p : kPrefixes)
        if (StartsWithNoCase(text, i, p)) prefix = p.size();
    if (!prefix) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && !Ends(text[end])) ++end;
    while (end > i + prefix && std::u32string_view(U".,;:!?)'").find(text[end - 1]) != std::u32string_view::npos) --end;
    if (end > i + prefix) out.push_back({i, end - i});
    i = std::max(end, i + 1);
  }
  return out;
}

std::string TRichEdit::UrlAt(int x, int y) {
  if (!AutoURLDetect) return {};
  const auto [line, col] = PosAt(x, y);
  // PosAt rounds to the nearest gap: test the character under the point too.
  const std::u32string& text = RawLines()[size_t(line)];
  for (const TUrlRange& u : FindUrls(text))
    if (size_t(col) >= u.Start && size_t(col) < u.Start + u.Length)
      return ToUtf8(std::u32string_view(text).substr(u.Start, u.Length));
  return {};
}

void TRichEdit::PaintRow(gdi::Bitmap& bmp, const gdi::TRect& clip, const TRow& row, int x, int y) {
  const std::u32string& line = RawLines()[size_t(row.line)];
  // Ranges cover the whole line, not the row, so an address wrapped over two rows is a link in
  // both.
  const std::vector<TUrlRange> urls = AutoURLDetect ? FindUrls(line) : std::vector<TUrlRange>{};
  gdi::TFont plain = Font;
  if (!IsEnabled()) plain.Color = clGrayText;
  gdi::TFont link = plain;
  link.Color = gdi::clBlue;
  link.Style |= gdi::fsUnderline;
  // Segments of the row: plain text and links in turn.
  size_t pos = size_t(row.start);
  const size_t end = size_t(row.start + row.length);
  int pen = x;
  while (pos < end) {
    // next stops at the nearest link edge: for a row of 0 to 20 with a link at 4 to 13, the pieces
    // are 0-4, 4-13 and 13-20.
    size_t next = end;
    bool isLink = false;
    for (const TUrlRange& u : urls) {
      if (pos >= u.Start && pos < u.Start + u.Length) {
        isLink = true;
        next = std::min(end, u.Start + u.Length);
        break;
      }
      if (u.Start > pos) next = std::min(next, u.Start);
    }
    const std::string piece = ToUtf8(std::u32string_view(line).substr(pos, next - pos));
    const gdi::TFont& f = isLink ? link : plain;
    gdi::DrawText(bmp, clip, pen, y, f, piece, gdi::PixelOf(f.Color));
    pen += gdi::TextExtent(f, piece).cx;
    pos = next;
  }
}

void TRichEdit::DoMouseMove(TShiftState s, int x, int y) {
  TCustomMemo::DoMouseMove(s, x, y);
  Cursor = UrlAt(x, y).empty() ? TCursor::crIBeam : TCursor::crHandPoint;
}

void TRichEdit::DoMouseDown(TMouseButton b, TShiftState s, int x, int y) {
  TCustomMemo::DoMouseDown(b, s, x, y);
  if (b != TMouseButton::mbLeft) return;
  if (const std::string url = UrlAt(x, y); !url.empty() && OnURLClick) OnURLClick(url);
}

}  // namespace vcl
