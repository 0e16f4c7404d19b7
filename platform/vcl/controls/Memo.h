#pragma once
// Multi-line text: lines wrapped to the width (WordWrap), scrolled by the
// wheel, the scroll bar and the caret; a selection by Shift with the caret
// keys, by dragging the mouse or Ctrl+A, copied with Ctrl+C (read-only text
// too); typing, Enter, Backspace, Delete, Ctrl+X and Ctrl+V edit unless ReadOnly.
#include <string>
#include <vector>

#include "platform/rtl/Strings.h"
#include "platform/vcl/forms/CustomControl.h"

namespace vcl {

enum class TScrollStyle { ssNone, ssVertical };

class TCustomMemo : public TCustomControl {
public:
  explicit TCustomMemo(TComponent* owner);
  bool ReadOnly = false;
  bool WordWrap = true;
  TScrollStyle ScrollBars = TScrollStyle::ssNone;
  int MaxLength = 0;  // code points in all; 0 is no limit
  TNotifyEvent OnChange;

  // Lines joined by CR LF.
  std::string Text() const;
  // Splits at CR LF, LF or CR.
  void SetText(std::string_view text);
  rtl::TStringList Lines() const;
  void AddLine(std::string_view line);
  void Clear() { SetText(""); }

  int CaretLine() const { return caretLine_; }
  int CaretColumn() const { return caretCol_; }
  // Moves the caret; extend keeps the selection's other end where it was.
  void SetCaret(int line, int column, bool extend = false);
  bool HasSelection() const { return anchorLine_ != caretLine_ || anchorCol_ != caretCol_; }
  std::string SelText() const;  // lines joined by CR LF
  void SelectAll();
  int TopRow() const { return top_; }
  void SetTopRow(int row);
  int RowCount();      // wrapped rows
  int VisibleRows() const;
  bool WantsKey(win::WORD key, TShiftState s) const override;

protected:
  // One screen row: a piece [start, start + length) of a line, in code points.
  struct TRow {
    int line = 0, start = 0, length = 0;
  };
  const std::vector<TRow>& Rows();
  const std::vector<std::u32string>& RawLines() const { return lines_; }
  // Draws one row's text at (x, y); rich text colours its links here.
  virtual void PaintRow(gdi::Bitmap& bmp, const gdi::TRect& clip, const TRow& row, int x, int y);
  // Line and column at a client point.
  std::pair<int, int> PosAt(int x, int y);
  gdi::TRect TextArea() const;
  int RowHeight() const { return gdi::TextExtent(Font, "").cy; }

  void Paint(gdi::TCanvas& canvas) override;
  void DoKeyDown(win::WORD& key, TShiftState s) override;
  void DoKeyPress(char32_t& key) override;
  void DoMouseDown(TMouseButton b, TShiftState s, int x, int y) override;
  void DoMouseMove(TShiftState s, int x, int y) override;
  void DoMouseWheel(TShiftState s, int delta, int x, int y) override;
  void DoResize() override;

private:
  struct TPos {
    int line = 0, col = 0;
    auto operator<=>(const TPos&) const = default;
  };
  std::pair<TPos, TPos> Selection() const;  // start, end
  void DeleteSelection();
  void InsertText(std::string_view utf8);  // at the caret, line breaks split lines
  void Edited();
  void EnsureCaretVisible();
  int RowOfCaret();
  int TotalLength() const;
  std::vector<std::u32string> lines_{std::u32string()};
  std::vector<TRow> rows_;
  int rowsWidth_ = -1;  // width the rows were laid out for; -1: stale
  int caretLine_ = 0, caretCol_ = 0;
  int anchorLine_ = 0, anchorCol_ = 0;  // the selection's other end
  int top_ = 0;
};

class TMemo : public TCustomMemo {
public:
  using TCustomMemo::TCustomMemo;
};

}  // namespace vcl
