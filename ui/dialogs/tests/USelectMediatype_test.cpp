/*
 * Checks the media type dialog through ui::SelectMediaType, which runs it modally and blocks until
 * it closes. A test therefore sets up a timer first, and its handler fills in and closes the
 * dialog from inside the modal loop. After the call the returned text is checked, and also the id
 * it resolves to. The picture test shows a form directly and needs no timer.
 */
#include "ui/dialogs/USelectMediatype.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "platform/vcl/forms/Timer.h"
#include "playback/graph/UVxGBMediaTypes.h"
#include "testing/HeadlessFixture.h"
#include "testing/Snapshot.h"

namespace {

namespace mtgb = playback::graph;

class MediaTypeDialog : public HeadlessForms {
protected:
  // Acts on the dialog from inside its modal loop.
  void WhenShown(std::function<void(ui::TFIMediaType&)> act) {
    // Has to be called before the dialog is run. A new timer replaces the last one, so a test can
    // do this once per row.
    timer = std::make_unique<vcl::TTimer>(nullptr);
    timer->SetInterval(10);
    timer->OnTimer = [this, act] {
      auto* dialog = dynamic_cast<ui::TFIMediaType*>(vcl::Screen().ActiveForm());
      // A tick may come before the dialog is the active form. The timer then stays on and tries
      // again 10 ms later.
      if (!dialog) return;
      // Switched off before act runs, so that act is carried out once.
      timer->SetEnabled(false);
      act(*dialog);
    };
  }
  void TearDown() override {
    // The timer goes before the base class takes down what it runs on.
    timer.reset();
    HeadlessForms::TearDown();
  }
  std::unique_ptr<vcl::TTimer> timer;
};

TEST_F(MediaTypeDialog, AnUntouchedOkGivesTheNullGuidsText) {
  std::vector<std::string> shown;
  WhenShown([&](ui::TFIMediaType& d) {
    shown = d.MTCombo->Items().Items();
    vcl::input::Click(*d.BOk);
  });
  // A value that must not come back, which shows that the call overwrites the text.
  std::string text = "stale";
  EXPECT_TRUE(ui::SelectMediaType(mtgb::MajorTypeNames, text));
  EXPECT_EQ(text, "{00000000-0000-0000-0000-000000000000}");
  EXPECT_EQ(mtgb::TypeNameToGuid(mtgb::MajorTypeNames, text), com::GUID_NULL);
  // The names sorted, not in table order.
  ASSERT_EQ(shown.size(), mtgb::MajorTypeNames.size());
  EXPECT_EQ(shown.front(), "Any Type");
  EXPECT_EQ(shown[1], "MEDIATYPE_AnalogAudio");
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end(),
                             [](const std::string& a, const std::string& b) { return rtl::CompareText(a, b) < 0; }));
}

// Text that names no type is still accepted by OK and resolves to the null id. Cancel returns
// false and empties the text.
TEST_F(MediaTypeDialog, OkReturnsWhatWasPickedOrTypedCancelNothing) {
  struct Row {
    const char* typed;  // null: cancel
    bool result;
    std::string text;
    com::GUID guid;
  };
  const Row rows[] = {
      {"MEDIASUBTYPE_MPEG2_VIDEO", true, "MEDIASUBTYPE_MPEG2_VIDEO",
       mtgb::TypeNameToGuid(mtgb::SubTypeNames, "MEDIASUBTYPE_MPEG2_VIDEO")},
      {"not a type", true, "not a type", com::GUID_NULL},
      {"{E06D8026-DB46-11CF-B4D1-00805F6CBBEA}", true, "{E06D8026-DB46-11CF-B4D1-00805F6CBBEA}",
       mtgb::TypeNameToGuid(mtgb::SubTypeNames, "MEDIASUBTYPE_MPEG2_VIDEO")},
      {nullptr, false, "", com::GUID_NULL},
  };
  for (const Row& r : rows) {
    WhenShown([&](ui::TFIMediaType& d) {
      if (!r.typed) return vcl::input::Click(*d.BCancel);
      d.MTCombo->SetText(r.typed);
      vcl::input::Click(*d.BOk);
    });
    std::string text = "stale";
    EXPECT_EQ(ui::SelectMediaType(mtgb::SubTypeNames, text), r.result);
    EXPECT_EQ(text, r.text);
    EXPECT_EQ(mtgb::TypeNameToGuid(mtgb::SubTypeNames, text), r.guid);
  }
  // Guards the table: if the name were unknown, the first and third rows would just compare one
  // null id with another.
  EXPECT_NE(rows[0].guid, com::GUID_NULL);
}

TEST_F(MediaTypeDialog, Picture) {
  ui::TFIMediaType d(nullptr);
  d.SetFont({gdi::TestFontName, 11, 0, gdi::EASTEUROPE_CHARSET, vcl::clBtnText});
  d.Fill(mtgb::MajorTypeNames);
  d.Position = vcl::TPosition::poDesigned;
  d.Show();
  EXPECT_TRUE(testing_support::MatchesSnapshot(d.Framebuffer(), std::string(UI_DIALOGS_TEST_DATA) + "/media_type.png"));
}

}  // namespace
