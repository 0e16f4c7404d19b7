#pragma once
// Rich text view: a memo whose web and mail addresses are found in the text
// (AutoURLDetect) and shown as links: blue, underlined, a hand cursor over
// them, and OnURLClick with the address when clicked.
#include <functional>
#include <string_view>
#include <vector>

#include "platform/vcl/controls/Memo.h"

namespace vcl {

struct TUrlRange {
  size_t Start = 0, Length = 0;  // in code points
  bool operator==(const TUrlRange&) const = default;
};
// Addresses starting "http://", "https://", "ftp://", "file://", "mailto:" or
// "www.", running to white space or one of <>"; trailing punctuation ".,;:!?)'"
// is left out.
std::vector<TUrlRange> FindUrls(std::u32string_view text);

class TRichEdit : public TCustomMemo {
public:
  explicit TRichEdit(TComponent* owner) : TCustomMemo(owner) {}
  bool AutoURLDetect = true;
  std::function<void(const std::string& url)> OnURLClick;
  // The address at a client point; empty when none.
  std::string UrlAt(int x, int y);

protected:
  void PaintRow(gdi::Bitmap& bmp, const gdi::TRect& clip, const TRow& row, int x, int y) override;
  void DoMouseMove(TShiftState s, int x, int y) override;
  void DoMouseDown(TMouseButton b, TShiftState s, int x, int y) override;
};

}  // namespace vcl
