// The "DVB Source" page form on the property sheet, headless: its picture,
// the number edits' key filter, and the dirty state that Apply clears.
#include <gtest/gtest.h>

#include "platform/dshow/FilterGraph.h"
#include "platform/vcl/forms/Input.h"
#include "playback/graph/UDVBSourcePage.h"
#include "streamengine/source/PushSource.h"
#include "testing/HeadlessFixture.h"
#include "testing/Snapshot.h"
#include "testing/TempDir.h"

namespace playback::graph {
namespace {

// Puts a push source into a filter graph, hands it to a page model and lets one test work the page
// on a real property sheet without a screen. Edits go from the typed keys through the page and the
// model to the source on Apply, and the test reads them back from the source. SetUp must add the
// source to the graph before the model receives it, and TearDown empties the model first.
class DVBSourcePageForm : public HeadlessForms {
protected:
  void SetUp() override {
    HeadlessForms::SetUp();
    source = streamengine::TBCPushSource::Create();
    source->SetSettingsPath(dir.file("DVBSource.ini"));
    graph = com::Make<dshow::TFilterGraph>();
    static_cast<dshow::IGraphBuilder*>(graph.Get())->AddFilter(source.Get(), u"DVB Source");
    model = com::Make<streamengine::TfrmPropPage>();
    com::IUnknown* objects[] = {static_cast<dshow::IBaseFilter*>(source.Get())};
    // A fatal failure here makes gtest skip the test body, while TearDown still runs.
    ASSERT_EQ(model->SetObjects(1, objects), com::S_OK);
  }
  void TearDown() override {
    model->SetObjects(0, nullptr);
    HeadlessForms::TearDown();
  }
  // Declared first and so destroyed last: the folder outlives the source whose settings path lies
  // in it.
  testing_support::TempDir dir;
  com::ComPtr<streamengine::TBCPushSource> source;
  com::ComPtr<dshow::TFilterGraph> graph;
  com::ComPtr<streamengine::TfrmPropPage> model;
};

TEST_F(DVBSourcePageForm, ShowsTheFilterSettingsAndAppliesEdits) {
  TDVBSourcePage page(model);
  vcl::TPropertySheet sheet(nullptr, page.Title(), {&page});
  EXPECT_EQ(sheet.Caption, "DVB Source 3.5");
  sheet.Show();
  EXPECT_TRUE(testing_support::MatchesSnapshot(sheet.Framebuffer(), std::string(GRAPH_TEST_DATA) + "/dvb_source_page.png"));
  EXPECT_EQ(page.edLatency->Text, "350");
  EXPECT_EQ(page.edMaxTVRadio->Text, std::to_string(model->View().MaxTVRadioMS));  // the filter's own value
  EXPECT_TRUE(page.cbCheckTimeStamps->Checked);
  EXPECT_FALSE(sheet.ApplyButton->Enabled);

  // Letters are swallowed, '-' and digits go through.
  page.edLatency->SetFocus();
  page.edLatency->SetText("");
  // The field was emptied first, so the keys give the whole text: 'x' and 'a' are dropped, '-',
  // '4' and '0' stay, leaving "-40".
  vcl::input::Type(sheet, "x-4a0");
  EXPECT_EQ(page.edLatency->Text, "-40");
  EXPECT_TRUE(page.IsPageDirty());
  EXPECT_TRUE(sheet.ApplyButton->Enabled);
  vcl::input::Click(*page.cbH264Aspect);
  vcl::input::Click(*sheet.ApplyButton);
  EXPECT_FALSE(page.IsPageDirty());
  EXPECT_FALSE(sheet.ApplyButton->Enabled);
  int32_t latency = 0, aspect = 0;
  // Asking the source rather than the page shows that Apply carried the values all the way.
  ASSERT_EQ(source->GetLatency(&latency), com::S_OK);
  ASSERT_EQ(source->GetH264Aspect(&aspect), com::S_OK);
  EXPECT_EQ(latency, -40);
  EXPECT_NE(aspect, 0);

  // A statistics tick fills the labels from the filter.
  page.TimerUpdate();
  EXPECT_EQ(page.lblNState->Caption, "Stopped");
  EXPECT_EQ(page.lblNError->Caption, "None");
  sheet.Hide();
}

}  // namespace
}  // namespace playback::graph
