// The main window's actions: every command a key, a skin control, a skin
// menu, a key map or a plugin can give ends in one of them. Also the
// built-in key table, digit entry, teletext paging, and volume and mute.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "core/ULog.h"
#include "core/USettings.h"
#include "core/uLangConst.h"
#include "dvbdata/teletext/UTeleParser.h"
#include "dvbdata/teletext/UTeletext.h"
#include "ui/dialogs/UScanDialog.h"
#include "hardware/tuner/UHardware.h"
#include "platform/vcl/dialogs/Dialogs.h"
#include "platform/vcl/dialogs/Shell.h"
#include "platform/win/WindowMessages.h"
#include "playback/players/UDVBSourceRenderer.h"
#include "playback/scene/UInfo.h"
#include "playback/scene/UOSD.h"
#include "playback/scene/USceneRender.h"
#include "streamengine/recording/UVCR.h"
#include "ui/input/UInputManager.h"
#include "ui/shell/UfrmMain.h"
#include "ui/skin/USkinButton.h"
#include "ui/skin/USkinSlider.h"

namespace ui {

namespace {

using playback::players::TDVBSourceRenderer;

// Label and pattern list alternate, split at the bars, so a new entry needs both parts or the
// later labels and patterns change places. Adjacent literals join with nothing between them, which
// is why some labels run over a line end here.
constexpr char kOpenFileFilter[] =
    "All Video Files|*.avi;*.mpeg;*.mpg;*.asf;*.mkv;*.divx;*.m1v;*.wmv;*.m2v;*.wma;*.mp3;*.mp4;*.ogm;*.ogg;*.vob;"
    "*.ifo;*.ts;*.murl|DivX Files|*.avi;*.divx|MPEG Files|*.mpg;*.mpeg;*.m1v;*.m2v;*.ts;*.mkv;*.mp3|VIDEO CD "
    "Files|*.dat;*.ifo;*.vob|ASF Files|*.asf;*.murl|WMV, WMA Files|*.wmv;*.wma|OGG & OGM Files|*.ogg;*.ogm|All "
    "Files|*.*";
// The maker's page when [General] VendorURL names none.
constexpr char kDefaultVendorUrl[] = "https://www.orvanta.example/";
// Both ends belong to the range. DoSkinAction tests it ahead of its switch, so a code in it opens
// a menu and never reaches an action.
constexpr int kPopupFirst = 13000, kPopupLast = 13050;

// A form that has not been made counts as hidden, so callers need no null test of their own.
bool FormVisible(const char* name) {
  const vcl::TCustomForm* f = ProgramForm(name);
  return f && f->Visible;
}

// Instant recordings that the scheduler has not started yet are dropped;
// true when there was one.
bool DropWaitingInstantRecordings(streamengine::TVCR& vcr) {
  bool dropped = false;
  // Counts down so that deleting an entry does not shift the ones still to be looked at.
  for (int i = vcr.Count() - 1; i >= 0; --i)
    if (const streamengine::TRecording* r = vcr.GetItem(uint16_t(i)); r && r->Instant() && !r->Running()) {
      // Deletes by the recording's id, not by the loop's index.
      vcr.Delete(r->Id());
      dropped = true;
    }
  return dropped;
}

}  // namespace

// Fills the action pointers and wires their handlers, so it must run before ActionForKey,
// ActionForSkinCode or BindSkinButtons hand any of them out. It needs alActions, actChannelList,
// actLastChannel, actEqualizer and actWindowLess to exist already, because it names and wires
// those without making them.
void TfrmMain::CreateActions() {
  // One row per action. slot is the address of the member pointer, so the loop below can store the
  // new action there. shortCut is a key code with any modifiers or-ed in, and 0 means no shortcut.
  struct TSpec {
    vcl::TAction** slot;
    const char* name;
    const char* caption;
    const char* category;
    vcl::TShortCut shortCut;
  };
  using vcl::scAlt;
  using vcl::scCtrl;
  // List order decides which of two actions sharing a shortcut runs (the first).
  const TSpec specs[] = {
      {&actPlay, "actPlay", "Play", "Renderer", 0},
      {&actPause, "actPause", "Pause", "Renderer", 0},
      {&actStop, "actStop", "Stop/Live", "Renderer", 0},
      {&actPlayPause, "actPlayPause", "Play/Pause", "Renderer", 0},
      {&actRefreshDisplay, "actRefreshDisplay", "Refresh Display", "Renderer", vcl::TShortCut(scCtrl | 'R')},
      {&actSignal, "actSignal", "Signal", "Renderer", 0},
      {&actVCR, "actVCR", "&Recorder...", "Windows", 'V'},
      {&actScanner, "actScanner", "Channel&scan...", "Windows", 'C'},
      {&actEPG, "actEPG", "&TV Guide...", "Windows", 'E'},
      {&actExit, "actExit", "&Exit", "Windows", 0},
      {&actOptions, "actOptions", "&Options...", "Windows", 'O'},
      {&actCam, "actCam", "&Conditional Access Module...", "Windows", 0},
      {&actFullscreen, "actFullscreen", "Fullscreen", "Windows", vcl::TShortCut(scAlt | 13)},
      {&actFileopen, "actFileopen", "Open File...", "Windows", 0},
      {&actUrl, "actUrl", "Vendor", "Windows", 0},
      {&actAbout, "actAbout", "About", "Windows", 0},
      {&actOnTop, "actOnTop", "On Top", "Windows", 0},
      {&actHelp, "actHelp", "Help", "Windows", 112},
      {&actRecord, "actRecord", "Record", "Playback", 'R'},
      {&actTeletext, "actTeletext", "Teletext", "Playback", 'T'},
      {&actMute, "actMute", "Mute", "Playback", vcl::TShortCut(scCtrl | 'M')},
      {&actMiniEPG, "actMiniEPG", "&Mini EPG", "Playback", 9},
      {&actVolUp, "actVolUp", "Volume Up", "Playback", 0},
      {&actVolDown, "actVolDown", "Volume Down", "Playback", 0},
      {&actChUp, "actChUp", "Channel Up", "Playback", 0},
      {&actChDown, "actChDown", "Channel Down", "Playback", 0},
      {&actNextAudioTrack, "actNextAudioTrack", "Next Audio Track", "Playback", 0},
      {&actPreviousAudioTrack, "actPreviousAudioTrack", "Previous Audio Track", "Playback", 0},
      {&actNextSubtitle, "actNextSubtitle", "Next Subtitle", "Playback", 0},
      {&actPreviousSubtitle, "actPreviousSubtitle", "Previous Subtitle", "Playback", 0},
      {&actMulticast, "actMulticast", "Multicast", "Playback", 0},
      {&actRebuildGraph, "actRebuildGraph", "Rebuild Graph", "Playback", vcl::TShortCut(scCtrl | 'R')},
      {&actFastForward, "actFastForward", "Fast Forward", "Playback", 0},
      {&actRewind, "actRewind", "Rewind", "Playback", 0},
      {&actLeftSpeaker, "actLeftSpeaker", "Left", "Playback", 0},
      {&actCenterSpeaker, "actCenterSpeaker", "Center", "Playback", 0},
      {&actRightSpeaker, "actRightSpeaker", "Right", "Playback", 0},
      {&act4_3, "act4_3", "4:3", "Aspect Ratio", 0},
      {&act16_9, "act16_9", "16:9", "Aspect Ratio", 0},
      {&act14_9, "act14_9", "14:9", "Aspect Ratio", 0},
      {&actNoAspect, "actNoAspect", "None", "Aspect Ratio", 0},
      {&actAuto, "actAuto", "Auto", "Aspect Ratio", 0},
      {&actCinemascope, "actCinemascope", "Cinemascope", "Aspect Ratio", 0},
      {&actCycle, "actCycle", "Cycle Aspect", "Aspect Ratio", 0},
      {&actRed, "actRed", "Red", "Remote Keys", 0},
      {&actGreen, "actGreen", "Green", "Remote Keys", 0},
      {&actYellow, "actYellow", "Yellow", "Remote Keys", 0},
      {&actBlue, "actBlue", "Blue", "Remote Keys", 0},
      {&actTVRadio, "actTVRadio", "TV+Radio", "Remote Keys", 0},
      {&actPageUp, "actPageUp", "Page Up", "Remote Keys", 0},
      {&actPageDown, "actPageDown", "Page Down", "Remote Keys", 0},
      {&actKeyBack, "actKeyBack", "Key Back", "Numbers", 0},
  };
  for (const TSpec& s : specs) {
    auto* a = Create<vcl::TAction>();
    a->SetName(s.name);
    a->SetCaption(s.caption);
    a->Category = s.category;
    a->ShortCut = s.shortCut;
    // Actions join the list in table order, and that order settles which of two equal shortcuts
    // wins. Moving a row can therefore change what a key does.
    a->SetActionList(alActions);
    *s.slot = a;
  }
  for (int i = 0; i < 10; ++i) {
    auto* a = Create<vcl::TAction>();
    a->SetName("actKey" + std::to_string(i));
    a->SetCaption(std::to_string(i));
    a->Category = "Numbers";
    a->SetActionList(alActions);
    // The digit is captured by value; a reference to the loop variable would dangle once the loop
    // has ended.
    a->OnExecute = [this, i] { DigitKey(i); };
    actKey[i] = a;
  }
  // The actions made with the form: the key-map file names them so.
  actChannelList->SetName("actChannellist");
  actChannelList->SetCaption("Channellist");
  actChannelList->SetHint("Shows the Channel List");
  actChannelList->Category = "Windows";
  actLastChannel->SetName("actlastchannel");
  actLastChannel->SetCaption("Last Channel");
  actLastChannel->Category = "Playback";
  // Disabled until some channel has been remembered.
  actLastChannel->OnUpdate = [this] { actLastChannel->SetEnabled(!LastChannelId.empty()); };
  actEqualizer->SetCaption("E&qualizer");
  actEqualizer->Category = "Windows";
  actEqualizer->ShortCut = 'Q';
  actEqualizer->OnExecute = [] {};
  actWindowLess->SetCaption("WindowLess");
  actWindowLess->Category = "Windows";
  actWindowLess->ShortCut = 191;
  actWindowLess->OnExecute = [this] { SetWindowLess(!WindowLess); };
  actWindowLess->OnUpdate = [this] {
    actWindowLess->SetChecked(WindowLess);
    // Window-less mode can't be switched while the window is full screen.
    actWindowLess->SetEnabled(!FullScreen);
  };

  // Ties the enabled state to there being a player. The handlers of actPlay, actPause and actStop
  // use Player without a test of their own, so they must run with a player present. The inner
  // lambda copies a, since the parameter is gone by the time the update runs.
  auto withPlayer = [this](vcl::TAction* a) { a->OnUpdate = [this, a] { a->SetEnabled(Player != nullptr); }; };
  // Stricter than withPlayer: a file player leaves these actions disabled, as there is no channel
  // to step from.
  auto withLive = [this](vcl::TAction* a) { a->OnUpdate = [this, a] { a->SetEnabled(LivePlayer() != nullptr); }; };

  withPlayer(actPlay);
  actPlay->OnExecute = [this] { Player->Play(); };
  withPlayer(actPause);
  // Works as a toggle: a paused player resumes. The skin's pause code 0 and key 13 both lead here,
  // so either one pauses and resumes.
  actPause->OnExecute = [this] {
    if (Player->State == playback::players::kStatePaused) Player->Play();
    else Player->Pause();
  };
  withPlayer(actStop);
  // What stop means depends on the player. Live with timeshift running, the first press goes back
  // to the live picture and the next one stops the video and releases it. With a file, the file
  // stops and the last channel is started.
  actStop->OnExecute = [this] {
    if (TDVBSourceRenderer* live = LivePlayer()) {
      if (live->TimeshiftActive()) live->SetTimeshift(false);
      else StopVideo(true);
      // Without this return the live case would run on into the file branch, stopping Player again
      // and tuning the last channel.
      return;
    }
    Player->Stop();
    actLastChannel->Execute();
  };
  withPlayer(actPlayPause);
  actPlayPause->OnExecute = [] {};
  actSignal->OnUpdate = [this] { actSignal->SetEnabled(Player && HardwareHeld); };
  actSignal->OnExecute = [] {};

  // With true, a second press closes the visible window, so the action toggles. The options, about
  // and CAM actions pass false and leave a visible window open.
  actVCR->OnExecute = [this] { ShowForm(ProgramForm("frmRecorder"), true); };
  actVCR->OnUpdate = [this] { actVCR->SetChecked(FormVisible("frmRecorder")); };
  actScanner->OnExecute = [this] { ShowScanDialog(); };
  actEPG->OnExecute = [this] { ShowForm(ProgramForm("frmEPG"), true); };
  actExit->OnUpdate = [this] { actExit->SetEnabled(!streamengine::VCR().IsRecording()); };
  actExit->OnExecute = [this] {
    // Asks again because the enabled state is no fresher than the last update, and a recording may
    // have begun since.
    if (!streamengine::VCR().IsRecording()) Close();
  };
  // ToolWindowVisible includes the options window itself, so the action is also disabled while
  // that window is open.
  actOptions->OnUpdate = [this] { actOptions->SetEnabled(!ToolWindowVisible()); };
  actOptions->OnExecute = [this] { ShowForm(ProgramForm("frmOptions"), false); };
  // Needs a held tuner that has a CI module; the left operand guards the pointer.
  actCam->OnUpdate = [this] { actCam->SetEnabled(HardwareHeld && HardwareHeld->CIModule); };
  actCam->OnExecute = [this] { ShowForm(ProgramForm("frmCIMenu"), false); };
  actFullscreen->OnUpdate = [this] { actFullscreen->SetChecked(FullScreen); };
  actFullscreen->OnExecute = [this] { SetFullScreen(!FullScreen); };
  actFileopen->OnUpdate = [this] { actFileopen->SetEnabled(!Switching); };
  actFileopen->OnExecute = [this] { OpenFile(); };
  actUrl->OnExecute = [] {
    vcl::Shell().OpenDocument(core::GetSettings().ReadString("General", "VendorURL", kDefaultVendorUrl));
  };
  actAbout->OnExecute = [this] { ShowForm(ProgramForm("frmAbout"), false); };
  actOnTop->OnUpdate = [this] { actOnTop->SetChecked(OnTop); };
  actOnTop->OnExecute = [this] {
    OnTop = !OnTop;
    SetTopmost(OnTop);
  };
  actHelp->OnExecute = [] {
    if (vcl::TCustomForm* about = ProgramForm("frmAbout"); about && !about->Visible) about->ShowModal();
  };

  actRecord->OnUpdate = [this] {
    actRecord->SetEnabled(LivePlayer() != nullptr);
    actRecord->SetChecked(streamengine::VCR().IsRecording());
  };
  // One press either starts or ends. With nothing waiting or running it records now; with one
  // running it stops it; with one merely waiting it drops that and starts nothing. If one waits
  // while another runs, both are ended by the same press.
  actRecord->OnExecute = [] {
    streamengine::TVCR& vcr = streamengine::VCR();
    // R again before the recording could start takes it back instead of
    // queueing a second one that a later R would not end.
    const bool waited = DropWaitingInstantRecordings(vcr);
    if (vcr.IsRecording()) vcr.StopRecording(-1);
    // Started now rather than at the next status tick, so R again finds it running.
    else if (!waited && vcr.RecordNow()) vcr.Tick();
  };
  // This update also acts: when the store has no pages left it closes an open teletext view. That
  // comes before SetChecked, so the tick shows the view's state after the closing.
  actTeletext->OnUpdate = [this] {
    const bool pages = ::TeleParser.Count() > 0;
    if (!pages && TeletextVisible()) ToggleTeletext();
    actTeletext->SetEnabled(pages && !ToolWindowVisible());
    actTeletext->SetChecked(TeletextVisible());
  };
  actTeletext->OnExecute = [this] { ToggleTeletext(); };
  withPlayer(actMute);
  actMute->OnExecute = [this] { ToggleMute(); };
  actMiniEPG->OnUpdate = [this] { actMiniEPG->SetChecked(playback::GetOSD()->Visible()); };
  actMiniEPG->OnExecute = [this] {
    playback::TOSD* osd = playback::GetOSD();
    osd->SetVisible(!osd->Visible());
    OsdShownTick = 0;
    // The channel may be null here; the text is then that of the playing file.
    DrawChannelInfo(ChannelCopy.get());
  };
  withPlayer(actVolUp);
  // Volume runs from 0 to 1, so a press moves it by ten percentage points; ChangeVolume holds it
  // at the ends.
  actVolUp->OnExecute = [this] { ChangeVolume(0.1); };
  withPlayer(actVolDown);
  actVolDown->OnExecute = [this] { ChangeVolume(-0.1); };
  withLive(actChUp);
  actChUp->OnExecute = [this] { StepChannel(+1); };
  withLive(actChDown);
  actChDown->OnExecute = [this] { StepChannel(-1); };
  for (const auto& entry : {std::pair{actNextAudioTrack, 1}, std::pair{actPreviousAudioTrack, -1}}) {
    // The handlers outlive this loop and its temporary pairs, so the action and the step are
    // copied into them.
    vcl::TAction* const a = entry.first;
    const auto step = entry.second;
    a->OnUpdate = [this, a] { a->SetEnabled(Player && Player->AudioCount() >= 1); };
    a->OnExecute = [this, step] { StepAudioTrack(step); };
  }
  for (const auto& entry : {std::pair{actNextSubtitle, 1}, std::pair{actPreviousSubtitle, -1}}) {
    vcl::TAction* const a = entry.first;
    const auto step = entry.second;
    a->OnUpdate = [this, a] { a->SetChecked(Player && Player->SubtitleCount() >= 1); };
    a->OnExecute = [this, step] { StepSubtitle(step); };
  }
  actMulticast->SetVisible(false);
  actMulticast->SetEnabled(false);
  actMulticast->OnUpdate = [this] { actMulticast->SetEnabled(false); };
  actMulticast->OnExecute = [] {};
  actRebuildGraph->OnExecute = [this] {
    playback::GetD3DScene().ResetDevice();
    // Follows the reset so that the shader is set on the device as it stands afterwards.
    ApplyShader();
  };
  withPlayer(actFastForward);
  actFastForward->OnExecute = [this] { StepPosition(10); };
  withPlayer(actRewind);
  actRewind->OnExecute = [this] { StepPosition(-10); };
  const std::pair<vcl::TAction*, int> speakers[] = {{actLeftSpeaker, 0}, {actCenterSpeaker, 1}, {actRightSpeaker, 2}};
  for (const auto& entry : speakers) {
    vcl::TAction* const a = entry.first;
    const auto mode = entry.second;
    a->OnUpdate = [this, a, mode] {
      a->SetEnabled(Player != nullptr);
      // Compares with the player's own setting, so at most one of the three speaker actions is
      // ticked, and none without a player.
      a->SetChecked(Player && Player->GetAudioChannel() == mode);
    };
    a->OnExecute = [this, mode] { Player->SetAudioChannel(mode); };
  }
  // The numbers are the values of AspectMode: 0 auto, 1 none, 2 is 4:3, 3 is 14:9, 4 is 16:9 and 5
  // cinemascope. The ticks compare against them, and actCycle walks them in that numeric order,
  // not in the order of this table.
  const std::pair<vcl::TAction*, uint8_t> aspects[] = {{act4_3, 2},      {act16_9, 4}, {act14_9, 3},
                                                       {actNoAspect, 1}, {actAuto, 0}, {actCinemascope, 5}};
  for (const auto& entry : aspects) {
    vcl::TAction* const a = entry.first;
    const auto mode = entry.second;
    a->OnUpdate = [this, a, mode] {
      a->SetEnabled(Player != nullptr);
      a->SetChecked(AspectMode == mode);
    };
    a->OnExecute = [this, mode] { SetAspectMode(mode); };
  }
  // From 5 the next is 6 % 6 = 0, back to auto. The divisor must grow with the table above when a
  // mode is added.
  actCycle->OnExecute = [this] { SetAspectMode(uint8_t((AspectMode + 1) % 6)); };

  // The colour keys have two uses: with teletext showing they follow the page's coloured links,
  // otherwise they size the picture. The row's place gives the link, so actGreen in row 1 is link
  // 2 or 100 percent. actBlue, wired below, is link 4.
  const std::pair<vcl::TAction*, int> sizes[] = {{actRed, 50}, {actGreen, 100}, {actYellow, 200}};
  for (int i = 0; i < 3; ++i) {
    const int percent = sizes[i].second;
    sizes[i].first->OnExecute = [this, i, percent] {
      const bool visible = TeletextVisible();
      TeletextLink(i + 1);
      if (!visible) FitVideoSize(percent);
    };
  }
  actBlue->OnExecute = [this] {
    const bool visible = TeletextVisible();
    TeletextLink(4);
    if (!visible) actNextAudioTrack->Execute();
  };
  actTVRadio->OnExecute = [this] {
    SidePanelPinned = false;
    tvChannels->SetVisible(false);
  };
  for (const auto& entry : {std::pair{actPageUp, true}, std::pair{actPageDown, false}}) {
    vcl::TAction* const a = entry.first;
    const auto up = entry.second;
    a->OnExecute = [this, up] {
      if (!TeletextVisible()) return;
      // Works on copies, so the current page stays as it is when the store finds no neighbour. A
      // subpage of -1, meaning none chosen yet, searches from 0.
      int32_t page = TeletextPage, subpage = TeletextSubpage < 0 ? 0 : TeletextSubpage;
      if (up ? ::TeleParser.NextPage(page, subpage) : ::TeleParser.PrevPage(page, subpage))
        ShowTeletextPage(page, subpage, true);
    };
  }
  // The back key takes the digits' path as a special value, so it corrects either a page number or
  // a channel number, whichever is being typed.
  actKeyBack->OnExecute = [this] { DigitKey(kRemoteKeyBack); };

  Teletext = Create<TTeletext>();
  Teletext->SetName("Teletext");
  Teletext->SetParent(this);
  Teletext->SetVisible(false);
  Remote = std::make_unique<TRemote>(2000);
  // Typing and committing are kept apart: a changed number is merely previewed, and the committed
  // one is played. Both callbacks hold this form, which owns Remote and so outlives it.
  Remote->OnChange = [this](TRemote& r) { PreviewNumber(r.Number()); };
  Remote->OnCommit = [this](TRemote& r) { CommitNumber(r.Number()); };

  OnKeyDown = [this](win::WORD& key, vcl::TShiftState shift) { FormKeyDown(key, shift); };
  NotifySkinAction = [this](int code, std::optional<int>& value) {
    // A slider reports while moved and when let go; a button by its click.
    if (value && *value == 0) return;
    DoSkinAction(code);
  };
}

// Codes with no action of their own, such as 7, 12000, 12001 and 14001, give nullptr here and are
// dealt with by DoSkinAction. Code 0 is a real code, the pause action, so it can't serve as
// "none". The codes must agree with the table in BindSkinButtons.
vcl::TAction* TfrmMain::ActionForSkinCode(int32_t code) const {
  switch (code) {
    case 0: return actPause;
    case 6: return actExit;
    case 8: return actChDown;
    case 9: return actChUp;
    case 10: return actNextAudioTrack;
    case 11: return actPreviousAudioTrack;
    case 12: return actNextSubtitle;
    case 13: return actPreviousSubtitle;
    case 14: return actVolUp;
    case 15: return actVolDown;
    case 16: return actPlayPause;
    case 17: return actFastForward;
    case 18: return actRewind;
    case 25: return actMute;
    case 34: return actRecord;
    case 63: return actLastChannel;
    case 92: return actPlay;
    case 93: return actStop;
    case 111: return actUrl;
    case 11000: return actFileopen;
    case 11001: return actScanner;
    case 11002: return actEPG;
    case 11003: return actVCR;
    case 11004: return actAbout;
    case 11005: return actMiniEPG;
    case 11006: return actOptions;
    case 11007: return actCam;
    case 11008: return actTeletext;
    case 14000: return actFullscreen;
    default: return nullptr;
  }
}

// Three stages: menu codes first, then codes that need more than an action, then the lookup in
// ActionForSkinCode. A code unknown to all three does nothing but the closing status tick.
void TfrmMain::DoSkinAction(int32_t code) {
  if (code >= kPopupFirst && code <= kPopupLast) {
    PopupSkinMenu(code);
    return;
  }
  switch (code) {
    case 6:
      actExit->Execute();
      break;
    case 7:
      actChannelList->Execute();
      break;
    // The slider is found again by its code because a skin action carries no control. A skin
    // without it leaves c null, and the cast then gives null too.
    case 12000: {
      vcl::TControl* c = nullptr;
      FindSkinControl(12000, c);
      if (auto* slider = dynamic_cast<TVxResizableSlider*>(c); slider && Player) Player->SetVolume(slider->Position());
      break;
    }
    // The slider's position is a fraction of the duration: 0.25 in a file of 7200 seconds seeks to
    // 1800. Nothing is sought while PositionSliderHeld is set.
    case 12001: {
      vcl::TControl* c = nullptr;
      FindSkinControl(12001, c);
      if (auto* slider = dynamic_cast<TVxResizableSlider*>(c); slider && Player && !PositionSliderHeld)
        Player->SetPosition(Player->GetDuration() * slider->Position());
      break;
    }
    case 14000:
      SetFullScreen(!FullScreen);
      Invalidate();
      break;
    case 14001:
      // Posted, not sent, so minimising begins after this handler has returned, and goes through
      // the window's usual system command handling.
      win::PostMessage(Handle(), win::WM_SYSCOMMAND, win::SC_MINIMIZE, 0);
      break;
    default:
      if (vcl::TAction* a = ActionForSkinCode(code)) a->Execute();
      break;
  }
  // Runs a status tick at once, so the display shows the result without waiting for the timer. The
  // menu codes have returned earlier and skip it.
  tmrStatusTimer();
}

// Opens under the control that asked, or at the mouse cursor when the skin has no control with
// that code.
void TfrmMain::PopupSkinMenu(int32_t code) {
  // The skin's menu text fills pmMenu once its parser is wired in.
  pmMenu->Tag = code;
  vcl::TControl* c = nullptr;
  FindSkinControl(code, c);
  if (c) {
    // The form's client area starts at its corner: the skin draws its own frame.
    const vcl::TPoint o = c->FormOrigin();
    // Turns the control's place in the form into screen coordinates at its lower edge. With the
    // window at Top 50, the control at 10 and 20 high, the menu opens at 80.
    pmMenu->Popup(Left + o.X, Top + o.Y + c->Height);
  } else {
    const vcl::TPoint p = vcl::Screen().CursorPos();
    pmMenu->Popup(p.X, p.Y);
  }
  if (c) c->Invalidate();
}

// Looks up controls that exist at the time of the call, so it must run after the skin has made
// them. The main window and the control bar are both searched, since a skin may place a button in
// either.
void TfrmMain::BindSkinButtons() {
  const std::pair<int, vcl::TAction*> bound[] = {
      {11008, actTeletext}, {11002, actEPG}, {11007, actCam}, {11003, actVCR},  {25, actMute},     {92, actPlay},
      {0, actPause},        {93, actStop},   {63, actLastChannel}, {9, actChUp}, {8, actChDown}, {11006, actOptions}};
  auto* bar = dynamic_cast<TSkinForm*>(ProgramForm("frmControl"));
  for (TSkinForm* form : {static_cast<TSkinForm*>(this), bar}) {
    // The control bar may not have been made yet; the main window is still bound.
    if (!form) continue;
    for (auto [code, action] : bound) {
      vcl::TControl* c = nullptr;
      // A skin need not have every button, so a code that isn't found is passed over.
      if (form->FindSkinControl(code, c) == com::S_OK && c) c->SetAction(action);
    }
  }
}

// ---------------------------------------------------------------- keys

vcl::TAction* TfrmMain::ActionForKey(win::WORD key) const {
  // The two digit rows share the same actions: key 53 and keypad key 101 both give actKey[5].
  if (key >= 48 && key <= 57) return actKey[key - 48];
  if (key >= 96 && key <= 105) return actKey[key - 96];
  // This table is separate from the ShortCut values set in CreateActions, and a letter can differ
  // between them: 'V' (86) is actCycle here but the shortcut of actVCR. Check both when moving a
  // key.
  switch (key) {
    case 8: return actKeyBack;
    case 13: return actPause;
    case 37: return actVolDown;
    case 38: return actChUp;
    case 39: return actVolUp;
    case 40: return actChDown;
    case 43:
    case 107: return actPageUp;
    case 45:
    case 109: return actPageDown;
    case 69: return actEPG;
    case 70: return actFullscreen;
    case 73: return actMiniEPG;
    case 77: return actMute;
    case 80: return actStop;
    case 82: return actRecord;
    case 83: return actVCR;
    case 84: return actTeletext;
    case 86: return actCycle;
    case 113: return actOptions;
    case 116: return actRed;
    case 117: return actGreen;
    case 118: return actYellow;
    case 119: return actBlue;
    case 120: return actTVRadio;
    default: return nullptr;
  }
}

bool TfrmMain::MapKey(win::WORD key, vcl::TShiftState shift) {
  // The map is searched by the key's text, which includes the shift state; ActionForKey ignores
  // that state.
  return GetInputManager().ExecuteKey("Keyboard", KeyToText(key, shift));
}

// A key is offered to the key map first and to the built-in table second, so a mapping overrides
// the table. Setting key to 0 tells the caller it was used up.
void TfrmMain::FormKeyDown(win::WORD& key, vcl::TShiftState shift) {
  // Leaves key untouched, so the open channel list or favourites window can use it for its own
  // navigation.
  if (tvChannels->Visible || FormVisible("frmFavourites")) return;
  if (MapKey(key, shift)) {
    key = 0;
    return;
  }
  vcl::TAction* a = ActionForKey(key);
  if (!a) return;
  // Cleared before the suspended test, so a key in the table is used up even when its action may
  // not run. The key map above is not held back by the suspension.
  key = 0;
  // The action list is suspended while the channel list has the focus.
  if (alActions->State == vcl::TActionListState::asSuspended) return;
  a->Execute();
}

void TfrmMain::KeyFromPlugin(uint16_t key) {
  // FormKeyDown takes the key by reference and clears it, so it gets a local copy. Plugin keys
  // carry no shift state.
  win::WORD k = key;
  FormKeyDown(k, {});
}

// With teletext hidden, digits build a channel number in Remote. With it showing they build a page
// number, and the page is shown after each accepted key.
void TfrmMain::DigitKey(int digit) {
  if (!TeletextVisible()) {
    if (Remote) Remote->AddDigit(digit);
    return;
  }
  if (digit == kRemoteKeyBack) {
    if (!TeletextDigits.empty()) TeletextDigits.pop_back();
  } else {
    // After three digits the number is complete, and the next digit starts a new one: "123" and
    // then 4 gives "4".
    const bool full = TeletextDigits.size() >= 3;
    // Pages run from 100 to 899, so 0 and 9 are refused as first digit, including when they would
    // start a new number. This also keeps the widening loop below finite, as a page of 0 would
    // stay 0 however often it is multiplied.
    if ((digit == 0 || digit == 9) && (TeletextDigits.empty() || full)) return;
    if (full) TeletextDigits.clear();
    TeletextDigits += char('0' + digit);
  }
  // A part number is widened with zeros: "1" shows page 100, "12" page 120 and "123" itself. With
  // every digit taken back the page is 100.
  int page = 100;
  if (!TeletextDigits.empty()) {
    page = std::stoi(TeletextDigits);
    while (page < 100) page *= 10;
  }
  ShowTeletextPage(page, 0, true);
}

// ---------------------------------------------------------------- teletext

bool TfrmMain::TeletextVisible() const { return Teletext && Teletext->Visible; }

void TfrmMain::ToggleTeletext() {
  Teletext->SetVisible(!Teletext->Visible);
  if (Teletext->Visible) {
    // The view is laid over the video panel each time it opens, as the panel may have moved or
    // changed size while it was hidden.
    Teletext->SetBounds(pnlVideo->Left, pnlVideo->Top, pnlVideo->Width, pnlVideo->Height);
    // Forced, because the page was perhaps shown before and would otherwise count as unchanged and
    // not be drawn. The starting subpage -1 becomes 0.
    ShowTeletextPage(TeletextPage, std::max(TeletextSubpage, 0), true);
  }
  FormResize();
}

// Fetches a page, remembers it as the current one and draws it. TeletextLock is held to the end
// and isn't recursive, so nothing called from here may come back into this method.
void TfrmMain::ShowTeletextPage(int32_t page, int32_t subpage, bool forced) {
  std::lock_guard lock(TeletextLock);
  std::optional<TPageClass> found;
  ::TeleParser.GetPage(page, subpage, found);
  // When the wanted page isn't in the store, the one on screen is used again. A forced call then
  // still redraws it, which brings the typed digits in its label up to date.
  if (!found && ShownPage) found = *ShownPage;
  if (!found) return;
  // The store marks a page changed until it is shown; another page than the
  // one on screen is drawn too, or a link to a page seen before would do nothing.
  const bool changed = (found->Flags & TPageFlag::Received) || !ShownPage || ShownPage->Page != found->Page ||
                       ShownPage->SubPage != found->SubPage;
  if (!forced && !changed) return;
  // TeletextLink takes its link targets from this page, so it must be replaced together with what
  // is drawn.
  ShownPage = std::make_unique<TPageClass>(*found);
  ::TeleParser.MarkShown(found->Page, found->SubPage);
  // Taken from the page found, not from the arguments, since the fallback may have put another
  // page in place of the one asked for.
  TeletextPage = found->Page;
  TeletextSubpage = found->SubPage;
  Teletext->SetLanguage(found->Language());
  std::string label = TeletextDigits;
  // Pads the typed digits to three places: "12" becomes "12-", and no digits give "---".
  label.resize(3, '-');
  Teletext->TeletextID = label;
  std::optional<std::array<int16_t, 6>> links;
  if (found->Flags & TPageFlag::HasLinks) links = found->Links;
  Teletext->RenderPage(found->Chars, links, false);
}

void TfrmMain::TeletextLink(int link) {
  if (!ShownPage || !(ShownPage->Flags & TPageFlag::HasLinks)) return;
  // Links are counted from 1, so link must be at least 1 and within the array. The target is
  // copied out first, because ShowTeletextPage replaces ShownPage. A target of 0 or less means the
  // page has no such link.
  const int16_t page = ShownPage->Links[size_t(link - 1)];
  if (page > 0) ShowTeletextPage(page, 0, false);
}

// ---------------------------------------------------------------- playback

void TfrmMain::ChangeVolume(double step) {
  if (!Player) return;
  // Holds the result between 0 and 1, so a step up from 0.95 ends at 1.0.
  const double v = std::clamp(Player->GetVolume() + step, 0.0, 1.0);
  Player->SetVolume(v);
  // Any volume change ends a mute. ToggleMute depends on this order and stores its value after
  // calling here.
  VolumeBeforeMute = -1.0;
  char text[64];
  // Rounds because the product may fall just short: 0.29 * 100 is slightly below 29 and would be
  // cut to 28.
  std::snprintf(text, sizeof text, "%s %d%%", core::DialogTexts()[26].c_str(), int(std::lround(v * 100)));
  ShowInfoText(text, 1500);
  auto* bar = dynamic_cast<vcl::TCustomForm*>(ProgramForm("frmControl"));
  // The control bar's own status pass comes with the control bar.
  if (!bar || !bar->Visible) tmrStatusTimer();
}

void TfrmMain::ToggleMute() {
  if (!Player) return;
  // -1.0 marks "not muted". It is assigned and never calculated, and no volume can equal it, so
  // the exact comparison holds.
  if (VolumeBeforeMute == -1.0) {
    const double before = Player->GetVolume();
    ChangeVolume(-before);
    // Must follow ChangeVolume, which resets the field. From 0.6 the step is -0.6, the volume
    // becomes 0 and 0.6 is kept for the way back.
    VolumeBeforeMute = before;
  } else {
    // Copied first, because ChangeVolume clears the field. The step is the difference to the
    // present volume, so 0.6 comes back from 0.
    const double before = VolumeBeforeMute;
    ChangeVolume(before - Player->GetVolume());
    VolumeBeforeMute = -1.0;
  }
}

void TfrmMain::StepSubtitle(int step) {
  if (!Player) return;
  const int count = Player->SubtitleCount();
  if (count < 1) return;
  int index = Player->GetSubtitleIndex() + step;
  // Index -1 is "no subtitle". With two tracks, stepping forward gives 0, 1, -1 and 0 again.
  // Stepping back goes from 0 or from -1 to the last track, 1, so "none" is reached going forward.
  if (index >= count) index = -1;
  else if (index < 0 && step < 0) index = count - 1;
  Player->SelectSubtitle(index);
}

void TfrmMain::StepPosition(double seconds) {
  if (!Player) return;
  if (TDVBSourceRenderer* live = LivePlayer()) {
    double total = 0, current = 0;
    // A live player moves within its timeshift range, and the present place comes back through
    // current. The total is filled in by the same call but not needed here.
    live->GetTimeshiftRange(total, current);
    live->SeekTimeshift(current + seconds);
  } else {
    Player->SetPosition(Player->GetPosition() + seconds);
  }
}

void TfrmMain::SetAspectMode(uint8_t mode) {
  // Kept without a player too, so the choice is there when one starts; with a player the status
  // update takes it up at once.
  AspectMode = mode;
  if (Player) UpdateStatus();
}

// ---------------------------------------------------------------- windows

bool TfrmMain::ToolWindowVisible() const {
  // These must match the forms' names exactly, since an unknown name merely counts as not visible.
  // actOptions and actTeletext are disabled while one of them shows.
  for (const char* name : {"frmEPG", "frmRecorder", "frmOptions", "frmAbout", "frmCIMenu"})
    if (FormVisible(name)) return true;
  return false;
}

void TfrmMain::ShowForm(vcl::TCustomForm* form, bool closeWhenVisible) {
  if (form) {
    if (!form->Visible) {
      // ShowModal returns when the form is closed, so the update at the end sees the state after
      // closing. A form already visible must not be shown modally, hence the test.
      form->ShowModal();
    } else if (closeWhenVisible) {
      // Set before Close, so the modal call that is still waiting on this form ends with mrOk.
      form->ModalResult = vcl::mrOk;
      form->Close();
    }
  }
  // Runs for a null form as well, so ticks and enabled states are refreshed whatever happened
  // above.
  alActions->UpdateActions();
}

void TfrmMain::ShowScanDialog() {
  // Made anew for each scan and destroyed on return. It has no owner, so nothing else will try to
  // delete it.
  TfrmScan scan(nullptr, Devices);
  scan.ShowModal();
}

void TfrmMain::OpenFile() {
  vcl::TFileDialogOptions options;
  options.Filter = kOpenFileFilter;
  const std::optional<std::string> file = vcl::Dialogs().OpenFile(options);
  // A cancelled dialog gives no name, and what is playing goes on undisturbed.
  if (file && !file->empty()) PlayFile(*file);
}

}  // namespace ui
