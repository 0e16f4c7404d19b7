// A language file and a skin from arbitrary file bytes, read as the program
// reads them: the translator over a form with one component of each kind it
// knows, the built-in texts, and the skin's timeline colours.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/Globals.h"
#include "core/UTranslator.h"
#include "core/uLangConst.h"
#include "platform/rtl/IniFile.h"
#include "platform/vcl/controls/CheckLst.h"
#include "platform/vcl/controls/ComCtrls.h"
#include "platform/vcl/controls/Menus.h"
#include "platform/vcl/controls/StdCtrls.h"
#include "platform/vcl/controls/VirtualTrees.h"
#include "platform/vcl/forms/Forms.h"

namespace {
vcl::TForm& Form() {
  static vcl::TForm* form = [] {
    auto* f = new vcl::TForm(nullptr);
    f->SetName("frmMain");
    auto add = [&](auto* c, const char* name) {
      c->SetName(name);
      return c;
    };
    add(f->Create<vcl::TLabel>(), "lblName")->Caption = "Name:";
    add(f->Create<vcl::TButton>(), "btnOk")->Caption = "OK";
    add(f->Create<vcl::TMenuItem>(), "N1")->Caption = "-";
    add(f->Create<vcl::TComboBox>(), "cbMode")->SetItemsCommaText("Fast,Slow");
    add(f->Create<vcl::TListView>(), "lvEvents")->Columns = {{"Day", 40}, {"Time", 40}};
    add(f->Create<vcl::TCheckListBox>(), "clbTypes")->SetItemsCommaText("TV,Radio");
    add(f->Create<vcl::TVirtualStringTree>(), "vstChannels")->Header.Columns = {{"Nr", 20}, {"Channel", 90}};
    return f;
  }();
  return *form;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rtl::TMemIniFile doc;
  doc.SetFileBytes(std::string_view(reinterpret_cast<const char*>(data), size));
  core::TTranslator translator;
  translator.TranslateComponent(Form(), doc);
  core::ReadBuiltInTexts(doc);
  core::LoadTimelineColors(doc);
  core::ResetBuiltInTexts();
  return 0;
}
