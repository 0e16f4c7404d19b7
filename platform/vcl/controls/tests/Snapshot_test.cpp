// One picture per control, compared pixel for pixel with the reference PNG in
// tests/data. Text is drawn with the box test font, so the pictures do not
// depend on the fonts installed. ORVANTA_UPDATE_SNAPSHOTS=1 rewrites the
// references (look at them before committing).
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "platform/gdi/Picture.h"
#include "platform/rtl/Files.h"
#include "platform/vcl/controls/Buttons.h"
#include "platform/vcl/controls/CheckLst.h"
#include "platform/vcl/controls/ComCtrls.h"
#include "platform/vcl/controls/ExtCtrls.h"
#include "platform/vcl/controls/Mask.h"
#include "platform/vcl/controls/StdCtrls.h"
#include "testing/HeadlessFixture.h"

using namespace vcl;

namespace {

// Each table entry describes one control, and a parameterized test renders it on an otherwise
// empty form. The entry's function creates and fills the control, then the test parents it, sizes
// it, shows the form, gives it the focus where it is a tab stop, and reads the framebuffer. The
// entry's name links everything: it selects the reference file and labels the test. In update mode
// the rendered picture is written first and then goes through the same comparison.
struct Snapshot {
  // Must be unique and made of letters, digits and underscores, because it becomes both a file
  // name and part of a GoogleTest name.
  const char* name;
  int width, height;  // of the control, placed at (4, 4)
  // Returns a control that belongs to the form but has no parent yet; the test attaches it and
  // sets its bounds afterwards.
  std::function<TControl*(TForm& form)> make;
};

template <class T>
T* Make(TForm& form) {
  return form.Create<T>();
}

// A new entry fails until its reference picture exists, so it needs one run in update mode.
const Snapshot kSnapshots[] = {
    {"label", 60, 12, [](TForm& f) { auto* c = Make<TLabel>(f); c->Caption = "&Sat:"; return c; }},
    {"button_default", 60, 22, [](TForm& f) { auto* c = Make<TButton>(f); c->Caption = "&Scan"; c->Default = true; return c; }},
    {"button_disabled", 60, 22, [](TForm& f) { auto* c = Make<TButton>(f); c->Caption = "Stop"; c->Enabled = false; return c; }},
    {"checkbox", 70, 16, [](TForm& f) { auto* c = Make<TCheckBox>(f); c->Caption = "FTA"; c->Checked = true; return c; }},
    {"radio", 70, 16, [](TForm& f) { auto* c = Make<TRadioButton>(f); c->Caption = "Freq"; c->Checked = true; return c; }},
    {"groupbox", 70, 40, [](TForm& f) { auto* c = Make<TGroupBox>(f); c->Caption = "LNB"; return c; }},
    {"panel", 70, 24, [](TForm& f) { auto* c = Make<TPanel>(f); c->Caption = "PAT"; c->BevelInner = TPanelBevel::bvLowered; return c; }},
    {"bevel", 40, 20, [](TForm& f) { return Make<TBevel>(f); }},
    {"edit_focused", 80, 20, [](TForm& f) { auto* c = Make<TEdit>(f); c->Text = "10714"; c->AutoSelect = false; return c; }},
    {"progressbar", 80, 14, [](TForm& f) { auto* c = Make<TProgressBar>(f); c->Position = 40; return c; }},
    {"listbox", 70, 48, [](TForm& f) {
       auto* c = Make<TListBox>(f);
       c->SetItemsCommaText("Astra,Hotbird,Thor,Eutelsat,Turksat");
       c->SetItemIndex(1);
       return c;
     }},
    {"image", 20, 20, [](TForm& f) {
       auto* c = Make<TImage>(f);
       // Only two opposite corners get a colour. Stretched to 20 by 20, each source pixel covers
       // 10 by 10, so a flipped or unscaled picture would show.
       gdi::Bitmap pic(2, 2);
       pic.SetColor(0, 0, gdi::clRed);
       pic.SetColor(1, 1, gdi::clBlue);
       c->Picture = pic;
       c->Stretch = true;
       return c;
     }},
    {"combobox", 80, 20, [](TForm& f) {
       auto* c = Make<TComboBox>(f);
       c->Style = TComboBoxStyle::csDropDownList;
       c->SetItemsCommaText("Cable,Satellite");
       c->SetItemIndex(1);
       return c;
     }},
    {"updown", 16, 20, [](TForm& f) { return Make<TUpDown>(f); }},
    {"richedit", 90, 40, [](TForm& f) {
       auto* c = Make<TRichEdit>(f);
       c->ReadOnly = true;
       c->SetText("see www.a.b now");
       return c;
     }},
    {"listview", 120, 50, [](TForm& f) {
       auto* c = Make<TListView>(f);
       c->Checkboxes = true;
       c->RowSelect = true;
       c->Columns = {{"Name", 60}, {"Date", 50}};
       auto* a = c->AddItem();
       a->Caption = "Skin";
       a->SubItems = {"2026"};
       a->SetChecked(true);
       c->AddItem()->Caption = "Logo";
       // Selects the second row, so the checked first row and the highlighted row are drawn
       // separately.
       c->SetItemIndex(1);
       return c;
     }},
    {"trackbar_vertical", 30, 80, [](TForm& f) {
       auto* c = Make<TTrackBar>(f);
       c->Orientation = TTrackBarOrientation::trVertical;
       // The range is set before the position because SetPosition clamps to the current range.
       c->SetRange(0, 8);
       c->Frequency = 2;
       c->SetPosition(6);
       return c;
     }},
    {"pagecontrol", 110, 50, [](TForm& f) {
       auto* c = Make<TPageControl>(f);
       c->AddPage("Tuner");
       c->AddPage("Hidden")->SetTabVisible(false);
       // The new page is created first and then made active. The hidden page between the two
       // should leave no gap in the tab row.
       c->SetActivePage(c->AddPage("EPG"));
       return c;
     }},
    {"maskedit", 60, 21, [](TForm& f) {
       auto* c = Make<TMaskEdit>(f);
       // The test focuses edits that are tab stops; with AutoSelect off, the text is not drawn as
       // selected.
       c->AutoSelect = false;
       // The mask has to come before the value, which is fitted to it.
       c->SetEditMask("!90:00;1;_");
       c->SetMaskedText("1");
       return c;
     }},
    {"datepicker", 90, 21, [](TForm& f) {
       auto* c = Make<TDateTimePicker>(f);
       c->SetDate(rtl::EncodeDate(2026, 12, 17));
       return c;
     }},
    {"speedbutton_down", 30, 22, [](TForm& f) {
       auto* c = Make<TSpeedButton>(f);
       c->Caption = "A";
       // Set before SetDown, since a VCL speed button holds its down state only as a member of a
       // group.
       c->GroupIndex = 1;
       c->SetDown(true);
       return c;
     }},
    {"checklistbox", 80, 40, [](TForm& f) {
       auto* c = Make<TCheckListBox>(f);
       c->SetItemsCommaText("Astra,Hotbird");
       c->SetChecked(1, true);
       return c;
     }},
};

// Used for both writing and reading, so an update run compares against the very file it has just
// written.
std::string Reference(const std::string& name) { return std::string(VCL_TEST_DATA) + "/" + name + ".png"; }

}  // namespace

class Snapshots : public HeadlessForms, public ::testing::WithParamInterface<Snapshot> {};

TEST_P(Snapshots, MatchTheReference) {
  const Snapshot& s = GetParam();
  TForm form(nullptr);
  form.SetFont({gdi::TestFontName, 8, 0, gdi::DEFAULT_CHARSET, clBtnText});
  // Leaves 4 pixels of form around the control on each side: the 60 by 12 label gives a picture of
  // 68 by 20.
  form.SetBounds(0, 0, s.width + 8, s.height + 8);
  TControl* c = s.make(form);
  c->SetParent(&form);
  // Set after the entry's function has run, so the size from the table replaces whatever size the
  // control started with.
  c->SetBounds(4, 4, s.width, s.height);
  form.Show();
  // Labels, bevels and other graphic controls are not TWinControls and cannot take the focus,
  // hence the cast. This runs after Show so that the focused look is in the picture.
  if (auto* w = dynamic_cast<TWinControl*>(c); w && w->TabStop) w->SetFocus();
  const gdi::Bitmap& fb = form.Framebuffer();
  const std::string path = Reference(s.name);
  // Only the presence of the variable counts, so even a value of 0 rewrites the references.
  if (std::getenv("ORVANTA_UPDATE_SNAPSHOTS")) {
    const auto png = gdi::EncodePng(fb);
    ASSERT_TRUE(rtl::WriteFileBytes(path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size())));
  }
  gdi::Bitmap expected;
  std::string error;
  ASSERT_TRUE(gdi::LoadPictureFromFile(path, gdi::PictureFormat::Png, expected, &error))
      << path << ": " << error << " (ORVANTA_UPDATE_SNAPSHOTS=1 writes it)";
  // Both sizes must match before the loop, which reads the two bitmaps at the same coordinates.
  ASSERT_EQ(expected.Width(), fb.Width());
  ASSERT_EQ(expected.Height(), fb.Height());
  // The counter rises only for pixels that differ, and the position is stored while it was still
  // 0. Scanning goes row by row, so the reported pixel is the leftmost one in the topmost
  // differing row.
  int differ = 0, firstX = -1, firstY = -1;
  for (int y = 0; y < fb.Height(); ++y)
    for (int x = 0; x < fb.Width(); ++x)
      if (fb.GetColor(x, y) != expected.GetColor(x, y) && differ++ == 0) firstX = x, firstY = y;
  EXPECT_EQ(differ, 0) << s.name << ": first difference at (" << firstX << ", " << firstY << ")";
}

// Names each test after its entry and not its index, so a single control can be picked with a
// filter such as EachControl/Snapshots.MatchTheReference/label.
INSTANTIATE_TEST_SUITE_P(EachControl, Snapshots, ::testing::ValuesIn(kSnapshots),
                         [](const auto& info) { return std::string(info.param.name); });
