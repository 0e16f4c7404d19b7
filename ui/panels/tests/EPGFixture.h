#pragma once
// The guide window's world: the timer list's test world (channels, guide,
// scheduler, virtual clock at local times) with forms on the headless
// back-end, and a small guide of two channels and three events.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/vcl/backends/Headless.h"
#include "platform/win/Messages.h"
#include "streamengine/recording/tests/VCRFixture.h"
#include "ui/panels/UEPG.h"

namespace ui::test {

class EPGFixture : public streamengine::test::VCRFixture {
protected:
  void SetUp() override {
    VCRFixture::SetUp();
    vcl::SetBackend(std::make_unique<vcl::THeadlessBackend>(std::vector<vcl::TMonitor>{}));
    At(2026, 3, 14, 19, 0);
    one = AddChannel({.name = "Eins", .sid = 1});
    two = AddChannel({.name = "Zwei", .sid = 2, .vpid = 0});
    news = AddGuideEvent(*one, 1, rtl::EncodeDateTime(2026, 3, 14, 20, 15, 0), 45, "Evening News",
                         "Weather & more", "Weather & more, then sport.\r\r\nSee www.example.org/sport");
    film = AddGuideEvent(*one, 2, rtl::EncodeDateTime(2026, 3, 14, 21, 0, 0), 90, "Film", "A <b>drama</b>", "");
    night = AddGuideEvent(*two, 3, rtl::EncodeDateTime(2026, 3, 15, 0, 1, 0), 60, "Nachtkonzert", "",
                          "Music through the night");
  }
  void TearDown() override {
    form.reset();
    win::ProcessMessages();
    vcl::SetBackend(nullptr);
    VCRFixture::TearDown();
  }

  dvb::TEPGClass AddGuideEvent(const core::TBaseChannel& channel, int32_t id, rtl::TDateTime start, int minutes,
                               const std::string& title, const std::string& shortText, const std::string& description) {
    dvb::TEPGClass ev;
    ev.Charset = dvb::Utf8EpgCharset;
    ev.ServiceKey = channel.GetServiceKey();
    ev.EventId = id;
    ev.Start = start;
    ev.Duration = minutes / 1440.0;
    ev.Title = title;
    ev.ShortText = shortText;
    ev.Description = description;
    guide_.AddEvent(ev, 0, 0, true);
    return ev;
  }

  ui::TfrmEPG& Form() {
    if (!form) {
      form = std::make_unique<ui::TfrmEPG>(nullptr);
      form->SetFont({gdi::TestFontName, 8, 0, gdi::DEFAULT_CHARSET, vcl::clBtnText});
      // The named fonts differ between machines; pictures use the test font.
      for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{form->reDetails, form->lblTop}) {
        gdi::TFont f = c->Font;
        f.Name = gdi::TestFontName;
        c->SetFont(f);
      }
      form->Channels = &channels_;
      form->Guide = &guide_;
      form->Vcr = &Vcr();
      form->MainWindow = [this] { return main_.handle; };
    }
    return *form;
  }
  // Shows the window with the channel of that name chosen in the panel.
  void ShowChannel(const std::string& name) {
    Form().Show();
    for (int i = 0; i < form->tvchannels->Items().Count(); ++i)
      if (form->tvchannels->Items()[i] == name) form->tvchannels->SetItemIndex(i);
    form->tmrUpdate->OnTimer();
  }
  std::string Row(int i) {
    const vcl::TListItem* item = form->lvEvents->Item(i);
    if (!item) return "-";
    std::string s = item->Caption;
    for (const auto& sub : item->SubItems) s += "|" + sub;
    return s;
  }

  core::TBaseChannel* one = nullptr;
  core::TBaseChannel* two = nullptr;
  dvb::TEPGClass news, film, night;
  std::unique_ptr<ui::TfrmEPG> form;
};

}  // namespace ui::test
