// The skin menu text parser over any bytes: the first byte picks the section,
// the rest is the menu text, built against a main window with a few actions
// and sub-menus.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ui/skin/USkinMenu.h"

namespace {

class FuzzMenuHost : public ui::ISkinMenuHost {
public:
  vcl::TComponent form;
  vcl::TActionList actions{&form};
  vcl::TMenuItem sub{&form};

  FuzzMenuHost() {
    actions.Add("actPlay")->SetCaption("Play");
    actions.Add("actMute")->SetCaption("Mute");
    sub.Caption = "Sub";
    sub.AddNew("None");
    sub.AddNew("-");
    sub.AddNew("One")->AddNew("Deeper");
  }
  vcl::TMenuItem* SkinSubMenu(ui::TSkinSubMenu menu, bool) override {
    return menu == ui::TSkinSubMenu::Aspect ? nullptr : &sub;
  }
  vcl::TActionList* SkinActions() override { return &actions; }
};

size_t CountEntries(const vcl::TMenuItem& item) {
  size_t n = item.Count();
  for (int i = 0; i < item.Count(); ++i) {
    item.Items(i)->AccessKey();
    n += CountEntries(*item.Items(i));
  }
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 16384) return 0;  // deep trees from long inputs only slow the search
  const int n = data[0] % 4;
  rtl::TStringList text;
  text.SetText(std::string(reinterpret_cast<const char*>(data + 1), size - 1));
  rtl::TStringList section;
  ui::ExtractMenuSection(n, text, section);
  FuzzMenuHost host;
  vcl::TPopupMenu popup(&host.form);
  ui::BuildPopupFromLines(section, popup, host);
  ui::BuildPopupFromLines(text, popup, host);  // every line, sections or not
  CountEntries(*popup.Items());
  return 0;
}
