#pragma once
// A line of text being edited: code points, a caret and a selection anchor,
// with the moves and edits edit boxes and editable combo boxes share, and
// the program's clipboard.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/gdi/Bitmap.h"
#include "platform/gdi/Font.h"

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

struct TEditOptions {
  bool ReadOnly = false;
  bool Secret = false;  // password text: never copied out
  int MaxLength = 0;
};
enum class TEditResult { None, Moved, Changed };
// The keys every single-line editor shares: arrows, Home and End (Shift
// selects), Delete, Ctrl+A/C/X/V and the Insert-key clipboard combinations.
TEditResult EditKeyDown(TTextLine& line, uint16_t key, uint8_t shift, const TEditOptions& options);
// A typed character: Backspace deletes, printable characters replace the selection.
TEditResult EditChar(TTextLine& line, char32_t key, const TEditOptions& options);

// How a line shows in a box: scrolled so the caret stays in view, the
// selection highlighted and the caret drawn while focused.
class TLineView {
public:
  void Paint(gdi::Bitmap& bmp, const gdi::TRect& r, const TTextLine& line, const gdi::TFont& font, bool enabled,
             bool focused, char32_t passwordChar);
  // Caret position nearest to x (client coordinates) in a box painted at r.
  int PosAt(const TTextLine& line, const gdi::TFont& font, const gdi::TRect& r, int x, char32_t passwordChar) const;

private:
  int scroll_ = 0;  // pixels of text scrolled out at the left
};

// Text copied within the program.
class TClipboard {
public:
  std::string AsText;
};
TClipboard& Clipboard();

}  // namespace vcl
