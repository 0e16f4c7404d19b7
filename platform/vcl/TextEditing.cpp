/*
 * Turns code points into UTF-8 and edits one line of text held as code points. Caret and anchor
 * are indexes from 0 to the text's length, and the span between them is the selection. Both
 * deletions go through Replace, which works on that span.
 */
#include "platform/vcl/TextEditing.h"

#include <algorithm>
#include <cstdlib>

#include "platform/gdi/Font.h"

namespace vcl {

std::string ToUtf8(std::u32string_view s) {
  std::string out;
  for (char32_t c : s) {
    // Surrogates and values above 0x10FFFF have no UTF-8 form, so U+FFFD takes their place.
    if (c > 0x10FFFF || (c >= 0xD800 && c < 0xE000)) c = 0xFFFD;
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // U+20AC gives E2 82 AC.
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

void TTextLine::Set(std::string_view utf8) {
  text_ = gdi::DecodeUtf8(utf8);
  caret_ = anchor_ = int(text_.size());
}

std::string TTextLine::SelText() const { return ToUtf8(std::u32string_view(text_).substr(size_t(SelStart()), size_t(SelLength()))); }

void TTextLine::MoveTo(int pos, bool extend) {
  caret_ = std::clamp(pos, 0, int(text_.size()));
  if (!extend) anchor_ = caret_;
}

void TTextLine::Select(int start, int length) {
  anchor_ = std::clamp(start, 0, int(text_.size()));
  // The end is taken from the unclamped start: Select(-2, 5) on a long line sets anchor 0 and
  // caret 3.
  caret_ = std::clamp(start + std::max(length, 0), 0, int(text_.size()));
}

bool TTextLine::Replace(std::u32string_view s, int maxLength) {
  const int start = SelStart(), length = SelLength();
  std::u32string insert(s);
  if (maxLength > 0) {
    // The selected characters make room as they leave: 8 characters with 3 selected and a limit of
    // 10 give 10 - (8 - 3) = 5. With no room nothing is inserted, yet the selection is still
    // deleted.
    const int room = maxLength - (int(text_.size()) - length);
    if (room < int(insert.size())) insert.resize(size_t(std::max(room, 0)));
  }
  if (length == 0 && insert.empty()) return false;
  text_.replace(size_t(start), size_t(length), insert);
  caret_ = anchor_ = start + int(insert.size());
  return true;
}

bool TTextLine::DeleteBack() {
  if (SelLength() == 0) {
    if (caret_ == 0) return false;
    anchor_ = caret_ - 1;
  }
  return Replace(U"");
}

bool TTextLine::DeleteForward() {
  if (SelLength() == 0) {
    if (caret_ >= int(text_.size())) return false;
    anchor_ = caret_ + 1;
  }
  return Replace(U"");
}

TClipboard& Clipboard() {
  static TClipboard clipboard;
  return clipboard;
}

}  // namespace vcl
