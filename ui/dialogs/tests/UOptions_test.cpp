/*
 * Drives the options dialog and checks what it reads from and writes to the settings. Most tests
 * put values in place, open the dialog, change its controls and click a button, then read the
 * settings object back. The first-start test instead frees the settings and compares the text of
 * the file. Settings, log, device list and built-in texts are shared by the whole process, so the
 * fixture's destructor releases them after a test. The filter item readers are checked without a
 * dialog, and the list layout functions on trees of their own.
 */
#include "ui/dialogs/UOptions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "core/SysInfo.h"
#include "core/ULog.h"
#include "core/USettings.h"
#include "core/tests/ConfigFixture.h"
#include "core/uLangConst.h"
#include "core/uNotify.h"
#include "hardware/tuner/UDVBDevice.h"
#include "platform/evr/Evr.h"
#include "platform/media/MediaFilters.h"
#include "platform/rtl/Files.h"
#include "platform/vcl/backends/Headless.h"
#include "platform/vcl/dialogs/Dialogs.h"
#include "platform/vcl/forms/Input.h"
#include "playback/graph/UVxGBMediaTypes.h"
#include "playback/graph/UVxGBSettings.h"
#include "testing/Snapshot.h"
#include "ui/dialogs/tests/OptionsFixture.h"
#include "ui/dialogs/tests/OptionsScene.h"
#include "ui/shell/ULaterForms.h"
#include "ui/shell/UProgram.h"

namespace {

namespace gb = playback::graph;
namespace input = vcl::input;

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again: "a" to "aa" in "aba" gives "aabaa" and stops.
std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  // An empty text is found at any position, so without this return the loop would not end.
  if (from.empty()) return s;
  for (size_t p = s.find(from); p != std::string::npos; p = s.find(from, p + to.size())) s.replace(p, from.size(), to);
  return s;
}

// Counts the language notices sent with data -1. Notices of another kind, code or data go by
// uncounted.
class LanguageCounter : public uNotify::INotifyClient {
public:
  int Count = 0;
  void Notify(uint8_t kind, int32_t code, int32_t data, bool&) override {
    if (kind == uNotify::NotifyKindLanguage && code == uNotify::NotifyLanguageChanged && data == -1) ++Count;
  }
};

class OptionsDialog : public ui::test::OptionsFixture {
protected:
  // The language file has to exist before a dialog is opened, so that its language list can offer
  // "German". Key 10 under [Dialog] becomes entry 10 of core::DialogTexts() once German is in use.
  OptionsDialog() { dir_.write("install/prog/Language/German.lng", "[Dialog]\n10=Aufnahmeordner\n"); }
  // The form goes first, while the backend, the settings and the log still exist. Waiting messages
  // are handled before the dialogs and the backend are taken away.
  ~OptionsDialog() override {
    form.reset();
    // One test points this and the column handler at locals of its own body, so neither may be
    // kept for the next test.
    ui::frmControl = nullptr;
    ui::EventListColumnsHandler() = nullptr;
    win::ProcessMessages();
    vcl::SetDialogs(nullptr);
    vcl::SetBackend(nullptr);
    hardware::FreeDVBDevices();
    core::FreeSettings();
    core::FreeLog();
    core::ResetBuiltInTexts();
  }

  void Open() {
    // The new form is built before reset deletes an old one, so a test that reopens the dialog
    // clears form itself first.
    form.reset(new ui::TfrmOptions(&vcl::Application()));
    form->SetFont({gdi::TestFontName, 8, 0, gdi::DEFAULT_CHARSET, vcl::clBtnText});
  }
  // The file as the program leaves it at its end.
  std::string SavedFile() {
    // Freeing the settings is what brings the file up to date, so it has to come before the read.
    // A reference taken from core::GetSettings() earlier must not be used after this.
    core::FreeSettings();
    std::string text;
    rtl::ReadFileBytes(core::GetConfigFile("dvboptions.ini", false), text);
    return text;
  }
  // A click on a button of the dialog as it shows (OK and Cancel close it).
  void Press(vcl::TButton& button) {
    // The form object survives its closing, so a test can press several buttons in turn on the
    // same controls. Each press shows it again first.
    form->Show();
    input::Click(button);
  }
  std::string OsdLog() {
    // The folder is asked for while the log still exists. Freeing the log before the read makes
    // sure that its lines are in the file.
    const std::string folder = core::GetLog().Folder();
    core::FreeLog();
    std::string text;
    rtl::ReadFileBytes(folder + "osd.log", text);
    return text;
  }
  static int Occurrences(const std::string& text, const std::string& what) {
    int n = 0;
    // Moves on by one character, so overlapping finds count too: "aa" is found twice in "aaa".
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  }

  std::unique_ptr<ui::TfrmOptions> form;
};

TEST_F(OptionsDialog, FirstStartWritesEveryKeyAndASecondStartChangesNothing) {
  Open();
  // The dialog is gone before the file is taken, as at a normal end of the program.
  form.reset();
  const std::string first = SavedFile();
  // The capture folder depends on the machine; the fixture names it.
  const std::string normalised = ReplaceAll(first, core::GetCaptureFolder(), "<capture>");
  const std::string fixture = std::string(UI_DIALOGS_TEST_DATA) + "/options/first_start.ini";
  // With this variable set, the run writes its own result as the new fixture and the comparison
  // below then passes. The placeholder is written, not the machine's folder.
  if (std::getenv("ORVANTA_UPDATE_SNAPSHOTS")) rtl::WriteFileBytes(fixture, normalised);
  std::string expected;
  ASSERT_TRUE(rtl::ReadFileBytes(fixture, expected));
  EXPECT_EQ(normalised, expected);

  // This start reads the file the first one left, so the values shown come from stored keys.
  Open();
  EXPECT_EQ(form->cbLng->Text, "English");
  EXPECT_EQ(form->udBefore->Position(), 0);
  form.reset();
  // Compared with the text before normalising, since the capture folder stays the same within one
  // run.
  EXPECT_EQ(SavedFile(), first);
}

// Cancel must leave the settings as opening the dialog left them, while the controls keep what was
// entered.
TEST_F(OptionsDialog, CancelWritesNothingAndTheNextOKWritesThoseChanges) {
  Open();
  auto& s = core::GetSettings();
  form->cbMouseHide->SetChecked(false);
  form->udMouseCursor->SetPosition(9);
  form->cbSplit->SetChecked(true);
  form->edSplitsize->SetText("700");
  form->udBefore->SetPosition(5);
  form->cbLng->SetItemIndex(form->cbLng->Items().IndexOf("German"));
  // Checking cbSplit is what enables the size edit, even when it is set from code.
  EXPECT_TRUE(form->edSplitsize->Enabled);
  Press(*form->btnCancel);
  EXPECT_TRUE(s.ReadBool("General", "Cursor", false));
  EXPECT_EQ(s.ReadInteger("General", "CTimer", 0), 3);
  EXPECT_EQ(s.ReadString("Recorder", "SplitSize", ""), "0");
  EXPECT_EQ(s.ReadString("General", "Language", ""), "English");
  // The language is switched by OK, so choosing German in the list has not touched the texts yet.
  EXPECT_EQ(core::DialogTexts()[10], "Select Recorder- Directory");

  // Nothing is entered again here: the same form still holds the values from before Cancel, and OK
  // stores those.
  Press(*form->btnOK);
  EXPECT_FALSE(s.ReadBool("General", "Cursor", true));
  EXPECT_EQ(s.ReadInteger("General", "CTimer", 0), 9);
  EXPECT_TRUE(s.ReadBool("Recorder", "SplitFiles", false));
  EXPECT_EQ(s.ReadString("Recorder", "SplitSize", ""), "700");
  EXPECT_EQ(s.ReadInteger("Recorder", "EPGBefore", -1), 5);
  EXPECT_EQ(s.ReadString("General", "Language", ""), "German");
  EXPECT_EQ(core::DialogTexts()[10], "Aufnahmeordner");
}

// Follows one language choice through the places that show texts: the form's captions, the event
// list columns, the skin's hints and the registered clients.
TEST_F(OptionsDialog, EveryOKTranslatesTheFormsTextsColumnsAndSkinHints) {
  dir_.write("install/prog/Language/Test.lng",
             "[frmOptions]\nbtnCancel.Caption=Abbrechen\ncbSplit.Caption=Teilen nach\n"
             "[lvEvents]\n0=Tag\n3=Sendung\n[Dialog]\n17=Abspielen\n");
  ui::TfrmControl control(nullptr);
  ASSERT_TRUE(control.LoadProgramSkin(Prog() + "skin.skin", "controlbar.ini"));
  ui::frmControl = &control;
  // The handler keeps a reference to this local, so columns shows the texts last handed out.
  core::TLvEventsTexts columns{};
  ui::EventListColumnsHandler() = [&](const core::TLvEventsTexts& t) { columns = t; };
  auto counter = std::make_shared<LanguageCounter>();
  // Registered before the dialog opens, because opening it already sends one notice, which the
  // count of 1 below expects.
  uNotify::GetNotifier().Register(counter, uNotify::MaskOf({uNotify::NotifyKindLanguage}));

  Open();
  EXPECT_EQ(counter->Count, 1);
  vcl::TControl* play = nullptr;
  // The hint of skin control 92 comes from entry 17 of the dialog texts: "Play" is built in,
  // "Abspielen" is in the file above.
  ASSERT_EQ(control.FindSkinControl(92, play), com::S_OK);
  EXPECT_EQ(play->Hint, "Play");
  EXPECT_TRUE(control.ShowHint);
  EXPECT_EQ(columns[0], "Day");

  form->cbLng->SetItemIndex(form->cbLng->Items().IndexOf("Test"));
  Press(*form->btnOK);
  EXPECT_EQ(counter->Count, 2);
  EXPECT_EQ(form->btnCancel->Caption, "Abbrechen");
  EXPECT_EQ(form->cbSplit->Caption, "Teilen nach");
  EXPECT_EQ(columns[0], "Tag");
  // The file has no key 1 under [lvEvents], so this column keeps its built-in text while 0 and 3
  // are replaced.
  EXPECT_EQ(columns[1], "Time");
  EXPECT_EQ(columns[3], "Sendung");
  EXPECT_EQ(play->Hint, "Abspielen");

  // Values are no texts: a language file's stale ones never come back.
  dir_.write("install/prog/Language/Test.lng",
             "[frmOptions]\nbtnCancel.Caption=Abbrechen\nedCapturedir.Text=/old/\nedSplitsize.Text=5\n"
             "cbLng=English,German\n[lvEvents]\n0=Tag\n[Dialog]\n17=Abspielen\n");
  // The language file now also names an old folder, a split size of 5 and a list for cbLng. The
  // typed folder, the size "0" and the choice "Test" have to survive the OK that loads it.
  form->edCapturedir->SetText("/new/");
  Press(*form->btnOK);
  EXPECT_EQ(form->edCapturedir->Text, "/new/");
  EXPECT_EQ(form->edSplitsize->Text, "0");
  EXPECT_EQ(form->cbLng->Text, "Test");
  // OK stores the controls, so a second one shows that the translation during the first did not
  // slip a value of the language file into the settings.
  Press(*form->btnOK);
  EXPECT_EQ(core::GetSettings().ReadString("Recorder", "Path", ""), "/new/");
  EXPECT_EQ(core::GetSettings().ReadString("General", "Language", ""), "Test");

  // A damaged file keeps the texts; the clients are still told.
  dir_.write("install/prog/Language/Test.lng", std::string("\xff\xfe\x00[\x01\x02garbage\n=\n[", 15));
  Press(*form->btnOK);
  // One notice from opening the dialog and one from each of the four OKs so far, the last of them
  // with the damaged file.
  EXPECT_EQ(counter->Count, 5);
  EXPECT_EQ(form->btnCancel->Caption, "Abbrechen");
  EXPECT_EQ(columns[0], "Tag");
  EXPECT_EQ(play->Hint, "Abspielen");
  // The notifier outlives this test, so the counter is taken out before its last owner goes.
  uNotify::GetNotifier().Unregister(counter.get());
}

// "Auto" is stored together with the id of the renderer it stands for. At the next opening that id
// is found in the list, so the renderer's own name is shown instead of "Auto".
TEST_F(OptionsDialog, AutoVideoRendererIsStoredAsTheEVRAndShownSoOnReopening) {
  // The expected renderer holds for Vista and later, so the test stops here on an older system.
  ASSERT_TRUE(core::IsVistaOrLater());
  Open();
  EXPECT_EQ(form->CBVideoRenderer->ItemIndex(), 0);  // "Auto" until saved
  EXPECT_EQ(core::GetSettings().ReadString("Preferred", "PreferredVideoRenderer", ""),
            "Auto|" + com::GUIDToString(gb::kEVRRendererID));
  EXPECT_EQ(gb::PreferredVideoRenderer.CLSID, gb::kEVRRendererID);
  form.reset();
  Open();
  ASSERT_GT(form->CBVideoRenderer->ItemIndex(), 0);
  EXPECT_EQ(form->CBVideoRenderer->Text, "Enhanced Video Renderer");
}

// Opening the dialog is enough to replace the unknown language in the settings, with no OK needed.
TEST_F(OptionsDialog, AMissingLanguageKeepsThePreselectionAndSavesIt) {
  core::GetSettings().WriteString("General", "Language", "Klingon");
  Open();
  EXPECT_EQ(form->cbLng->Text, "English");
  EXPECT_EQ(core::GetSettings().ReadString("General", "Language", ""), "English");
}

// A count of 0 is taken as nothing stored: the leftover name "Stale" is not read, and opening
// writes the built-in count back.
TEST_F(OptionsDialog, MediaTypeGroupsOfCountZeroKeepTheBuiltIns) {
  auto& s = core::GetSettings();
  s.WriteInteger("MTG", "Count", 0);
  s.WriteString("MediaTypeGroup1", "Name", "Stale");
  Open();
  const gb::TMTGSettings builtIn = gb::DefaultMediaTypeGroups();
  ASSERT_EQ(gb::MTGSettings.Count, builtIn.Count);
  EXPECT_EQ(gb::MTGSettings.Groups[0].Name, builtIn.Groups[0].Name);
  EXPECT_EQ(s.ReadInteger("MTG", "Count", 0), builtIn.Count);
}

// Both readers need a bar and agree on a valid id. When the id is bad or empty, the dialog's
// reader keeps the name with a null id, while the graph builder's gives back an empty item.
TEST(OptionsFilterItems, TheDialogsReaderKeepsTheNameWhereTheGraphBuildersDoesNot) {
  const com::GUID evr = gb::kEVRRendererID;
  struct Row {
    std::string text;
    gb::TFilterItem dialog, graph;
  };
  const Row rows[] = {
      {"EVR|" + com::GUIDToString(evr), {"EVR", evr}, {"EVR", evr}},
      {"EVR|not a guid", {"EVR", com::GUID_NULL}, {}},
      {"EVR|", {"EVR", com::GUID_NULL}, {}},
      {"no bar", {}, {}},
      {"", {}, {}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(ui::StrToFilterItem(r.text), r.dialog) << r.text;
    EXPECT_EQ(gb::ParseFilterItem(r.text), r.graph) << r.text;
  }
  EXPECT_EQ(ui::FilterItemToStr({"EVR", evr}), "EVR|" + com::GUIDToString(evr));
  // A bar inside a name does not survive the way back: in "A|B|{...}" the text behind the first
  // bar is "B|{...}", which is no id, so the null id comes out.
  EXPECT_EQ(ui::StrToFilterItem(ui::FilterItemToStr({"A|B", evr})).CLSID, com::GUID_NULL);
}

TEST_F(OptionsDialog, RecorderListLayoutRoundTrip) {
  auto makeTree = [] {
    auto tree = std::make_unique<vcl::TVirtualStringTree>(nullptr);
    // The first entry names the pair type and the braced ones after it take that type over.
    for (auto [text, width] : {std::pair{"Channel", 100}, {"Day", 35}, {"Date", 90}, {"Start", 45}, {"End", 45},
                               {"Description", 200}})
      tree->Header.AddColumn(text, width);
    return tree;
  };
  auto tree = makeTree();
  tree->Header.Columns[2].Width = 120;
  // Moving the last column to the front makes positions differ from indexes, so the test notices
  // if the order is not stored.
  tree->Header.SetColumnPosition(5, 0);
  tree->Header.SortColumn = 3;
  tree->Header.SortDirection = vcl::TSortDirection::sdDescending;
  ui::SaveTreeLayout(*tree, "frmRecorder");
  auto& s = core::GetSettings();
  EXPECT_EQ(s.ReadInteger("frmRecorder", "SortColumn", -1), 3);
  EXPECT_EQ(s.ReadInteger("frmRecorder", "SortDirection", -1), 1);

  // A fresh tree with the default layout, so the values checked below can only come from the
  // settings.
  auto back = makeTree();
  ui::LoadTreeLayout(*back, "frmRecorder");
  EXPECT_EQ(back->Header.Columns[2].Width, 120);
  EXPECT_EQ(back->Header.ColumnsInOrder(), tree->Header.ColumnsInOrder());
  EXPECT_EQ(back->Header.SortColumn, 3);
  EXPECT_EQ(back->Header.SortDirection, vcl::TSortDirection::sdDescending);

  // A widths text with a word in it is left out: the list keeps its layout.
  s.WriteString("frmRecorder", "Columns", "80,wide,60,45,45,200");
  ui::LoadTreeLayout(*back, "frmRecorder");
  // One bad entry rejects the whole text. Column 0 keeps 100 although a valid 80 stands before
  // "wide", and column 2 keeps its 120 instead of taking 60.
  EXPECT_EQ(back->Header.Columns[0].Width, 100);
  EXPECT_EQ(back->Header.Columns[1].Width, 35);
  EXPECT_EQ(back->Header.Columns[2].Width, 120);
}

TEST_F(OptionsDialog, BadValuesLoadDefaultsLogOnceAndAreWrittenValidAtTheNextOK) {
  auto& s = core::GetSettings();
  // stored is put in before the dialog opens and written is expected after OK. A null written
  // means that the value is checked on its own below, because its id is formatted at run time.
  struct Row {
    const char *section, *key, *stored, *written;
  };
  const Row rows[] = {
      {"General", "CTimer", "-4", "3"},
      {"Recorder", "EPGBefore", "abc", "0"},
      {"Recorder", "EPGAfter", "999", "0"},
      {"Recorder", "SplitSize", "-20", "0"},
      {"Preferred", "PreferredAudioRenderer", "Speakers|{nonsense}", "Auto|{00000000-0000-0000-0000-000000000000}"},
      {"Preferred", "PreferredVideoRenderer", "no id", nullptr},
      {"General", "Language", "../x", "English"},
  };
  for (const Row& r : rows) s.WriteString(r.section, r.key, r.stored);
  // Not in the table, since the test looks at its log line alone and not at what is stored later.
  s.WriteString("General", "ProcessMask", "all");
  Open();
  // The stored "-4" is out of range, so the default 3 is shown.
  EXPECT_EQ(form->udMouseCursor->Position(), 3);
  EXPECT_EQ(form->edSplitsize->Text, "0");
  Press(*form->btnOK);
  for (const Row& r : rows)
    if (r.written) EXPECT_EQ(s.ReadString(r.section, r.key, ""), r.written) << r.key;
  EXPECT_EQ(s.ReadString("Preferred", "PreferredVideoRenderer", ""), "Auto|" + com::GUIDToString(gb::kEVRRendererID));
  const std::string log = OsdLog();
  // The bracket before the key and the quote behind it make the whole name match. Exactly one find
  // shows that loading and the later OK together log a bad value once.
  for (const Row& r : rows) EXPECT_EQ(Occurrences(log, std::string("] ") + r.key + " \""), 1) << r.key << "\n" << log;
  EXPECT_EQ(Occurrences(log, "ProcessMask \"all\""), 1) << log;
}

TEST_F(OptionsDialog, FolderButtonsBrowseFromTheEditsFolder) {
  Open();
  form->edCapturedir->SetText("/srv/rec/");
  // The answers are used in order: the first button gets a folder, the second gets none, as if the
  // user had cancelled. That is why edTimeshift keeps its text at the end.
  dialogs->PathAnswers = {std::string("/srv/other/"), std::nullopt};
  Press(*form->btnCapturedir);
  ASSERT_EQ(dialogs->Requests.size(), 1u);
  EXPECT_EQ(dialogs->Requests[0].Kind, "folder");
  EXPECT_EQ(dialogs->Requests[0].Caption, "Select Recorder- Directory");
  EXPECT_EQ(form->edCapturedir->Text, "/srv/other/");
  form->edTimeshift->SetText("/srv/ts/");
  Press(*form->btnTimeshift);
  EXPECT_EQ(form->edTimeshift->Text, "/srv/ts/");
}

TEST_F(OptionsDialog, GeneralPagePicture) {
  Open();
  ui::test::PrepareGeneralPage(*form);
  form->Show();
  EXPECT_TRUE(
      testing_support::MatchesSnapshot(form->Framebuffer(), std::string(UI_DIALOGS_TEST_DATA) + "/options_general.png"));
}

}  // namespace
