// The main window's once-a-second status pass and the texts it puts on the
// video: OSD channel and file information, the subtitle band, the sliders,
// the skin's play, pause, record and mute buttons and the picture's aspect.
#include <algorithm>
#include <cstdio>
#include <optional>

#include "core/USettings.h"
#include "core/uLangConst.h"
#include "dvbdata/captions/CCDecode.h"
#include "dvbdata/epg/UEPGBuffer.h"
#include "dvbdata/teletext/UTeleParser.h"
#include "dvbdata/teletext/UTeletext.h"
#include "hardware/tuner/UHardware.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Strings.h"
#include "playback/players/UDVBFileRenderer.h"
#include "playback/players/UDVBSourceRenderer.h"
#include "playback/players/UFileRenderer.h"
#include "playback/scene/UInfo.h"
#include "playback/scene/UOSD.h"
#include "playback/scene/USceneRender.h"
#include "streamengine/recording/UVCR.h"
#include "ui/shell/UfrmMain.h"
#include "ui/skin/USkinButton.h"
#include "ui/skin/USkinSlider.h"

namespace ui {

namespace {

constexpr uint64_t kOsdShowMs = 5000, kSignalEveryMs = 5000;
// A multiple of both 4 and 60, the intervals tested in tmrStatusTimer, so wrapping to 0 does not
// disturb either rhythm.
constexpr int kStatusTicks = 120;

std::string HourMinute(rtl::TDateTime t) { return rtl::FormatDateTime("hh:nn", t); }

// Gives null both when the skin has no control with this code and when it is of another type, so
// callers must test the result.
template <class T>
T* SkinControl(const TSkinForm& form, int code) {
  vcl::TControl* c = nullptr;
  form.FindSkinControl(code, c);
  return dynamic_cast<T*>(c);
}

}  // namespace

// Mode 0 follows the picture's own code; the other modes force a ratio whatever the picture says.
// The two numberings differ: 5 is 2.21 as a picture code but 2.35 as a mode. Unlisted values, mode
// 1 among them, give 1.0.
float TfrmMain::AspectFactor(uint8_t mode, uint8_t pictureCode) {
  switch (mode) {
    case 0:
      switch (pictureCode) {
        case 2: return 1.33f;
        case 3: return 1.55f;
        case 4: return 1.77f;
        case 5: return 2.21f;
        case 6: return 2.35f;
        default: return 1.0f;
      }
    case 2: return 1.33f;
    case 3: return 1.55f;
    case 4: return 1.77f;
    case 5: return 2.35f;
    default: return 1.0f;
  }
}

void TfrmMain::tmrStatusTimer() {
  if (!SidePanelPinned) {
    const vcl::TPoint p = vcl::Screen().CursorPos();
    const gdi::TRect r = BoundsRect();
    // Right and Bottom lie just outside the window: with Right at 800, x 799 is inside and 800 is
    // not.
    if (p.X < r.Left || p.X >= r.Right || p.Y < r.Top || p.Y >= r.Bottom) {
      if (auto* fav = dynamic_cast<vcl::TControl*>(vcl::Application().FindComponent("frmFavourites")))
        fav->SetVisible(false);
      tvChannels->SetVisible(false);
    }
  }
  // Hiding the side panels needs no player; everything from here on does.
  if (!Player) return;
  UpdateStatus();
  if (TeletextVisible()) ShowTeletextPage(TeletextPage, std::max(TeletextSubpage, 0), false);
  streamengine::VCR().Tick();
  // The player may be gone after the scheduler's tick switched or stopped.
  if (!Player) return;
  // Counts only ticks that got this far with a player, so the intervals below stand still while
  // nothing plays.
  tmrStatus->Tag = (tmrStatus->Tag + 1) % kStatusTicks;
  // Redrawn on every fourth tick, unless a remote reports a number other than -1. A null
  // ChannelCopy makes DrawChannelInfo show the file instead.
  if ((!Remote || Remote->Number() == -1) && tmrStatus->Tag % 4 == 0) DrawChannelInfo(ChannelCopy.get());
  if (tmrStatus->Tag % 60 == 0 && core::GetSettings().ReadBool("General", "SSaver", true)) {
    // Keeps the screen saver and power saving away.
    vcl::Screen().NudgeCursor(1, 0);
    vcl::Screen().NudgeCursor(-1, 0);
  }
  const uint64_t now = rtl::Clock().TickCount64();
  // Zero means no hiding is pending. An OSD shown at tick 10000 goes on the first pass after
  // 15000, and clearing the mark keeps later passes from hiding it again.
  if (OsdShownTick != 0 && now - OsdShownTick > kOsdShowMs) {
    OsdShownTick = 0;
    playback::GetOSD()->SetVisible(false);
  }
  ShowSubtitleText(false);
  // SignalTick is renewed even if the skin lacks the slider. The level is scaled from percent, so
  // 65 becomes 0.65, and the slider is disabled because it only displays.
  if (HardwareHeld && now - SignalTick > kSignalEveryMs) {
    SignalTick = now;
    if (auto* slider = SkinControl<TVxResizableSlider>(*this, 12006)) {
      slider->SetEnabled(false);
      slider->SetPosition(HardwareHeld->SignalLevel() / 100.0);
    }
  }
}

// The position slider has two sources: progress through the current guide event for live viewing
// without timeshift, otherwise the player's own position and duration.
void TfrmMain::UpdateStatus() {
  if (!Player) return;
  double p = 0, l = 0;
  bool fromGuide = false;
  auto* live = LivePlayer();
  if (live && !live->TimeshiftActive() && ChannelCopy) {
    const rtl::TDateTime now = rtl::Clock().Now();
    // The zero check protects the division below; such an event falls back to the player's values.
    if (auto ev = dvb::EPGBuffer().EventAt(ChannelCopy->Tuning, now); ev && ev->Duration != 0) {
      // Already a fraction, hence l is 1: at 20:30, an event that began at 20:00 and lasts 90
      // minutes gives one third.
      p = (now - ev->Start) / ev->Duration;
      l = 1;
      fromGuide = true;
    }
  }
  if (!fromGuide) {
    p = Player->GetPosition();
    l = Player->GetDuration();
  }
  // A slider the user is holding or dragging is not moved under the hand. Position 300 of 1200
  // gives 0.25; without a duration the position is passed on undivided.
  if (!PositionSliderHeld)
    if (auto* slider = SkinControl<TVxResizableSlider>(*this, 12001); slider && !slider->IsDragging())
      slider->SetPosition(l > 0 ? p / l : p);
  if (auto* slider = SkinControl<TVxResizableSlider>(*this, 12000)) slider->SetPosition(Player->GetVolume());
  if (PlayButton && PauseButton) {
    // Any state other than running counts as stopped, so exactly one of the two buttons is
    // visible.
    const bool play = Player->State != playback::players::kStateRunning;
    PlayButton->SetVisible(play);
    PauseButton->SetVisible(!play);
  }
  streamengine::TMpgInfo info;
  Player->GetMpgInfo(info);
  const uint8_t code = Player->AspectClass(info.AspectX, info.AspectY, info.Height, info.Width);
  ShownAspect = AspectFactor(AspectMode, code);
  // ShownAspect is kept up to date regardless, but the scene is touched only once the window has
  // been activated.
  if (activated_) playback::GetD3DScene().MainTexture().SetAspect(ShownAspect);
  if (auto* record = dynamic_cast<TSkinButton*>(RecordButton)) {
    record->SetEnabled(live != nullptr);
    record->SetPressed(streamengine::VCR().IsRecording());
  }
  // The pressed look is derived from the volume, so turning it down below 0.05 also shows as mute.
  if (auto* mute = SkinControl<TSkinButton>(*this, 25)) mute->SetPressed(Player->GetVolume() < 0.05);
}

void TfrmMain::DrawChannelInfo(const core::TBaseChannel* channel) {
  playback::TOSD* osd = playback::GetOSD();
  const auto& texts = core::DialogTexts();
  if (channel) {
    const rtl::TDateTime now = rtl::Clock().Now();
    dvb::TEPGBuffer& epg = dvb::EPGBuffer();
    const std::optional<dvb::TEPGClass> current = epg.EventAt(channel->Tuning, now);
    // With a current event the next one follows from it; in a guide gap the search runs by service
    // key from the present time, so the following programme can still be shown.
    std::optional<dvb::TEPGClass> next =
        current ? epg.NextEvent(*current) : epg.NextEventAfter(core::MakeServiceKey(channel->Tuning), now);
    std::string title, span, following;
    uint8_t charset = 1;
    if (current) {
      title = current->GetText(1, &charset);
      span = HourMinute(current->Start) + "-" + HourMinute(current->EndTime());
    }
    if (next) {
      following = texts[11] + " " + HourMinute(next->Start) + "-" + HourMinute(next->EndTime()) + " " +
                  next->GetText(1);
    }
    osd->DrawInfo(channel->ListIndex, channel->Name, channel->IsEncrypted(), current ? charset : 1, following, span,
                  title);
    return;
  }
  // Without a channel the name comes from whichever file player is active; with neither, nothing
  // is drawn.
  std::string fileName;
  if (auto* file = dynamic_cast<playback::players::TFileRenderer*>(Player.get())) fileName = file->FileName();
  else if (auto* ts = dynamic_cast<playback::players::TDVBFileRenderer*>(Player.get())) fileName = ts->FileName();
  else return;
  // Tags come from the media-file player; the DVB file player has none.
  std::string album, artist, title;
  if (auto* file = dynamic_cast<playback::players::TFileRenderer*>(Player.get())) {
    artist = file->Author();
    title = file->Title();
  }
  // Reuses the channel layout: -1 replaces the list index, the album line takes the place of the
  // following event and the artist line that of the time span.
  osd->DrawInfo(-1, texts[12] + " " + fileName, false, 1, texts[15] + " " + album, texts[14] + " " + artist,
                texts[13] + " " + title);
}

void TfrmMain::ShowSubtitleText(bool captions) {
  if (!Player) return;
  playback::TTxTSubtitle* band = playback::GetTxtSubtitle();
  if (captions) {
    std::string text = dvb::GetCCDecoder().GetText();
    std::replace(text.begin(), text.end(), '\r', '|');
    band->SetVisible(true);
    band->ShowText(text);
    return;
  }
  // Loaded once, so the test and the lookup use the same page even if the value changes in
  // between.
  const uint16_t page = ::SubtitlePage.load();
  // Teletext pages start at 100, so smaller values mean no subtitle page. The band is then left as
  // it is, not hidden.
  if (page >= 100) {
    band->SetVisible(true);
    band->ShowText(::TeleParser.SubtitlePageText(page));
  }
}

}  // namespace ui
