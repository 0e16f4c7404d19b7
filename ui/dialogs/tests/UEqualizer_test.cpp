/*
 * Moves the equalizer dialog's controls and reads back from a real audio filter what the dialog
 * sent; the graph holds the filter but is never run. The settings and track bars hold positions,
 * with the smallest at the top, while the filter gets the band's position negated and 20000 - 10 *
 * position for the pre-amp. Changes are sent at once, so Cancel has to send the saved values
 * again, and OK stores the new ones.
 */
#include "ui/dialogs/UEqualizer.h"

#include <gtest/gtest.h>

#include <memory>

#include "core/USettings.h"
#include "core/tests/ConfigFixture.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/vcl/backends/Headless.h"
#include "platform/vcl/forms/Input.h"
#include "playback/audio/UAudioFilter.h"
#include "testing/Snapshot.h"

namespace {

using playback::audio::TAudioFilter;
namespace input = vcl::input;

class EqualizerDialog : public ConfigFixture {
protected:
  EqualizerDialog() {
    Start();
    vcl::SetBackend(std::make_unique<vcl::THeadlessBackend>(std::vector<vcl::TMonitor>{}));
    auto fg = com::Make<dshow::TFilterGraph>();
    graph = com::QueryAs<dshow::IGraphBuilder>(static_cast<dshow::IFilterGraph2*>(fg.Get()), dshow::IID_IGraphBuilder);
    filter = com::Make<TAudioFilter>();
    graph->AddFilter(static_cast<dshow::IBaseFilter*>(filter.Get()), u"Audio Filter");
    form = std::make_unique<ui::TfrmEqualizer>(nullptr);
    form->SetFont({gdi::TestFontName, 8, 0, gdi::DEFAULT_CHARSET, vcl::clBtnText});
    form->CurrentGraph = [this] { return graph; };
  }
  ~EqualizerDialog() override {
    form.reset();
    // One test drops the graph itself, hence the check.
    if (graph) graph->RemoveFilter(static_cast<dshow::IBaseFilter*>(filter.Get()));
    win::ProcessMessages();
    vcl::SetBackend(nullptr);
    core::FreeSettings();
  }

  // Drags the thumb of a vertical track bar to the top or the bottom end.
  void DragThumb(vcl::TTrackBar& tb, bool top) {
    const vcl::TPoint c = input::CenterOf(tb);
    const int left = c.X - tb.Width / 2, topY = c.Y - tb.Height / 2;
    const gdi::TRect thumb = tb.ThumbRect();
    const int x = left + (thumb.Left + thumb.Right) / 2, y = topY + (thumb.Top + thumb.Bottom) / 2;
    input::MouseDown(*form, x, y);
    // 40 pixels beyond the bar, so the thumb ends at its limit whatever its size.
    const int to = top ? topY - 40 : topY + tb.Height + 40;
    input::MouseMove(*form, x, to, vcl::ssLeft);
    input::MouseUp(*form, x, to);
  }
  std::array<int8_t, 10> SentBands() {
    std::array<int8_t, 10> b{};
    filter->GetBands(b.data());
    return b;
  }
  uint16_t SentVolume() {
    uint16_t v = 0;
    filter->GetVolume(&v);
    return v;
  }
  bool SentOn() {
    int32_t on = 0;
    filter->GetEqualizerOn(&on);
    return on != 0;
  }
  // The default lies outside the range of the bands and the pre-amp, so a key that was never
  // written can't pass for a stored value.
  int Stored(const char* key) { return core::GetSettings().ReadInteger("Equalizer", key, 12345); }

  com::ComPtr<dshow::IGraphBuilder> graph;
  com::ComPtr<TAudioFilter> filter;
  std::unique_ptr<ui::TfrmEqualizer> form;
};

TEST_F(EqualizerDialog, CreatedWithNoneAndNothingSent) {
  auto fresh = std::make_unique<ui::TfrmEqualizer>(nullptr);
  EXPECT_EQ(fresh->cbPresets->Items().Count(), 19);
  EXPECT_EQ(fresh->cbPresets->ItemIndex(), 0);
  // 10000 is the filter's own starting volume, so creating a form has sent nothing.
  EXPECT_EQ(SentVolume(), 10000);
  EXPECT_FALSE(SentOn());
}

TEST_F(EqualizerDialog, BandOneAtTheTopSendsPlus100AndStoresMinus100) {
  form->Show();
  DragThumb(*form->tbBands[0], true);
  EXPECT_EQ(form->tbBands[0]->Position(), -100);
  EXPECT_EQ(SentBands()[0], 100);
  EXPECT_EQ(form->lblBandValues[0]->Caption, "100");
  EXPECT_EQ(form->tbBands[0]->Hint, "100");
  input::Click(*form->btnOK);
  EXPECT_EQ(Stored("Band0"), -100);
  // OK stores the untouched bands too; a missing key would read as 12345.
  EXPECT_EQ(Stored("Band1"), 0);
  EXPECT_FALSE(form->Visible);
}

TEST_F(EqualizerDialog, PreAmpEndsSendTheirGains) {
  form->Show();
  DragThumb(*form->tbPreAmp, true);
  EXPECT_EQ(form->tbPreAmp->Position(), 0);
  EXPECT_EQ(SentVolume(), 20000);
  DragThumb(*form->tbPreAmp, false);
  EXPECT_EQ(form->tbPreAmp->Position(), 1990);
  // 20000 - 10 * 1990 = 100, so even the bottom end doesn't reach zero.
  EXPECT_EQ(SentVolume(), 100);
  input::Click(*form->cbOn);
  EXPECT_TRUE(SentOn());
}

TEST_F(EqualizerDialog, PresetKeepsPreAmpAndOn) {
  form->Show();
  form->tbPreAmp->SetPosition(500);
  input::Click(*form->cbOn);
  ASSERT_TRUE(form->cbOn->Checked);
  form->cbPresets->SetItemIndex(14);
  // Called by hand, since the index was set from code and not picked by a user.
  form->cbPresetsChange();
  ASSERT_EQ(form->cbPresets->Items()[14], "Rock");
  EXPECT_EQ(form->Current().PreAmp, 500);
  EXPECT_TRUE(form->Current().Active);
  const auto& rock = ui::EqualizerPresets()[14];
  for (size_t k = 0; k < 10; ++k) {
    // Presets hold positions like the settings, so the dialog's current bands and the values sent
    // are their negatives. The sent ones are compared as gains, so two values with the same gain
    // count as equal.
    EXPECT_EQ(form->Current().Bands[k], -rock.Bands[k]) << k;
    EXPECT_EQ(playback::audio::GainFromBandValue(SentBands()[k]), playback::audio::GainFromBandValue(-rock.Bands[k])) << k;
  }
  EXPECT_EQ(SentVolume(), 20000 - 5000);
  EXPECT_TRUE(SentOn());
}

TEST_F(EqualizerDialog, CancelSendsTheSavedValuesAgain) {
  auto& s = core::GetSettings();
  s.WriteBool("Equalizer", "Active", true);
  s.WriteInteger("Equalizer", "PreAmp", 995);
  s.WriteInteger("Equalizer", "Band2", -50);  // position: +50 gain... negated
  form->Show();
  EXPECT_EQ(form->tbBands[2]->Position(), -50);
  EXPECT_EQ(SentBands()[2], 50);
  EXPECT_EQ(SentVolume(), 20000 - 9950);
  DragThumb(*form->tbBands[2], false);
  DragThumb(*form->tbPreAmp, true);
  EXPECT_EQ(SentBands()[2], -100);
  input::Click(*form->btnCancel);
  // Back from -100 to the saved 50, although nothing was loaded or stored in between.
  EXPECT_EQ(SentBands()[2], 50);
  EXPECT_EQ(SentVolume(), 20000 - 9950);
  EXPECT_TRUE(SentOn());
  EXPECT_EQ(Stored("Band2"), -50);
  EXPECT_EQ(Stored("PreAmp"), 995);
}

TEST_F(EqualizerDialog, WithoutTheFilterNothingIsSent) {
  graph->RemoveFilter(static_cast<dshow::IBaseFilter*>(filter.Get()));
  form->Show();
  DragThumb(*form->tbPreAmp, true);
  DragThumb(*form->tbBands[3], true);
  // The fixture still holds the removed filter, so its starting values can be read: 10000 and 0
  // show that no drag reached it.
  EXPECT_EQ(SentVolume(), 10000);
  EXPECT_EQ(SentBands()[3], 0);
  form->CurrentGraph = nullptr;  // no player at all
  DragThumb(*form->tbBands[3], false);
  form->CurrentGraph = [] { return com::ComPtr<dshow::IGraphBuilder>(); };
  DragThumb(*form->tbBands[3], true);
  EXPECT_EQ(SentBands()[3], 0);
  // The filter is already out of the graph; with a null graph the destructor doesn't remove it a
  // second time.
  graph.Reset();
}

TEST_F(EqualizerDialog, OutOfRangeValuesAreClampedOnLoadOnly) {
  auto& s = core::GetSettings();
  s.WriteInteger("Equalizer", "Band0", 500);
  s.WriteInteger("Equalizer", "Band9", -128);
  s.WriteInteger("Equalizer", "PreAmp", -7);
  form->Show();
  // On load 500 becomes 100, -128 becomes -100 and a pre-amp of -7 becomes 0. The settings keep
  // the 500, also after Cancel.
  EXPECT_EQ(form->tbBands[0]->Position(), 100);
  EXPECT_EQ(form->tbBands[9]->Position(), -100);
  EXPECT_EQ(form->tbPreAmp->Position(), 0);
  EXPECT_EQ(Stored("Band0"), 500);
  input::Click(*form->btnCancel);
  EXPECT_EQ(Stored("Band0"), 500);
}

TEST_F(EqualizerDialog, Picture) {
  auto& s = core::GetSettings();
  // Preset values can be written as they are, because both sides hold positions.
  for (int k = 0; k < 10; ++k) s.WriteInteger("Equalizer", "Band" + std::to_string(k), ui::EqualizerPresets()[4].Bands[size_t(k)]);
  s.WriteInteger("Equalizer", "PreAmp", 600);
  s.WriteBool("Equalizer", "Active", true);
  form->Show();
  EXPECT_TRUE(testing_support::MatchesSnapshot(form->Framebuffer(), std::string(UI_DIALOGS_TEST_DATA) + "/equalizer.png"));
}

}  // namespace
