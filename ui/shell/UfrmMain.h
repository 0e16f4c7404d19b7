#pragma once
// The skinned main window: owner of the video panel with the scene, the side
// panels, the control bar and the current channel, tuner and player. Made
// first by the program main; its destroy handler runs last at program end.
// User-interface thread only.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/uChannelDef.h"
#include "core/uNotify.h"
#include "dvbdata/teletext/UTeleParser.h"
#include "platform/vcl/actions/ActnList.h"
#include "platform/vcl/controls/ImgList.h"
#include "platform/vcl/forms/Timer.h"
#include "platform/vcl/menus/Menus.h"
#include "platform/vcl/video/VideoPanel.h"
#include "playback/media/UTags.h"
#include "playback/players/URenderer.h"
#include "streamengine/recording/IVCRServices.h"
#include "ui/plugins/UPluginMenu.h"
#include "ui/input/URemote.h"
#include "ui/shell/ULaterForms.h"
#include "ui/skin/UVxSkin.h"

namespace hardware {
class TDVBHardware;
}
namespace dvb {
class TPMTParser;
}
namespace playback {
class TOSD;
namespace players {
class TDVBSourceRenderer;
}  // namespace players
}  // namespace playback
namespace hardware {
class TDVBDevice;
}
class TTeletext;


namespace ui {

// Power broadcast events (WParam of WM_POWERBROADCAST).
enum : uint32_t {
  PBT_APMQUERYSUSPEND = 0,
  PBT_APMQUERYSTANDBY = 1,
  PBT_APMSUSPEND = 4,
  PBT_APMSTANDBY = 5,
  PBT_APMRESUMECRITICAL = 6,
  PBT_APMRESUMESUSPEND = 7,
  PBT_APMRESUMESTANDBY = 8,
  PBT_APMRESUMEAUTOMATIC = 18,
};

// One of the program's forms by its name; null when it is not made.
inline vcl::TCustomForm* ProgramForm(const char* name) {
  return dynamic_cast<vcl::TCustomForm*>(vcl::Application().FindComponent(name));
}

// Shown for a refused close (during a channel switch too).
constexpr char kRecordInProgressText[] =
    "A record is in progress.|Please cancel the record to switch to another channel.";

class TfrmMain : public TSkinForm, public streamengine::IVCRMainWindow {
public:
  explicit TfrmMain(vcl::TComponent* owner);
  ~TfrmMain() override;

  // ---- components of the form
  vcl::TVideoPanel* pnlVideo;
  TframeDVBChannelList* tvChannels;
  vcl::TTimer* tmrStatus;
  vcl::TTimer* tmrCurHide;
  vcl::TImageList* ilImages;
  vcl::TActionList* alActions;
  vcl::TAction* actChannelList;
  vcl::TAction* actLastChannel;
  vcl::TAction* actEqualizer;
  vcl::TAction* actWindowLess;
  vcl::TPopupMenu* pmMain;
  vcl::TPopupMenu* pmMenu;
  vcl::TMenuItem* miPictureInPicture;
  vcl::TMenuItem* miPiPNone;
  vcl::TMenuItem* miPortal;
  vcl::TMenuItem* miAudio;
  vcl::TMenuItem* miSubtitles;
  vcl::TMenuItem* miSubtitleNone;
  vcl::TMenuItem* miFilter;
  vcl::TMenuItem* miOpenStream;
  vcl::TMenuItem* miShaders;
  vcl::TMenuItem* miShaderNone;
  vcl::TMenuItem* miAudioChannel = nullptr;

  // ---- state
  std::unique_ptr<core::TBaseChannel> ChannelCopy;
  std::unique_ptr<playback::players::TRenderer> Player;
  // The device registry tuners come from (the program's; tests give their own).
  hardware::TDVBDevice* Devices;
  hardware::TDVBHardware* HardwareHeld = nullptr;
  std::string LastChannelId;
  bool RememberChannel = false;
  bool Switching = false;
  bool FullScreen = false;
  gdi::TRect SavedBounds{};
  bool WindowLess = false;
  bool OnTop = false;
  bool ShowFavourites = false;
  bool SidePanelPinned = false;
  uint8_t AspectMode = 0;
  std::string ShaderName;
  std::string EPGLanguage;
  // The program's arguments, joined by carriage returns (the "-f" switch).
  std::string CommandLine;  // the preferred language of EPG texts, 3 letters
  int32_t TeletextPage = 100, TeletextSubpage = -1;
  uint64_t OsdShownTick = 0;
  double VolumeBeforeMute = -1.0;
  bool PositionSliderHeld = false;
  bool ResumeDone = false;
  int MinSize[2] = {0, 0};
  vcl::TControl* PlayButton = nullptr;
  vcl::TControl* PauseButton = nullptr;
  vcl::TControl* RecordButton = nullptr;
  std::mutex TeletextLock;

  // ---- operations
  void LoadWindowSettings();
  void SaveWindowSettings();
  void ApplyShader();
  // A click in the Shaders menu: its caption names the shader ("None" for none).
  void ShaderClick(vcl::TMenuItem* item);
  void SetFullScreen(bool on);
  void SetWindowLess(bool on);
  void SetOnTop(bool on);
  // The client area p percent of the picture's size (with a player, not in full screen).
  void FitVideoSize(int percent);
  void FitTeletextView();
  void FormResize();
  // The screen saver stays off while the program runs unminimised and
  // [General] SSaver is set.
  void UpdateScreenSaver();

  // ---- the scheduler's view (IVCRMainWindow)
  hardware::TDVBHardware* Hardware() override { return HardwareHeld; }
  streamengine::IVCRPlayer* Renderer() override;
  const core::TBaseChannel* Channel() override { return ChannelCopy.get(); }
  bool PlayChannel(core::TBaseChannel* channel, bool remember) override;
  void StopVideo(bool release) override;
  win::HWND Handle() override { return TSkinForm::Handle(); }
  void ShowMessage(const std::string& text, const std::string& caption) override;
  bool Terminating() override { return terminating_; }

  // ---- playing
  // tags: the OSD texts of the file; nullptr reads them from the file.
  void PlayFile(const std::string& fileName, const playback::media::TMediaFileInfo* tags = nullptr);
  playback::media::TMediaFileInfo FileTags;
  void ClearRendererPids();
  void SetRendererPids(playback::players::TDVBSourceRenderer* player);
  void CheckPmtChange();
  void FollowPmtPid();
  int NextChannelIndex(const core::TBaseChannel* channel, int step);
  bool CanTuneChannel(const core::TTuningRec& tuning);
  // Channel up (+1) and down (-1); the last channel.
  void StepChannel(int step);
  void PlayLastChannel();
  // The favourites pop-up: its hooks into this window, a step through it
  // (false when it has no rows) and the switch between it and the channel list.
  void ConnectFavourites(TfrmFavourites& favourites);
  bool StepFavourites(int step);
  void SwitchSidePanel();
  // Picture in picture: a click on an entry of its menu ticks that entry;
  // Tag 0 stops it, else the channel with that id number shows (read as
  // unsigned: the id numbers of ATSC channels have the top bit set).
  void PiPClick(vcl::TMenuItem* item);
  void StartPiP(uint32_t channelIdNumber);
  // A click in the audio menu: another audio PID of the live channel plays
  // its subchannel; for a file player the entry's track (Tag 1 is the first).
  void AudioClick(vcl::TMenuItem* item);
  // Next (+1) or previous (-1) audio track of the player, wrapping around.
  void StepAudioTrack(int step);
  // Portal entry Tag (1-based) plays the list channel it names.
  void PortalClick(int32_t tag);
  // The play menus of the pop-up menu: rebuilt when it opens, cut back to
  // their fixed entries after a stop and a start, the Filter menu filled at
  // each start.
  void RebuildPlayMenus();
  void ResetPlayMenus();
  void BuildFilterMenu();
  // A click in the Subtitles menu: Tag - 1 is the track, "None" -1.
  void SubtitleClick(vcl::TMenuItem* item);
  // The CAM dialog reaches the held tuner's CI module and takes its MMI events.
  void HookCIMenu();
  // A short text on the info band for ms milliseconds.
  void ShowInfoText(const std::string& text, uint32_t ms);
  std::string LastInfoText;  // the info band's last text from ShowInfoText
  // The OSD text of the playing channel, or of the playing file.
  void ShowChannelInfo();
  void ShowForm(const std::string& name);
  // The key handler and the skin actions, reached by plugins too.
  virtual void KeyFromPlugin(uint16_t key);
  virtual void DoSkinAction(int32_t code);
  playback::players::TDVBSourceRenderer* LivePlayer() const;

  // ---- the mouse and the side panel (points in the window's coordinates)
  void MouseMovedTo(int x, int y);
  void MousePressedAt(vcl::TMouseButton button, int x, int y);
  void MouseReleased();
  void CursorHideTimer();
  // The numeric entry: the OSD previews the channel at that list position,
  // and a committed number plays it.
  void PreviewNumber(int32_t number);
  void CommitNumber(int32_t number);
  void ChannelListEntered();
  void ChannelListLeft();
  dvb::TPMTParser* PmtParser() const { return pmtParser_.get(); }

  // ---- plugins
  // The input host, then the plugin host with its "Plugins" menu entry.
  void LoadPlugins();
  // A program event to the plugins (the tuning record for a started channel).
  bool SendPluginEvent(int32_t event, const core::TTuningRec* tuning = nullptr);
  // The shutdown event, then the plugin host and its menus go.
  void FreePlugins();
  vcl::TMenuItem* PluginsMenuItem() const { return pluginMenus_ ? pluginMenus_->PluginsMenuItem() : nullptr; }

  // ---- the private message protocol
  // The result of a WM_DVBNOTIFY code.
  win::LRESULT DVBNotify(win::WPARAM code, win::LPARAM lParam);
  void GraphNotify(win::LPARAM instance);
  void DVBSourceEvent(win::WPARAM wParam);
  void DropFiles(const std::vector<std::string>& files);
  // True when msg is one of the play and protocol messages (then handled).
  bool HandlePlayMessage(win::TMessage& msg);

  bool Activated() const { return activated_; }
  void WndProc(win::TMessage& msg) override;

  // ---- actions, skin action codes and keyboard (UfrmMainActions.cpp)
  vcl::TAction *actPlay, *actPause, *actStop, *actPlayPause, *actRefreshDisplay, *actSignal, *actVCR, *actScanner,
      *actEPG, *actExit, *actOptions, *actCam, *actFullscreen, *actFileopen, *actUrl, *actAbout, *actOnTop, *actHelp,
      *actRecord, *actTeletext, *actMute, *actMiniEPG, *actVolUp, *actVolDown, *actChUp, *actChDown,
      *actNextAudioTrack, *actPreviousAudioTrack, *actNextSubtitle, *actPreviousSubtitle, *actMulticast,
      *actRebuildGraph, *actFastForward, *actRewind, *actLeftSpeaker, *actCenterSpeaker, *actRightSpeaker, *act4_3,
      *act16_9, *act14_9, *actNoAspect, *actAuto, *actCinemascope, *actCycle, *actRed, *actGreen, *actYellow,
      *actBlue, *actTVRadio, *actPageUp, *actPageDown, *actKeyBack;
  vcl::TAction* actKey[10];
  // The teletext view over the video; hidden until the Teletext action.
  TTeletext* Teletext = nullptr;
  // The page digits typed so far (at most three).
  std::string TeletextDigits;
  std::unique_ptr<TPageClass> ShownPage;
  // Numeric channel entry; what a committed number plays is wired with it.
  std::unique_ptr<TRemote> Remote;
  void CreateActions();
  // The action a skin control or plugin code names; nullptr for none.
  vcl::TAction* ActionForSkinCode(int32_t code) const;
  // The built-in key table, by virtual key alone; nullptr for a key not in it.
  vcl::TAction* ActionForKey(win::WORD key) const;
  void FormKeyDown(win::WORD& key, vcl::TShiftState shift);
  // The key map's turn at a key first; true when it ran an action.
  virtual bool MapKey(win::WORD key, vcl::TShiftState shift);
  void DigitKey(int digit);
  void ShowTeletextPage(int32_t page, int32_t subpage, bool forced);
  void TeletextLink(int link);
  bool TeletextVisible() const;
  void ToggleTeletext();
  void ChangeVolume(double step);
  void ToggleMute();
  void StepSubtitle(int step);
  void StepPosition(double seconds);
  void SetAspectMode(uint8_t mode);
  // Shows a hidden form modally, or closes a visible one when asked.
  void ShowForm(vcl::TCustomForm* form, bool closeWhenVisible);
  void ShowScanDialog();
  void OpenFile();
  void BindSkinButtons();
  void PopupSkinMenu(int32_t code);
  // Whether one of the EPG, recorder, options, about and CAM windows shows.
  bool ToolWindowVisible() const;

  // ---- status timer and status display (UfrmMainStatus.cpp)
  // One status tick: what tmrStatus runs each second.
  void tmrStatusTimer();
  void UpdateStatus();
  // The OSD text of a channel, or of the playing file without one.
  void DrawChannelInfo(const core::TBaseChannel* channel);
  // Refreshes the subtitle band: the caption text, or the teletext subtitle page.
  void ShowSubtitleText(bool captions);
  // Width / height of the picture for an aspect mode and the picture's aspect code.
  static float AspectFactor(uint8_t mode, uint8_t pictureCode);
  uint64_t SignalTick = 0;
  float ShownAspect = 1.0f;

protected:
  virtual void FormCreate();
  void FormShow();
  void FormActivate();
  void FormCloseQuery(bool& canClose);
  void FormClose(vcl::TCloseAction& action);
  void FormDestroy();
  void Notify(uint8_t kind, int32_t code, int32_t data, bool& cancel);

private:
  void SetTimeZoneOffset();
  void LoadSkinAndOsdColours();
  void AfterSkin();
  void BuildScene();
  void PowerBroadcast(win::TMessage& msg);
  void SysCommand(win::TMessage& msg);
  void ToggleSidePanel();
  void WireMouse();
  // The pop-up menu's fixed entries in their order; the show rules when it opens.
  void BuildMainMenu();
  void ShowMainMenuEntries();
  vcl::TControl* FavouritesPanel() const;
  vcl::TControl* ControlBar() const;
  vcl::TControl* ChosenSidePanel() const;
  void HideSidePanels();
  bool InResizeCorner(int x, int y) const;
  vcl::TPoint lastMouse_{-1, -1};
  bool resizing_ = false;
  void FormDestroyed();
  void GiveUpTuner();
  void StopPiP();
  void UpdateRadioPicture();
  void AfterStart();
  // The player as the scheduler sees it.
  class TVCRPlayerView : public streamengine::IVCRPlayer {
  public:
    explicit TVCRPlayerView(TfrmMain& form) : form_(form) {}
    bool IsLiveTV() const override;
    bool TimeshiftActive() override;
    void SetTimeshift(bool on) override;

  private:
    TfrmMain& form_;
  };
  TVCRPlayerView vcrPlayer_{*this};
  std::unique_ptr<plugins::TPluginMenus> pluginMenus_;
  std::string pluginChannelName_;

  std::unique_ptr<dvb::TPMTParser> pmtParser_;
  std::shared_ptr<uNotify::TNotifyLink> notifyLink_;
  bool shown_ = false, activated_ = false, destroyed_ = false, terminating_ = false;
  bool screenSaverOff_ = false;
  playback::TOSD* colouredOsd_ = nullptr;
};

}  // namespace ui
