/*
 * Moves display texts between live VCL components and an INI document, in both directions.
 * TranslateForm handles one form on the file LanguageFileName picks, TranslateAll handles the
 * application's components on a given file. Both try TranslateComponent first and fall back on
 * WriteComponentTexts when it returns false, so reader and writer must agree on sections, keys and
 * list formats. Edits stay in the document until UpdateFile, and exceptions end in the outer
 * functions.
 */
#include "core/UTranslator.h"

#include <algorithm>

#include "core/SysFuncs.h"
#include "core/UConfigDir.h"
#include "core/USettings.h"
#include "platform/rtl/Strings.h"
#include "platform/vcl/controls/CheckLst.h"
#include "platform/vcl/controls/ComCtrls.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/controls/StdCtrls.h"
#include "platform/vcl/controls/VirtualTrees.h"

namespace core {

namespace {

bool IsForm(const vcl::TComponent& c) { return dynamic_cast<const vcl::TCustomForm*>(&c) != nullptr; }
bool IsFrame(const vcl::TComponent& c) { return dynamic_cast<const vcl::TFrame*>(&c) != nullptr; }

// Comma text quotes items where needed, so a column text holding a comma survives the trip back
// through rtl::ParseCommaText.
std::string ColumnTexts(const vcl::TBaseVirtualTree& tree) {
  std::vector<std::string> texts;
  for (const auto& col : tree.Header.Columns) texts.push_back(col.Text);
  return rtl::ToCommaText(texts);
}

// A plain join with a comma after each caption: "Day" and "Time" give "Day,Time,".
// TranslateComponent cuts it at the commas again. A view without columns gives "", which the
// writer skips.
std::string ColumnCaptions(const vcl::TCustomListView& view) {
  std::string s;
  for (const auto& col : view.Columns) s += col.Caption + ",";
  return s;
}

}  // namespace

TTranslator::TTranslator() : PropNames{"Text", "Caption", "Hint"} {}

void TTranslator::GetComponentTexts(const vcl::TComponent& component, std::vector<std::string>& list) const {
  if (Skipped(component)) return;
  for (const std::string& prop : component.StringPropertyNames()) {
    if (std::find(PropNames.begin(), PropNames.end(), prop) == PropNames.end()) continue;
    // A property without a readable value still yields a line, "Hint=" for example; the callers
    // drop empty values.
    list.push_back(prop + "=" + component.GetStringProperty(prop).value_or(""));
  }
}

bool TTranslator::TranslateComponent(vcl::TComponent& f, const rtl::TMemIniFile& doc) const {
  if ((!IsForm(f) && !IsFrame(f)) || !doc.SectionExists(f.Name())) return false;
  const std::string& s = f.Name();
  // The present caption is the default, so a section without a Caption key leaves it as it is. A
  // frame fails the cast and has no caption here.
  if (auto* form = dynamic_cast<vcl::TCustomForm*>(&f)) form->Caption = doc.ReadString(s, "Caption", form->Caption);
  for (int i = 0; i < f.ComponentCount(); ++i) {
    vcl::TComponent& c = *f.Components(i);
    if (Skipped(c)) continue;
    try {
      // List-like controls are stored as one comma list under their bare name, other components as
      // one key per property. These branches go first, so the Hint or Text of a combo box is not
      // translated.
      if (auto* combo = dynamic_cast<vcl::TCustomComboBox*>(&c)) {
        const std::string v = doc.ReadString(s, c.Name(), "");
        if (!v.empty()) {
          // Replacing the items can drop the selection, so the index is kept and set again
          // afterwards.
          const int index = combo->ItemIndex();
          combo->SetItemsCommaText(v);
          combo->SetItemIndex(index);
        }
      } else if (auto* view = dynamic_cast<vcl::TCustomListView*>(&c)) {
        std::string v = doc.ReadString(s, c.Name(), "");
        if (!v.empty()) {
          for (auto& col : view->Columns) {
            // Names go to columns by position, and an empty token keeps the column's caption.
            const std::string token = CutToken(v, ',');
            if (!token.empty()) col.Caption = token;
          }
        }
      } else if (auto* tree = dynamic_cast<vcl::TBaseVirtualTree*>(&c)) {
        const std::vector<std::string> texts = rtl::ParseCommaText(doc.ReadString(s, c.Name(), ColumnTexts(*tree)));
        // Both bounds are needed, since the file may list more or fewer names than the tree has
        // columns; the surplus on either side is ignored.
        for (size_t k = 0; k < texts.size() && k < tree->Header.Columns.size(); ++k) tree->Header.Columns[k].Text = texts[k];
      } else if (auto* check = dynamic_cast<vcl::TCheckListBox*>(&c)) {
        const std::string v = doc.ReadString(s, c.Name(), "");
        if (!v.empty()) check->SetItemsCommaText(v);
      } else {
        for (const std::string& prop : c.StringPropertyNames()) {
          if (std::find(PropNames.begin(), PropNames.end(), prop) == PropNames.end()) continue;
          const std::string current = c.GetStringProperty(prop).value_or("");
          // The key looks like "btnOk.Caption". With the current value as default, a missing key
          // sets the same text again.
          c.SetStringProperty(prop, doc.ReadString(s, c.Name() + "." + prop, current));
        }
      }
    } catch (...) {
      // One component's failure leaves the others to be translated.
    }
  }
  return true;
}

void TTranslator::WriteComponentTexts(const vcl::TComponent& f, rtl::TMemIniFile& doc) const {
  const std::string& s = f.Name();
  if (auto* form = dynamic_cast<const vcl::TCustomForm*>(&f); form && !form->Caption.empty())
    doc.WriteString(s, "Caption", form->Caption);
  for (int i = 0; i < f.ComponentCount(); ++i) {
    const vcl::TComponent& c = *f.Components(i);
    if (Skipped(c)) continue;
    if (auto* combo = dynamic_cast<const vcl::TCustomComboBox*>(&c)) {
      const std::string v = combo->Items().CommaText();
      if (!v.empty()) doc.WriteString(s, c.Name(), v);
    } else if (auto* view = dynamic_cast<const vcl::TCustomListView*>(&c)) {
      const std::string v = ColumnCaptions(*view);
      if (!v.empty()) doc.WriteString(s, c.Name(), v);
    } else if (auto* tree = dynamic_cast<const vcl::TBaseVirtualTree*>(&c)) {
      if (!tree->Header.Columns.empty()) doc.WriteString(s, c.Name(), ColumnTexts(*tree));
    } else if (auto* check = dynamic_cast<const vcl::TCheckListBox*>(&c)) {
      const std::string v = check->Items().CommaText();
      if (!v.empty()) doc.WriteString(s, c.Name(), v);
    } else {
      std::vector<std::string> lines;
      GetComponentTexts(c, lines);
      for (const std::string& line : lines) {
        // Only the first '=' separates, so "Caption=a=b" gives the property Caption and the value
        // "a=b".
        const size_t eq = line.find('=');
        const std::string prop = line.substr(0, eq), value = line.substr(eq + 1);
        // An unnamed component would produce a key such as ".Caption", which others without a name
        // would share.
        if (value == "-" || value.empty() || c.Name().empty()) continue;  // menu separators, blanks
        doc.WriteString(s, c.Name() + "." + prop, value);
      }
    }
  }
}

void TTranslator::TranslateAll(const std::string& fileName) {
  try {
    rtl::TMemIniFile doc(fileName);
    // The value stays in the object, so a later WriteTemplate passes it on; a file without the key
    // keeps the previous one.
    Charset = doc.ReadInteger("Font", "Charset", Charset);
    vcl::TComponent& app = vcl::Application();
    for (int i = 0; i < app.ComponentCount(); ++i) {
      vcl::TComponent& c = *app.Components(i);
      auto* form = dynamic_cast<vcl::TCustomForm*>(&c);
      // This caption from [Data] is applied first; a Caption key in the form's own section then
      // overrides it in TranslateComponent.
      if (form && form->Tag == 0) form->Caption = doc.ReadString("Data", c.Name(), form->Caption);
      // Tag -1 keeps a form or frame out of both steps below: its section is neither applied nor
      // written.
      if ((form || IsFrame(c)) && c.Tag == -1) continue;
      if (!TranslateComponent(c, doc)) WriteComponentTexts(c, doc);
    }
    // Saved once after the loop, so an exception on the way skips this and the added sections
    // don't reach the file.
    doc.UpdateFile();
  } catch (...) {
  }
}

// Uses one [Data] section with keys like "frmMain.btnOk.Caption", unlike the section per form of
// WriteComponentTexts. Every child goes through GetComponentTexts, so combo items and column
// titles are not included.
void TTranslator::WriteTemplate(const std::string& fileName) const {
  try {
    rtl::TMemIniFile doc(fileName);
    doc.WriteInteger("Font", "Charset", Charset);
    const vcl::TComponent& app = vcl::Application();
    for (int i = 0; i < app.ComponentCount(); ++i) {
      const vcl::TComponent& c = *app.Components(i);
      auto* form = dynamic_cast<const vcl::TCustomForm*>(&c);
      if (form && form->Tag == 0 && !form->Caption.empty()) doc.WriteString("Data", c.Name(), form->Caption);
      for (int k = 0; k < c.ComponentCount(); ++k) {
        const vcl::TComponent& child = *c.Components(k);
        std::vector<std::string> lines;
        GetComponentTexts(child, lines);
        for (const std::string& line : lines) {
          const size_t eq = line.find('=');
          const std::string prop = line.substr(0, eq), value = line.substr(eq + 1);
          if (value == "-" || value.empty() || child.Name().empty()) continue;
          doc.WriteString("Data", c.Name() + "." + child.Name() + "." + prop, value);
        }
      }
    }
    doc.UpdateFile();
  } catch (...) {
  }
}

std::string LanguageFileName() {
  std::string language = GetSettings().ReadString("General", "Language", "English");
  bool safe = !language.empty() && language != "." && language.find("..") == std::string::npos;
  // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative, fall below
  // 32 and rule out names with accented letters.
  for (char ch : language)
    if (ch == '/' || ch == '\\' || uint8_t(ch) < 32) safe = false;
  if (!safe) language = "English";
  return GetProgramFolder() + "Language/" + language + ".lng";
}

void TranslateForm(vcl::TComponent& f) {
  try {
    TTranslator t;
    // Off by default in TTranslator, so TranslateAll on a fresh object also touches components
    // tagged 1 to 99, while this path neither translates nor writes them.
    t.SkipTagged = true;
    rtl::TMemIniFile doc(LanguageFileName());
    // The file is rewritten only when the section had to be added; a successful translation leaves
    // it untouched.
    if (!t.TranslateComponent(f, doc)) {
      t.WriteComponentTexts(f, doc);
      doc.UpdateFile();
    }
  } catch (...) {
  }
}

}  // namespace core
