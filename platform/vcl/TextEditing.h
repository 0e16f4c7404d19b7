#pragma once
// A line of text being edited: code points, a caret and a selection anchor,
// with the moves and edits edit boxes and editable combo boxes share, and
// the program's clipboard.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

namespace vcl {

std::string ToUtf8(std::u32string_view s);

class TTextLine {
public:
  const std::u32string& Chars() const { return text_; }
  std::string Utf8() const { return ToUtf8(text_); }
  void Set(std::string_view utf8);  // caret to the end, nothing selected

  int Caret() const { return caret_; }
  int SelStart() const { return std::min(caret_, anchor_); }
  int SelLength() const { return std::abs(caret_ - anchor_); }
  std::string SelText() const;
  // Moves the caret; extend keeps the anchor (selecting), else both move.
  void MoveTo(int pos, bool extend);
  void Select(int start, int length);
  // Replaces the selection by s (at most maxLength code points in all when
  // maxLength > 0); false when nothing changed.
  bool Replace(std::u32string_view s, int maxLength = 0);
  bool DeleteBack();     // Backspace
  bool DeleteForward();  // Delete

private:
  std::u32string text_;
  int caret_ = 0, anchor_ = 0;
};

// Text copied within the program.
class TClipboard {
public:
  std::string AsText;
};
TClipboard& Clipboard();

}  // namespace vcl
