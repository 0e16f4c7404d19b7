/*
 * Runs the translator over real form objects and compares both the changed captions and the
 * language files. The chosen language comes from the settings and selects a .lng file in the
 * Language folder; a form without a section there has its own texts written out, while a form with
 * one is translated from it. Further tests cover all forms of the application at once, the
 * template file, the indexed built-in text tables and the comma text used for item lists.
 */
#include "core/UTranslator.h"

#include <unistd.h>

#include "ConfigFixture.h"
#include "core/USettings.h"
#include "core/uLangConst.h"
#include "platform/rtl/Files.h"
#include "platform/vcl/controls/CheckLst.h"
#include "platform/vcl/controls/ComCtrls.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/controls/Menus.h"
#include "platform/vcl/controls/StdCtrls.h"
#include "platform/vcl/controls/VirtualTrees.h"

using namespace core;

namespace {

// A form with one component of each kind the translator knows.
struct TestForm {
  // With an owner the form is registered with it, which TranslateAll needs to find the form;
  // without one it stands alone.
  explicit TestForm(vcl::TComponent* owner = nullptr, const char* name = "frmTest") {
    form = owner ? owner->Create<vcl::TForm>() : new vcl::TForm(nullptr);
    form->SetName(name);
    form->Caption = "Test window";
    label = Make<vcl::TLabel>("lblName");
    label->Caption = "Name:";
    label->Hint = "The name";
    tagged = Make<vcl::TLabel>("lblTagged");
    tagged->Caption = "Tagged";
    // Tag 5 keeps this label out of translation, whereas Tag 100 on the button below does not.
    tagged->Tag = 5;
    big = Make<vcl::TButton>("btnBig");
    big->Caption = "Big";
    big->Tag = 100;
    separator = Make<vcl::TMenuItem>("N1");
    // The dash is how a menu marks a separator line, so there is no text to translate.
    separator->Caption = "-";
    combo = Make<vcl::TComboBox>("cbMode");
    combo->SetItemsCommaText("Fast,Slow,\"Very slow\"");
    // A selection other than the first shows whether replacing the items keeps it.
    combo->SetItemIndex(1);
    view = Make<vcl::TListView>("lvEvents");
    view->Columns = {{"Day", 40}, {"Time", 40}, {"Title", 100}};
    check = Make<vcl::TCheckListBox>("clbTypes");
    check->SetItemsCommaText("TV,Radio");
    tree = Make<vcl::TVirtualStringTree>("vstChannels");
    tree->Header.Columns = {{"Nr", 20}, {"Channel", 90}};
    // Without a name there is no key to file the text under, so "unnamed" must not turn up in the
    // expected files.
    Make<vcl::TLabel>("")->Caption = "unnamed";
  }
  ~TestForm() { delete form; }  // leaves its owner's list too
  template <class T>
  T* Make(const char* name) {
    T* c = form->Create<T>();
    c->SetName(name);
    return c;
  }
  // The form owns all the components below; these pointers are valid only while it lives.
  vcl::TForm* form;
  vcl::TLabel* label, *tagged;
  vcl::TButton* big;
  vcl::TMenuItem* separator;
  vcl::TComboBox* combo;
  vcl::TListView* view;
  vcl::TCheckListBox* check;
  vcl::TVirtualStringTree* tree;
};

class Translator : public ConfigFixture {
protected:
  Translator() {
    // Writing a placeholder creates the Language folder, without which no language file would be
    // written.
    dir_.write("install/prog/Language/.keep", "");
    Start();
  }
  ~Translator() override { FreeSettings(); }
  std::string Lng(const std::string& name) { return dir_.read("install/prog/Language/" + name + ".lng"); }
  void SetLanguage(const std::string& name) { GetSettings().WriteString("General", "Language", name); }
};

}  // namespace

TEST_F(Translator, MissingFileIsCreatedWithTheFormsTexts) {
  SetLanguage("Deutsch");
  TestForm t;
  TranslateForm(*t.form);
  // The column list of the list view ends in a comma, the one of the tree does not; both forms are
  // part of the file format checked here. The unnamed label has no line.
  EXPECT_EQ(Lng("Deutsch"),
            "[frmTest]\r\n"
            "Caption=Test window\r\n"
            "lblName.Hint=The name\r\n"
            "lblName.Caption=Name:\r\n"
            "btnBig.Caption=Big\r\n"         // Tag 100 is translated; Tag 5 and "-" are not written
            "cbMode=Fast,Slow,\"Very slow\"\r\n"
            "lvEvents=Day,Time,Title,\r\n"
            "clbTypes=TV,Radio\r\n"
            "vstChannels=Nr,Channel\r\n"
            "\r\n");
  EXPECT_EQ(t.form->Caption, "Test window");
}

TEST_F(Translator, ExistingSectionTranslatesAndIsNeverExtended) {
  SetLanguage("Deutsch");
  const std::string file =
      "[frmTest]\r\nCaption=Testfenster\r\nlblName.Caption=Name:\r\nlblTagged.Caption=Markiert\r\n"
      "btnBig.Caption=Gross\r\ncbMode=Schnell,Langsam,\"Sehr langsam\"\r\nlvEvents=Tag,,\r\n"
      "clbTypes=Fernsehen,Radio\r\nvstChannels=Nr.\r\n\r\n";
  dir_.write("install/prog/Language/Deutsch.lng", file);
  TestForm t;
  TranslateForm(*t.form);
  EXPECT_EQ(t.form->Caption, "Testfenster");
  EXPECT_EQ(t.label->Caption, "Name:");
  EXPECT_EQ(t.label->Hint, "The name");  // key missing: kept, and not added
  // The file does offer "Markiert" for this label, but Tag 5 rules it out.
  EXPECT_EQ(t.tagged->Caption, "Tagged");
  EXPECT_EQ(t.big->Caption, "Gross");
  EXPECT_EQ(t.combo->Items()[2], "Sehr langsam");
  // The items were replaced by the translated ones and the selected index survived.
  EXPECT_EQ(t.combo->ItemIndex(), 1);
  EXPECT_EQ(t.view->Columns[0].Caption, "Tag");
  EXPECT_EQ(t.view->Columns[1].Caption, "Time");   // empty token
  EXPECT_EQ(t.view->Columns[2].Caption, "Title");  // no token left
  EXPECT_EQ(t.check->Items()[0], "Fernsehen");
  EXPECT_EQ(t.tree->Header.Columns[0].Text, "Nr.");
  EXPECT_EQ(t.tree->Header.Columns[1].Text, "Channel");
  // Byte for byte the same, so the missing hint and the short column lists were not filled in.
  EXPECT_EQ(Lng("Deutsch"), file);
}

TEST_F(Translator, LanguageNameCannotLeaveTheLanguageFolder) {
  // Separators of either kind, a bare parent folder and an empty name all fall back to English.
  for (const char* bad : {"../../evil", "sub/evil", "..\\evil", "..", ""}) {
    SetLanguage(bad);
    EXPECT_EQ(LanguageFileName(), Prog() + "Language/English.lng") << bad;
  }
  SetLanguage("../../evil");
  TestForm t;
  TranslateForm(*t.form);
  // These are the two places the name could reach: two folders up from the program folder, or two
  // up from the Language folder.
  EXPECT_FALSE(rtl::FileExists(dir_.file("evil.lng")));
  EXPECT_FALSE(rtl::FileExists(dir_.file("install/evil.lng")));
  EXPECT_NE(Lng("English").find("[frmTest]"), std::string::npos);
  // The literal is split because the "a" of "ais" is a hex digit and would otherwise be taken into
  // the \xA7 escape.
  SetLanguage("Fran\xC3\xA7" "ais");
  EXPECT_EQ(LanguageFileName(), Prog() + "Language/Fran\xC3\xA7" "ais.lng");
}

TEST_F(Translator, MissingLanguageFolderWritesNothing) {
  // rmdir removes only empty folders, so the placeholder has to go first.
  ASSERT_TRUE(rtl::DeleteFile(Prog() + "Language/.keep"));
  ASSERT_EQ(rmdir((Prog() + "Language").c_str()), 0);
  TestForm t;
  TranslateForm(*t.form);
  EXPECT_FALSE(rtl::DirectoryExists(Prog() + "Language"));
  EXPECT_EQ(t.form->Caption, "Test window");
}

TEST_F(Translator, TranslateAllAndTemplate) {
  // Application must own both forms, since TranslateAll is given only a path and no form.
  TestForm main(&vcl::Application(), "frmMain");
  TestForm hidden(&vcl::Application(), "frmHidden");
  hidden.form->Tag = -1;
  const std::string path = Prog() + "Language/Test.lng";
  // A form's caption comes from [Data] under the form's name, its component texts from the section
  // named after the form.
  dir_.write("install/prog/Language/Test.lng",
             "[Font]\r\nCharset=238\r\n[Data]\r\nfrmMain=Hauptfenster\r\nfrmHidden=Versteckt\r\n"
             "[frmMain]\r\nlblName.Caption=Name?\r\n\r\n");
  TTranslator t;
  t.SkipTagged = true;
  t.TranslateAll(path);
  EXPECT_EQ(t.Charset, 238);
  EXPECT_EQ(main.form->Caption, "Hauptfenster");
  EXPECT_EQ(main.label->Caption, "Name?");
  EXPECT_EQ(hidden.form->Caption, "Test window");  // Tag -1: neither captioned nor translated
  rtl::TMemIniFile after(path);
  // The hidden form had no section, and being skipped it did not get one either.
  EXPECT_FALSE(after.SectionExists("frmHidden"));
  // The section for frmMain exists with a single key, and existing sections are not completed.
  EXPECT_FALSE(after.ValueExists("frmMain", "lblName.Hint"));

  const std::string tpl = Prog() + "Language/Template.lng";
  t.WriteTemplate(tpl);
  // The template puts everything under [Data], with component keys spelled
  // form.component.property, unlike the one section per form in a language file.
  rtl::TMemIniFile doc(tpl);
  EXPECT_EQ(doc.ReadInteger("Font", "Charset", 0), 238);
  EXPECT_EQ(doc.ReadString("Data", "frmMain", ""), "Hauptfenster");
  EXPECT_FALSE(doc.ValueExists("Data", "frmHidden"));  // only forms with Tag 0
  // The template takes the texts as they are now, so it contains the translated caption.
  EXPECT_EQ(doc.ReadString("Data", "frmMain.lblName.Caption", ""), "Name?");
  // The components of the hidden form are written even though its own caption is not.
  EXPECT_EQ(doc.ReadString("Data", "frmHidden.lblName.Hint", ""), "The name");
  EXPECT_FALSE(doc.ValueExists("Data", "frmMain.N1.Caption"));
  EXPECT_FALSE(doc.ValueExists("Data", "frmMain.lblTagged.Caption"));
  EXPECT_FALSE(doc.ValueExists("Data", "frmMain.clbTypes.Hint"));  // empty values skipped
  EXPECT_EQ(doc.ReadString("Data", "frmMain.cbMode.Text", ""), "Slow");  // a combo box's text follows its item
}

TEST_F(Translator, BuiltInTextTables) {
  EXPECT_EQ(DefaultDialogTexts()[16], "All capable DVB Adapters are busy.|No free Device has been found!");
  EXPECT_EQ(DefaultMenuTexts()[9], "Scanner");
  EXPECT_EQ(DefaultLvEventsTexts()[4], "Title");
  rtl::TMemIniFile doc;
  // Keys are positions in the table. Entries the file leaves out keep their built-in text, as
  // index 1 of the menus shows below.
  doc.SetText("[Menus]\r\n0=Dateien\r\n[Dialog]\r\n43=x\r\n[lvEvents]\r\n4=Titel\r\n");
  ReadBuiltInTexts(doc);
  EXPECT_EQ(MenuTexts()[0], "Dateien");
  EXPECT_EQ(MenuTexts()[1], "Channel");
  EXPECT_EQ(DialogTexts()[43], "x");
  EXPECT_EQ(LvEventsTexts()[4], "Titel");
  rtl::TMemIniFile out;
  WriteBuiltInTexts(out);
  // Every entry is written, changed or not: 44 dialog texts make 43, set above, the last valid
  // index.
  EXPECT_EQ(out.ReadSection("Dialog").size(), 44u);
  EXPECT_EQ(out.ReadSection("Menus").size(), 10u);
  EXPECT_EQ(out.ReadString("lvEvents", "4", ""), "Titel");
  // The tables outlive this test, so without the reset later tests would see the changed texts.
  ResetBuiltInTexts();
  EXPECT_EQ(MenuTexts()[0], "Files");
}

TEST_F(Translator, CommaTextOfItemListsRoundTrips) {
  // Items with a blank, a comma or a quote are quoted, and an inner quote is doubled: say "hi"
  // becomes "say ""hi""".
  struct Case { std::vector<std::string> items; std::string text; } cases[] = {
      {{"a", "b"}, "a,b"},
      {{"two words", "x"}, "\"two words\",x"},
      {{"comma,inside"}, "\"comma,inside\""},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
  };
  for (auto& c : cases) {
    vcl::TForm src(nullptr);
    src.SetName("frmItems");
    auto* combo = src.Create<vcl::TComboBox>();
    combo->SetName("cb");
    for (const auto& item : c.items) combo->AddItem(item);
    rtl::TMemIniFile doc;
    TTranslator t;
    t.WriteComponentTexts(src, doc);
    EXPECT_EQ(doc.ReadString("frmItems", "cb", ""), c.text);

    rtl::TMemIniFile file;
    // Passing through text also shows that the quoting survives the line format of the ini file.
    file.SetText(doc.GetText());  // through the file's text form
    vcl::TForm dst(nullptr);
    // Form and combo box repeat the names used in src, because the section and the key are looked
    // up by them.
    dst.SetName("frmItems");
    auto* other = dst.Create<vcl::TComboBox>();
    other->SetName("cb");
    ASSERT_TRUE(t.TranslateComponent(dst, file));
    EXPECT_EQ(other->Items().Items(), c.items) << c.text;
  }
  // When read, unquoted blanks separate items too.
  rtl::TMemIniFile doc;
  // This is why the writer quotes "two words": unquoted, it would come back as two items.
  doc.SetText("[frmItems]\r\ncb=one two,three\r\n");
  vcl::TForm f(nullptr);
  f.SetName("frmItems");
  auto* combo = f.Create<vcl::TComboBox>();
  combo->SetName("cb");
  TTranslator().TranslateComponent(f, doc);
  EXPECT_EQ(combo->Items().Items(), (std::vector<std::string>{"one", "two", "three"}));
}
