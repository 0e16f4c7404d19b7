// The options dialog's Renderer and Decoder pages and its hidden Blacklist
// and MediaTypes pages.
#include <gtest/gtest.h>

#include <memory>

#include "core/ULog.h"
#include "core/USettings.h"
#include "core/tests/ConfigFixture.h"
#include "core/uLangConst.h"
#include "hardware/tuner/UDVBDevice.h"
#include "platform/rtl/Clock.h"
#include "platform/vcl/backends/Headless.h"
#include "platform/vcl/forms/Input.h"
#include "platform/vcl/forms/Timer.h"
#include "playback/graph/UVxGBMediaTypes.h"
#include "testing/Snapshot.h"
#include "ui/dialogs/USelectMediatype.h"
#include "ui/dialogs/tests/OptionsRendererScene.h"

namespace {

namespace rdgb = playback::graph;
namespace rdgbt = playback::graph::testing;

// Runs a headless dialog against the devices and filters a test puts into reg. Fill reg and Ini()
// before Open(), since the lists and the tree are already checked right after it. The members are
// initialised before the constructor body, so the clock and the registry are in place when Start()
// runs.
class RendererDecoderPages : public ConfigFixture {
protected:
  RendererDecoderPages() {
    Start();
    dshow::RegisterClasses();
    vcl::SetBackend(std::make_unique<vcl::THeadlessBackend>(std::vector<vcl::TMonitor>{}));
    dir_.write("install/prog/Language/English.lng", "[Dialog]\n");
    rdgb::LoadDefaultMediaTypeGroups();
  }
  // The timer goes before the form so that no tick can act during the teardown. OK in the dialog
  // writes to the process-wide media type groups, so the defaults are loaded again for the next
  // test.
  ~RendererDecoderPages() override {
    modalTimer.reset();
    form.reset();
    win::ProcessMessages();
    vcl::SetBackend(nullptr);
    hardware::FreeDVBDevices();
    core::FreeSettings();
    core::FreeLog();
    core::ResetBuiltInTexts();
    rdgb::LoadDefaultMediaTypeGroups();
  }
  void Open() {
    form.reset(new ui::TfrmOptions(&vcl::Application()));
    form->SetFont({gdi::TestFontName, 8, 0, gdi::DEFAULT_CHARSET, vcl::clBtnText});
  }
  rtl::TMemIniFile& Ini() { return core::GetSettings().Ini(); }
  // The nodes belong to the tree and last only until it is rebuilt, which OK does. Fetch them
  // again after that instead of keeping old pointers. Groups and separators alternate, so group i
  // is row 2 * i.
  std::vector<vcl::PVirtualNode> Rows() {
    std::vector<vcl::PVirtualNode> rows;
    for (vcl::PVirtualNode n = form->PFTree->GetFirst(); n; n = form->PFTree->GetNext(n)) rows.push_back(n);
    return rows;
  }
  const ui::TfrmOptions::TDecoderNodeData& Data(vcl::PVirtualNode n) {
    return *form->PFTree->GetNodeData<ui::TfrmOptions::TDecoderNodeData>(n);
  }
  // The drop-down the tree shows while a cell is edited.
  vcl::TCustomComboBox* Editor() {
    for (int i = 0; i < form->PFTree->ControlCount(); ++i)
      if (auto* c = dynamic_cast<vcl::TCustomComboBox*>(form->PFTree->Controls(i)); c && c->Visible) return c;
    return nullptr;
  }
  // Answers the next modal dialog from inside its loop.
  void WhenModal(std::function<void(vcl::TCustomForm&)> act) {
    modalTimer = std::make_unique<vcl::TTimer>(nullptr);
    vcl::TTimer* timer = modalTimer.get();
    timer->SetInterval(10);
    // The handler is owned by the timer it points to, so the raw pointer lives as long as the
    // handler does.
    timer->OnTimer = [timer, act] {
      vcl::TCustomForm* modal = vcl::Screen().ActiveForm();
      // Ticks are ignored until the selection dialog is the active form. The type check is also
      // what makes the static_cast in the callers' lambdas valid.
      if (!modal || !dynamic_cast<ui::TFIMediaType*>(modal)) return;
      // Switched off before acting, because the action may handle messages and a further tick
      // would then run it a second time.
      timer->SetEnabled(false);
      act(*modal);
    };
  }

  rtl::VirtualClock clock{46000.0, true};
  rtl::ScopedClock useClock{clock};
  rdgbt::TScriptRegistry reg;
  std::unique_ptr<ui::TfrmOptions> form;
  std::unique_ptr<vcl::TTimer> modalTimer;
};

TEST_F(RendererDecoderPages, StoredRenderersAreFoundAudioByClassAndNameVideoByIdTheLastMatchWinning) {
  const com::GUID speakers = rdgbt::TestClass(40), headset = rdgbt::TestClass(41);
  reg.AddDevices(dshow::CLSID_AudioRendererCategory,
                 {com::TDeviceInfo::Make("Speakers", "", speakers), com::TDeviceInfo::Make("Headset", "", headset),
                  com::TDeviceInfo::Make("Speakers", "", speakers)});
  // Both settings have the form "name|class id". Video goes by the id alone, so "Any name" still
  // finds its renderer, while a known name with an unknown id ends at "Auto". Audio needs both
  // parts to fit the same device.
  struct Row {
    std::string audio, video;
    std::string audioShown, videoShown;
    bool laterSpeakers;  // the second "Speakers" row is the one selected
  };
  const Row rows[] = {
      {"Headset|" + com::GUIDToString(headset), "Any name|" + com::GUIDToString(rdgb::kOwnRendererID), "Headset",
       "DirectX Video Renderer", false},
      {"Speakers|" + com::GUIDToString(speakers), "Video Mixing Renderer 9|" + com::GUIDToString(rdgb::kVMR9RendererID),
       "Speakers", "Video Mixing Renderer 9", true},
      // The class of one renderer under the name of another is no match.
      {"Headset|" + com::GUIDToString(speakers), "DirectX Video Renderer|" + com::GUIDToString(rdgbt::TestClass(50)),
       "Auto", "Auto", false},
  };
  for (const Row& r : rows) {
    Ini().WriteString("Preferred", "PreferredAudioRenderer", r.audio);
    Ini().WriteString("Preferred", "PreferredVideoRenderer", r.video);
    Open();
    EXPECT_EQ(form->CBAudioRenderer->Text, r.audioShown) << r.audio;
    EXPECT_EQ(form->CBVideoRenderer->Text, r.videoShown) << r.video;
    if (r.laterSpeakers) {
      int last = -1;
      for (size_t i = 0; i < form->AudioRenderers.Items.size(); ++i)
        if (form->AudioRenderers.Items[i].Name == "Speakers") last = int(i);
      // Row 0 of the box is "Auto", so device i of the list is row i + 1.
      EXPECT_EQ(form->CBAudioRenderer->ItemIndex(), last + 1);
      EXPECT_NE(form->AudioRenderers.Items[size_t(last - 1)].Name, "Speakers");  // there is an earlier one
    }
    form.reset();
  }
  // A renderer no longer installed stays "Auto" on the page but is written back unchanged.
  const std::string gone = "Gone|" + com::GUIDToString(rdgbt::TestClass(60));
  Ini().WriteString("Preferred", "PreferredAudioRenderer", gone);
  Open();
  EXPECT_EQ(form->CBAudioRenderer->ItemIndex(), 0);
  EXPECT_EQ(Ini().ReadString("Preferred", "PreferredAudioRenderer", ""), gone);
  // Picking a row sets the dialog's choice; row 0 is "Auto".
  form->CBAudioRenderer->SetItemIndex(form->CBAudioRenderer->Items().IndexOf("Headset"));
  // The handler is called by hand because in the VCL setting ItemIndex from code raises no change
  // event.
  form->CBAudioRendererChange();
  EXPECT_EQ(form->PreferredAudio, (rdgb::TFilterItem{"Headset", headset}));
  form->CBAudioRenderer->SetItemIndex(0);
  form->CBAudioRendererChange();
  EXPECT_EQ(form->PreferredAudio, rdgb::AutoFilterItem);
}

TEST_F(RendererDecoderPages, DecoderTreeShowsEachGroupWithItsDecodersAndASeparator) {
  // The scene has to be in the registry and the settings before Open(), because the tree is filled
  // while the dialog is created.
  ui::test::PrepareDecoderScene(reg, Ini());
  Open();
  const auto rows = Rows();
  // Three groups, each followed by its separator. The test stops here on another count, since the
  // rows are indexed below.
  ASSERT_EQ(rows.size(), 6u);
  // The preferred text is "(n) - name" with n counting from 1 and 0 meaning automatic. A group
  // without decoders shows "FAILED" and "(0) - AUTO".
  struct Row {
    std::string group, available, preferred;
  };
  const Row expected[] = {
      {"Alpha Video", "OK", "(2) - Beta Video Decoder"},
      {"No Decoder", "FAILED", "(0) - AUTO"},
      // One class listed twice: the later entry is the one shown.
      {"Gamma Video", "OK", "(2) - Gamma Decoder"},
  };
  for (size_t i = 0; i < 3; ++i) {
    vcl::PVirtualNode group = rows[2 * i], separator = rows[2 * i + 1];
    EXPECT_EQ(form->PFTree->NodeText(group, 0), expected[i].group);
    EXPECT_EQ(form->PFTree->NodeText(group, 1), expected[i].available);
    EXPECT_EQ(form->PFTree->NodeText(group, 2), expected[i].preferred);
    EXPECT_EQ(Data(group).Group, int(i));
    EXPECT_TRUE(Data(separator).Separator);
    EXPECT_TRUE(form->PFTree->IsDisabled(separator));
    EXPECT_EQ(form->PFTree->NodeHeight(separator), 6);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(form->PFTree->NodeText(separator, c), "");
  }
  // Both entries of the class listed twice stay in the group, although only the later one is shown
  // as preferred.
  EXPECT_EQ(Data(rows[4]).Filters.Count, 2);
}

TEST_F(RendererDecoderPages, PickingADecoderStoresItInTheGroupCopyAndOKAppliesIt) {
  ui::test::PrepareDecoderScene(reg, Ini());
  Open();
  vcl::PVirtualNode alpha = Rows()[0];
  struct Row {
    std::string text;
    int selected;
    rdgb::TFilterItem preferred;
  };
  // Only the number in brackets counts, not the name after it: "(2) - anything" selects index 1,
  // the Beta decoder. Zero, a negative number, one past the end, a non-number and empty text all
  // give -1 and the automatic item. The unreadable texts come after a valid pick, so they must
  // clear the selection and not merely leave it.
  const Row rows[] = {
      {"(0) - AUTO", -1, rdgb::AutoFilterItem},
      {"(3) - x", -1, rdgb::AutoFilterItem},  // past the row's two decoders: none of them
      {"(1) - Alpha Video Decoder", 0, {"Alpha Video Decoder", rdgbt::TestClass(1)}},
      {"(2) - anything", 1, {"Beta Video Decoder", rdgbt::TestClass(2)}},
      {"(x) - AUTO", -1, rdgb::AutoFilterItem},
      {"(-4) - x", -1, rdgb::AutoFilterItem},
      {"", -1, rdgb::AutoFilterItem},
  };
  for (const Row& r : rows) {
    form->PFTreeNewText(alpha, 2, r.text);
    EXPECT_EQ(Data(alpha).Selected, r.selected) << r.text;
    EXPECT_EQ(form->MTGCopy.Groups[0].Preferred, r.preferred) << r.text;
  }
  // Only the "Preferred" column edits.
  form->PFTreeNewText(alpha, 0, "(1) - x");
  // The last row above left -1; had the text been taken from column 0, this would be 0.
  EXPECT_EQ(Data(alpha).Selected, -1);
  // "(3) - x" names the third decoder where there are three.
  form->PFTreeNewText(Rows()[4], 2, "(3) - x");
  EXPECT_EQ(Data(Rows()[4]).Selected, -1);
  form->PFTreeNewText(Rows()[4], 2, "(1) - x");
  // Both Gamma entries have the same class, so it is the name that shows number 1 took the earlier
  // one.
  EXPECT_EQ(form->MTGCopy.Groups[2].Preferred, (rdgb::TFilterItem{"Old Gamma Decoder", rdgbt::TestClass(3)}));

  // Focusing a row opens its drop-down at once; the choice made there is kept.
  form->Show();
  // The page has to be the active one of a shown form before a row is focused, as the drop-down is
  // a visible control inside the tree.
  form->pcOptions->SetActivePage(form->TabSheet6);
  form->PFTree->SetFocusedNode(alpha);
  ASSERT_TRUE(form->PFTree->IsEditing());
  vcl::TCustomComboBox* editor = Editor();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->Items().Items(),
            (std::vector<std::string>{"(0) - AUTO", "(1) - Alpha Video Decoder", "(2) - Beta Video Decoder"}));
  editor->SetItemIndex(1);
  // Ending the edit commits the chosen row to the group copy; the applied groups change only with
  // OK.
  form->PFTree->EndEditNode();
  EXPECT_EQ(form->MTGCopy.Groups[0].Preferred, (rdgb::TFilterItem{"Alpha Video Decoder", rdgbt::TestClass(1)}));
  // The separator and the decoder-less group: no editor, only "Auto".
  form->PFTree->SetFocusedNode(Rows()[1]);
  EXPECT_FALSE(form->PFTree->IsEditing());
  form->PFTree->SetFocusedNode(Rows()[2]);
  ASSERT_NE(Editor(), nullptr);
  EXPECT_EQ(Editor()->Items().Items(), std::vector<std::string>{"(0) - AUTO"});
  form->PFTree->CancelEditNode();

  vcl::input::Click(*form->btnOK);
  EXPECT_EQ(rdgb::MTGSettings.Groups[0].Preferred, (rdgb::TFilterItem{"Alpha Video Decoder", rdgbt::TestClass(1)}));
  // The sections count from 1 and the groups from 0, so Groups[0] is stored in MediaTypeGroup1.
  EXPECT_EQ(Ini().ReadString("MediaTypeGroup1", "Preferred", ""),
            "Alpha Video Decoder|" + com::GUIDToString(rdgbt::TestClass(1)));
  // The tree is made anew from the applied groups.
  EXPECT_EQ(form->PFTree->NodeText(Rows()[0], 2), "(1) - Alpha Video Decoder");
}

TEST_F(RendererDecoderPages, BlacklistChoicesAndFiltersCarryThroughLoadAndSave) {
  reg.Add({rdgbt::TestClass(70), "zeta filter", {}, {}, dshow::MERIT_NORMAL, dshow::CLSID_LegacyAmFilterCategory, false});
  reg.Add({rdgbt::TestClass(71), "Alpha filter", {}, {}, dshow::MERIT_NORMAL, dshow::CLSID_LegacyAmFilterCategory, false});
  reg.Add({rdgbt::TestClass(72), "Bad filter", {}, {}, dshow::MERIT_NORMAL, dshow::CLSID_LegacyAmFilterCategory, false});
  Ini().WriteBool("Ignore", "Filters", false);
  Ini().WriteBool("Show", "Confirmation", true);
  // The blacklist is stored as a count and entries whose keys start at "0", each of the form
  // "name|class id".
  Ini().WriteInteger("Blacklist", "Count", 1);
  Ini().WriteString("Blacklist", "0", "Bad filter|" + com::GUIDToString(rdgbt::TestClass(72)));
  Open();
  EXPECT_TRUE(form->rbBlacklistAllow->Checked);
  EXPECT_FALSE(form->rbBlacklistIgnore->Checked);
  // The confirmation box can be used only while blacklisted filters are allowed; choosing to
  // ignore them greys it out further down.
  EXPECT_TRUE(form->chkBlacklistConfirm->Enabled);
  EXPECT_TRUE(form->chkBlacklistConfirm->Checked);
  EXPECT_EQ(form->lbBlacklist->Items().Items(), std::vector<std::string>{"Bad filter"});
  // All filters sorted by name, case ignored.
  const auto& all = form->lbAllFilters->Items();
  const int alpha = all.IndexOf("Alpha filter"), bad = all.IndexOf("Bad filter"), zeta = all.IndexOf("zeta filter");
  ASSERT_GE(alpha, 0);
  EXPECT_LT(alpha, bad);
  EXPECT_LT(bad, zeta);

  // A drop from "All Filters" adds the filter unless one of its name is listed.
  form->lbAllFilters->SetItemIndex(zeta);
  // The drop handler takes the row selected in the source list, so the selection must be set
  // first. The filter stays in that list, which is why the indexes found above still hold for the
  // second drop.
  form->lbBlacklist->OnDragDrop(form->lbAllFilters, 0, 0);
  form->lbAllFilters->SetItemIndex(bad);
  form->lbBlacklist->OnDragDrop(form->lbAllFilters, 0, 0);
  EXPECT_EQ(form->lbBlacklist->Items().Items(), (std::vector<std::string>{"Bad filter", "zeta filter"}));
  // Delete removes the selected one.
  form->Show();
  form->lbBlacklist->SetItemIndex(0);
  // The key handler takes the key by reference, as in the VCL, so it needs a variable.
  win::WORD del = win::VK_DELETE;
  form->lbBlacklist->OnKeyDown(del, 0);
  EXPECT_EQ(form->lbBlacklist->Items().Items(), std::vector<std::string>{"zeta filter"});

  form->rbBlacklistIgnore->Click();
  EXPECT_FALSE(form->chkBlacklistConfirm->Enabled);
  vcl::input::Click(*form->btnOK);
  EXPECT_TRUE(rdgb::BlackList.Ignore);
  // Greying the box out does not clear its tick, so the confirmation setting is still saved as
  // true.
  EXPECT_TRUE(rdgb::BlackList.ShowConfirmation);
  ASSERT_EQ(rdgb::BlackList.Filters.Count, 1);
  // The list box shows names only, yet the class id has to come along with the drop: 70 is the
  // class of "zeta filter".
  EXPECT_EQ(rdgb::BlackList.Filters.Items[0].CLSID, rdgbt::TestClass(70));
  EXPECT_TRUE(Ini().ReadBool("Ignore", "Filters", false));
  EXPECT_EQ(Ini().ReadInteger("Blacklist", "Count", 0), 1);
}

TEST_F(RendererDecoderPages, MediaTypesPageEditsTheGroupCopyThroughTheSelectionDialog) {
  Open();
  ASSERT_EQ(form->lbGroups->Items().Count(), 12);
  form->lbGroups->SetItemIndex(1);
  // Selecting the row from code does not show the group by itself, so the page is filled by an
  // explicit call.
  form->ShowMediaTypeGroup();
  EXPECT_EQ(form->edGroupName->Text, "MPEG Layer III");
  EXPECT_EQ(form->lbMajorTypes->Items().Items(), std::vector<std::string>{"MEDIATYPE_Audio"});
  EXPECT_EQ(form->lbSubTypes->Items().Items(), std::vector<std::string>{"MEDIASUBTYPE_MP3"});

  WhenModal([](vcl::TCustomForm& f) {
    auto& d = static_cast<ui::TFIMediaType&>(f);
    d.MTCombo->SetText("MEDIASUBTYPE_AAC");
    vcl::input::Click(*d.BOk);
  });
  form->btnAddSubType->Click();
  EXPECT_EQ(form->lbSubTypes->Items().Items(), (std::vector<std::string>{"MEDIASUBTYPE_MP3", "MEDIASUBTYPE_AAC"}));
  // The new subtype is already in the dialog's copy of the groups at this point, before OK is
  // clicked.
  EXPECT_EQ(form->MTGCopy.Groups[1].Types[0].SubCount, 2);
  // Cancel adds nothing.
  WhenModal([](vcl::TCustomForm& f) { vcl::input::Click(*static_cast<ui::TFIMediaType&>(f).BCancel); });
  form->btnAddMajorType->Click();
  EXPECT_EQ(form->MTGCopy.Groups[1].TypeCount, 1);

  form->edGroupName->SetText("MP3");
  // Typing a new name renames the row in the group list at once, without leaving the field.
  EXPECT_EQ(form->lbGroups->Items()[1], "MP3");
  form->Show();
  vcl::input::Click(*form->btnOK);
  EXPECT_EQ(Ini().ReadString("MediaTypeGroup2", "Name", ""), "MP3");
  // Major types are numbered from 1 as well, so Types[0] is saved under MajorType1.
  EXPECT_EQ(Ini().ReadInteger("MediaTypeGroup2", "MajorType1.SubCount", 0), 2);
}

// The first number must lie in 224 to 239, and 223 and 240 are the nearest values outside. There
// must be exactly four parts, each a number up to 255; an empty part fails. The check is static,
// so no dialog is needed.
TEST(OptionsHiddenPages, OnlyMulticastAddressesAreTaken) {
  const std::pair<const char*, bool> rows[] = {
      {"224.0.0.1", true},  {"239.255.255.250", true}, {"223.1.1.1", false}, {"240.0.0.1", false},
      {"239.1.1", false},   {"239.1.1.1.1", false},    {"239.1.1.256", false}, {"239..1.1", false},
      {"239.1.1.x", false}, {"", false},
  };
  for (const auto& [text, ok] : rows) EXPECT_EQ(ui::TfrmOptions::IsMulticastAddress(text), ok) << text;
}

TEST_F(RendererDecoderPages, RendererPagePicture) {
  Open();
  ui::test::PrepareRendererDecoderForm(*form, form->tsRenderer);
  // The framebuffer is read only after the form is shown, and the picture covers the whole form,
  // not just the page.
  form->Show();
  EXPECT_TRUE(testing_support::MatchesSnapshot(form->Framebuffer(),
                                               std::string(UI_DIALOGS_TEST_DATA) + "/options_renderer.png"));
}

TEST_F(RendererDecoderPages, DecoderPagePicture) {
  // The picture depends on this scene, which the tree test above uses too, so a change to the
  // scene affects both.
  ui::test::PrepareDecoderScene(reg, Ini());
  Open();
  ui::test::PrepareRendererDecoderForm(*form, form->TabSheet6);
  form->Show();
  EXPECT_TRUE(testing_support::MatchesSnapshot(form->Framebuffer(),
                                               std::string(UI_DIALOGS_TEST_DATA) + "/options_decoder.png"));
}

}  // namespace
