/*
 * Drives a property sheet with small edit pages, without real windows. The first half checks that
 * the Apply button follows the pages' dirty state, that a refusing page comes to the front, and
 * that destroying the sheet detaches its pages. The second half runs the sheet modally twice, once
 * accepted and once refused.
 */
#include <gtest/gtest.h>

#include "platform/vcl/dialogs/PropertySheet.h"
#include "platform/vcl/forms/Input.h"
#include "testing/HeadlessFixture.h"

using namespace vcl;

namespace {

// A page with one edit; typing makes it dirty, Apply saves the text (or refuses).
struct EditPage : IPropertyPage {
  std::string title, saved;
  bool dirty = false, refuse = false, active = false;
  IPropertyPageSite* site = nullptr;
  TEdit* edit = nullptr;
  explicit EditPage(std::string t) : title(std::move(t)) {}
  void SetPageSite(IPropertyPageSite* s) override { site = s; }
  std::string Title() const override { return title; }
  gdi::TSize PageSize() const override { return {200, 80}; }
  void Activate(TWinControl& parent) override {
    active = true;
    edit = parent.Create<TEdit>();
    edit->SetParent(&parent);
    edit->SetBounds(10, 10, 120, 21);
    // Runs for SetText as well as for typing; the steps below rely on that to make a page dirty.
    edit->OnChange = [this] {
      dirty = true;
      if (site) site->PageStatusChanged();
    };
  }
  void Deactivate() override { active = false; }
  bool IsPageDirty() const override { return dirty; }
  bool Apply() override {
    // Refusing leaves both saved and dirty as they were, so the sheet still counts the page as
    // unsaved.
    if (refuse) return false;
    saved = edit->Text;
    dirty = false;
    return true;
  }
};

}  // namespace

TEST_F(HeadlessForms, PropertySheetAppliesDirtyPages) {
  EditPage video("Video"), audio("Audio");
  {
    TPropertySheet sheet(nullptr, "Decoder properties", {&video, &audio});
    sheet.Show();
    ASSERT_EQ(sheet.Tabs->PageCount(), 2);
    EXPECT_EQ(sheet.Tabs->Pages(1)->Caption, "Audio");
    EXPECT_FALSE(sheet.ApplyButton->Enabled);
    // The edit exists already, because the sheet's constructor activated the page.
    video.edit->SetFocus();
    input::Type(sheet, "hq");
    EXPECT_TRUE(sheet.ApplyButton->Enabled);
    input::Click(*sheet.ApplyButton);
    EXPECT_EQ(video.saved, "hq");
    EXPECT_FALSE(sheet.ApplyButton->Enabled);

    // A page that refuses is shown and keeps Apply enabled.
    sheet.Tabs->SetActivePageIndex(1);
    audio.refuse = true;
    audio.edit->SetText("x");
    // Moves away from the refusing page, so that index 1 below proves ApplyChanges switched the
    // tab.
    sheet.Tabs->SetActivePageIndex(0);
    EXPECT_FALSE(sheet.ApplyChanges());
    EXPECT_EQ(sheet.Tabs->ActivePageIndex(), 1);
    EXPECT_TRUE(sheet.ApplyButton->Enabled);
    sheet.Hide();
  }
  // The inner scope has ended, so the sheet's destructor has run.
  EXPECT_FALSE(video.active);
  EXPECT_EQ(video.site, nullptr);

  // Modal: OK applies and closes; refused, the sheet stays until Cancel.
  EditPage one("One");
  TPropertySheet sheet(nullptr, "Sheet", {&one});
  int shows = 0;
  // Runs once per Execute and clicks from inside the modal run, which would otherwise wait for a
  // user. The first show accepts, the second refuses.
  sheet.OnShow = [&] {
    ++shows;
    one.edit->SetText(shows == 1 ? "first" : "second");
    one.refuse = shows == 2;
    input::Click(*sheet.OkButton);
    if (shows == 2) {
      EXPECT_EQ(sheet.ModalResult, mrNone);
      input::Click(*sheet.CancelButton);
    }
  };
  EXPECT_EQ(sheet.Execute(), mrOk);
  EXPECT_EQ(one.saved, "first");
  EXPECT_EQ(sheet.Execute(), mrCancel);
  // The refused "second" was not saved.
  EXPECT_EQ(one.saved, "first");
}
