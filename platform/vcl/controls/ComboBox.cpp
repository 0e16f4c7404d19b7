/*
 * Runs a combo box from three pieces kept in step: the public Text, the editing line with caret
 * and selection, and the item index of the base class. Typing edits the line and passes through
 * Completed, which looks for a matching item; arrows, letters in a fixed list and clicks in the
 * drop-down go through Pick. The drop-down is a separate list box, created on first opening,
 * parented to the form and refilled from the items each time it opens. It reports back through two
 * callbacks.
 */
#include "platform/vcl/controls/ComboBox.h"

#include <algorithm>

#include "platform/rtl/Strings.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/controls/ListBox.h"

namespace vcl {

namespace {

// The drop-down list: it picks on release (the current item too) and tells
// the combo box when it closes, also when a click elsewhere closed it.
class TComboList final : public TListBox {
public:
  TComboList(TComponent* owner, std::function<void(int)> pick, std::function<void()> closed)
      : TListBox(owner), pick_(std::move(pick)), closed_(std::move(closed)) {
    TabStop = false;
  }

protected:
  void DoMouseUp(TMouseButton b, TShiftState s, int x, int y) override {
    TListBox::DoMouseUp(b, s, x, y);
    if (b == TMouseButton::mbLeft && ItemAtPos(x, y) >= 0) pick_(ItemAtPos(x, y));
  }
  void VisibleChanged() override {
    // Runs on showing as well as hiding, so the test keeps an opening list from reporting a close.
    if (!Visible) closed_();
  }

private:
  std::function<void(int)> pick_;
  std::function<void()> closed_;
};

}  // namespace

TCustomComboBox::TCustomComboBox(TComponent* owner) : TItemsControl(owner) {
  PublishString("Text", Text);
  Color = clWindow;
  Width = 145;
  Height = 21;
}

void TCustomComboBox::SyncLine() {
  // Text can be assigned directly without the line knowing, so the input handlers and Paint call
  // this first. Comparing before setting leaves the caret and selection alone when nothing
  // differs.
  if (line_.Utf8() != Text) line_.Set(Text);
}

// Setting the text from code neither fires OnChange nor looks for a matching item.
void TCustomComboBox::SetText(std::string text) {
  if (text == Text) return;
  Text = std::move(text);
  line_.Set(Text);
  Invalidate();
}

void TCustomComboBox::StringPropertyChanged(std::string_view name) {
  TItemsControl::StringPropertyChanged(name);
  if (name == "Text") line_.Set(Text);
}

void TCustomComboBox::SelectionChanged() {
  TItemsControl::SelectionChanged();
  // An item's text replaces the field and is fully selected. With no item, a fixed list goes
  // blank, while an editable field keeps its text, which need not match an item.
  if (ItemIndex() >= 0) {
    Text = Items()[ItemIndex()];
    line_.Set(Text);
    line_.Select(0, int(line_.Chars().size()));
  } else if (Style == TComboBoxStyle::csDropDownList) {
    Text.clear();
    line_.Set(Text);
  }
  if (list_) list_->SetItemIndex(ItemIndex());
}

bool TCustomComboBox::DroppedDown() const { return list_ && list_->Visible; }

void TCustomComboBox::SetDroppedDown(bool on) {
  if (on == DroppedDown()) return;
  TCustomForm* form = Form();
  if (!form) return;
  // Closing gets this far only if the list exists and is visible, so list_ is not null here.
  // Hiding it runs the closed callback, which fires OnCloseUp.
  if (!on) {
    form->HidePopup(list_);
    list_->SetVisible(false);
    return;
  }
  // Comes before the items are copied into the list, so a handler can still fill or change them.
  if (OnDropDown) OnDropDown();
  if (!list_) {
    list_ = Create<TComboList>(
        [this](int index) {
          // Closes before picking, so OnCloseUp comes ahead of OnSelect and OnChange.
          SetDroppedDown(false);
          Pick(index);
        },
        [this] {
          Invalidate();
          if (OnCloseUp) OnCloseUp();
        });
    list_->Visible = false;
  }
  list_->SetParent(form);
  list_->Font = Font;
  list_->SetItems(Items());
  list_->SetItemIndex(ItemIndex());
  // Below the field, or above when the form has more room there.
  const TPoint o = FormOrigin();
  // An empty list still shows one row. The inner max keeps the upper bound from falling below the
  // lower one, which std::clamp requires.
  const int rows = std::clamp(Items().Count(), 1, std::max(1, DropDownCount));
  const int h = rows * list_->RowHeight() + 4;
  const int below = form->Height - (o.Y + Height);
  // In a form 300 high, a field at 250 with height 21 leaves 29 below. A list 132 high does not
  // fit there and 250 is free above, so it opens at 250 - 132 = 118.
  const int top = below >= h || below >= o.Y ? o.Y + Height : std::max(0, o.Y - h);
  // If neither side has enough room, the height is cut to the larger of the two.
  list_->SetBounds(o.X, top, Width, std::min(h, std::max(below, o.Y)));
  list_->SetTopIndex(ItemIndex());
  list_->SetVisible(true);
  form->ShowPopup(list_);
}

void TCustomComboBox::Pick(int index) {
  if (index < 0 || index >= Items().Count()) return;
  // Remembered first because SetItemIndex can already change Text through SelectionChanged.
  // OnSelect fires even when the same item is picked again, OnChange only if the text differs.
  const std::string before = Text;
  SetItemIndex(index);
  Text = Items()[index];
  line_.Set(Text);
  Invalidate();
  if (OnSelect) OnSelect();
  if (Text != before && OnChange) OnChange();
}

void TCustomComboBox::Completed() {
  Text = line_.Utf8();
  // Auto-complete: the first item that starts with what was typed fills in
  // the rest, selected, so typing on replaces it.
  if (AutoComplete && line_.SelLength() == 0 && line_.Caret() == int(line_.Chars().size()) && !Text.empty()) {
    for (int i = 0; i < Items().Count(); ++i) {
      if (!rtl::StartsText(Text, Items()[i])) continue;
      // Counted in characters, as Select expects, and before Set replaces the line; the substr
      // above the Set works in UTF-8 bytes.
      const int typed = int(line_.Chars().size());
      Text = Text + Items()[i].substr(Text.size());
      line_.Set(Text);
      line_.Select(typed, int(line_.Chars().size()) - typed);
      break;
    }
  }
  const int match = Items().IndexOf(Text);
  if (match != ItemIndex()) {
    // On a match SelectionChanged rewrites the line and selects all of it, so the typed state is
    // copied and put back. Text is then read from the line again to agree with it.
    TTextLine keep = line_;
    SetItemIndex(match);
    line_ = keep;  // the selection stays where typing left it
    Text = line_.Utf8();
  }
  Invalidate();
  if (OnChange) OnChange();
}

bool TCustomComboBox::WantsKey(win::WORD key, TShiftState) const {
  if (key == win::VK_UP || key == win::VK_DOWN) return true;
  if (key == win::VK_LEFT || key == win::VK_RIGHT) return true;
  // Enter and Escape are claimed only while the list is open; otherwise the form can use them for
  // its default and cancel buttons.
  return (key == win::VK_RETURN || key == win::VK_ESCAPE) && DroppedDown();
}

void TCustomComboBox::DoKeyDown(win::WORD& key, TShiftState s) {
  TItemsControl::DoKeyDown(key, s);
  SyncLine();
  const int last = Items().Count() - 1;
  switch (key) {
    case win::VK_F4: SetDroppedDown(!DroppedDown()); return;
    case win::VK_DOWN:
      // With no item chosen the index is -1, so Down picks item 0; at the last item it stays
      // there.
      if (s & ssAlt) SetDroppedDown(!DroppedDown());
      else if (last >= 0) Pick(std::min(last, ItemIndex() + 1));
      return;
    case win::VK_UP:
      if (last >= 0) Pick(std::max(0, ItemIndex() - 1));
      return;
    case win::VK_RETURN:
    case win::VK_ESCAPE:
      // Just closes the list: Up and Down have already picked at each step, so Escape does not
      // bring back the earlier item.
      SetDroppedDown(false);
      key = 0;
      return;
    default: break;
  }
  if (Style == TComboBoxStyle::csDropDownList) {
    if (key == win::VK_HOME && last >= 0) Pick(0);
    if (key == win::VK_END && last >= 0) Pick(last);
    return;
  }
  switch (EditKeyDown(line_, key, s, {false, false, MaxLength})) {
    case TEditResult::Changed:
      Text = line_.Utf8();
      Invalidate();
      if (OnChange) OnChange();
      break;
    case TEditResult::Moved: Invalidate(); break;
    case TEditResult::None: break;
  }
}

void TCustomComboBox::DoKeyPress(char32_t& key) {
  TItemsControl::DoKeyPress(key);
  if (key == 0) return;
  SyncLine();
  if (Style == TComboBoxStyle::csDropDownList) {
    // A letter picks the next item that starts with it.
    if (key < 32) return;
    const std::string letter = ToUtf8(std::u32string(1, key));
    // Starts after the current item and wraps, trying the current one last: with three items and
    // index 2 the order is 0, 1, 2. An empty list skips the loop and so the division by zero.
    for (int n = 1; n <= Items().Count(); ++n) {
      const int i = (ItemIndex() + n) % Items().Count();
      if (rtl::StartsText(letter, Items()[i])) {
        Pick(i);
        break;
      }
    }
    return;
  }
  if (EditChar(line_, key, {false, false, MaxLength}) != TEditResult::Changed) return;
  // Backspace skips Completed, since auto-complete would put the erased characters straight back.
  if (key == 8) {
    Text = line_.Utf8();
    Invalidate();
    if (OnChange) OnChange();
    return;
  }
  Completed();
}

void TCustomComboBox::DoMouseDown(TMouseButton b, TShiftState s, int x, int y) {
  TItemsControl::DoMouseDown(b, s, x, y);
  if (b != TMouseButton::mbLeft) return;
  if (Style == TComboBoxStyle::csDropDownList || ButtonRect().Contains(x, y)) {
    SetDroppedDown(!DroppedDown());
  } else {
    SyncLine();
    line_.MoveTo(view_.PosAt(line_, Font, TextRect(), x, 0), s & ssShift);
    Invalidate();
  }
}

void TCustomComboBox::DoExit() {
  SetDroppedDown(false);
  TItemsControl::DoExit();
}

void TCustomComboBox::Paint(gdi::TCanvas& canvas) {
  gdi::Bitmap& bmp = canvas.Target();
  SyncLine();
  const gdi::TRect inner = DrawEdge(bmp, ClientRect(), TEdge::Sunken);
  bmp.FillRect(inner, IsEnabled() ? Color : clBtnFace);
  const gdi::TRect button = ButtonRect();
  DrawButtonFace(bmp, button, DroppedDown(), false);
  DrawArrow(bmp, button, TArrow::Down, IsEnabled() ? clBtnText : clGrayText);
  const bool focused = Focused();
  if (Style == TComboBoxStyle::csDropDown) {
    view_.Paint(bmp, TextRect(), line_, Font, IsEnabled(), focused, 0);
    return;
  }
  // From here on the fixed list is drawn. Its whole field is highlighted while focused, but not
  // while the list is open.
  const gdi::TRect field = gdi::Rect(inner.Left + 1, inner.Top + 1, button.Left - 1, inner.Bottom - 1);
  gdi::TFont f = Font;
  if (focused && !DroppedDown()) {
    bmp.FillRect(field, clHighlight);
    f.Color = clHighlightText;
  }
  DrawTextIn(bmp, gdi::Rect(field.Left + 2, field.Top, field.Right, field.Bottom), Text, f,
             {THAlign::Left, TVAlign::Center, false}, IsEnabled());
  if (focused && !DroppedDown()) DrawFocusRect(bmp, field);
}

}  // namespace vcl
