/*
 * Carries the main window from construction to destruction: it loads the stores and the skin,
 * builds the video scene, keeps the window settings and answers power, system and tuner-release
 * messages. The constructor ends in FormCreate; FormShow, FormActivate and FormDestroy each do
 * their work once, guarded by a flag. The flag activated_ links these stages: the scene is
 * resized, shaded and released, and the settings are saved, only once it is set. StopVideo is the
 * common path for closing, suspending and giving up a tuner.
 */
#include "ui/shell/UfrmMain.h"

#include <ctime>
#include <filesystem>

#include "core/SysFuncs.h"
#include "core/SysInfo.h"
#include "core/UConfigDir.h"
#include "core/UDVBLanguages.h"
#include "core/UInstanceTable.h"
#include "core/ULog.h"
#include "core/USettings.h"
#include "dvbdata/epg/UEPGBuffer.h"
#include "dvbdata/epg/UPremierePortal.h"
#include "dvbdata/pmt/UPMTParser.h"
#include "hardware/tuner/UDVBDevice.h"
#include "hardware/tuner/UHardware.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/Locales.h"
#include "platform/rtl/Strings.h"
#include "platform/win/Atoms.h"
#include "platform/win/Foreground.h"
#include "platform/win/WindowMessages.h"
#include "playback/players/UPiP.h"
#include "playback/players/URenderer.h"
#include "playback/scene/UInfo.h"
#include "playback/scene/UOSD.h"
#include "playback/scene/USceneRender.h"
#include "streamengine/recording/UVCR.h"
#include "ui/plugins/UPlugins.h"

namespace ui {

namespace {

constexpr char kDestroySource[] = "TfrmMain.FormDestroy";

void MainLog(std::string_view source, std::string_view text) { core::GetLog().LogText(-1, source, text); }

// Menu captions mark their access key with '&', so "&None" becomes "None" and can be compared with
// the stored shader name.
std::string WithoutAmpersands(std::string s) {
  std::erase(s, '&');
  return s;
}

// The switch "f" given as "-f" or "/f", in any case.
bool FullScreenSwitch(const std::string& args) {
  // Arguments are separated by '\r'. For "a\r-F" the first pass reads "a" and moves to 2, the
  // second finds no separator, takes the rest and matches "-f" after lowering the case. After the
  // last argument the position is size + 1, which ends the loop.
  size_t at = 0;
  while (at <= args.size()) {
    size_t end = args.find('\r', at);
    if (end == std::string::npos) end = args.size();
    const std::string arg = rtl::LowerCase(args.substr(at, end - at));
    if (arg == "-f" || arg == "/f") return true;
    at = end + 1;
  }
  return false;
}

// A skinned form counts as sizeable whatever its border style says.
bool IsSizeable(const vcl::TCustomForm& f) {
  return f.BorderStyle == vcl::TFormBorderStyle::bsSizeable ||
         f.BorderStyle == vcl::TFormBorderStyle::bsSizeToolWin || dynamic_cast<const TSkinForm*>(&f) != nullptr;
}

// A form's stored place, and its size where the form may be sized.
void ApplyStoredBounds(vcl::TCustomForm& f) {
  // The form's name is the section, so renaming a form loses its stored place. A missing value
  // keeps the form's present one, and a form of fixed size ignores a stored width and height.
  core::TSettings& s = core::GetSettings();
  const std::string& section = f.Name();
  int left = s.ReadInteger(section, "Left", f.Left), top = s.ReadInteger(section, "Top", f.Top);
  int width = f.Width, height = f.Height;
  if (IsSizeable(f)) {
    width = s.ReadInteger(section, "Width", width);
    height = s.ReadInteger(section, "Height", height);
  }
  f.SetBounds(left, top, width, height);
}

}  // namespace

TfrmMain::TfrmMain(vcl::TComponent* owner) : TSkinForm(owner), Devices(&hardware::DVBDevices()) {
  SetName("frmMain");
  CommandLine = core::GetCommandLineText();
  Caption = "VIVAVU";
  Tag = 1;
  Width = 640;
  Height = 400;
  pnlVideo = Create<vcl::TVideoPanel>();
  pnlVideo->SetName("pnlVideo");
  pnlVideo->SetParent(this);
  tvChannels = Create<TframeDVBChannelList>();
  tvChannels->SetParent(this);
  tvChannels->SetVisible(false);
  tmrStatus = Create<vcl::TTimer>();
  tmrStatus->SetName("tmrStatus");
  // Checked on each tick, so a changed SSaver setting or a window minimized by other means takes
  // effect without a notice of its own.
  tmrStatus->OnTimer = [this] {
    UpdateScreenSaver();
    tmrStatusTimer();
  };
  tmrCurHide = Create<vcl::TTimer>();
  tmrCurHide->SetName("tmrCurHide");
  tmrCurHide->SetEnabled(false);
  tmrCurHide->SetInterval(3000);
  ilImages = Create<vcl::TImageList>();
  ilImages->SetName("ilImages");
  alActions = Create<vcl::TActionList>();
  alActions->SetName("alActions");
  auto action = [this](const char* name) {
    auto* a = Create<vcl::TAction>();
    a->SetName(name);
    a->SetActionList(alActions);
    return a;
  };
  actChannelList = action("actChannelList");
  actChannelList->OnExecute = [this] { ToggleSidePanel(); };
  actLastChannel = action("actLastChannel");
  actLastChannel->OnExecute = [this] { PlayLastChannel(); };
  actEqualizer = action("actEqualizer");
  actWindowLess = action("actWindowLess");
  pmMain = Create<vcl::TPopupMenu>();
  pmMain->SetName("pmMain");
  pmMenu = Create<vcl::TPopupMenu>();
  pmMenu->SetName("pmMenu");
  auto item = [this](vcl::TMenuItem* parent, const char* name, const char* caption) {
    auto* m = Create<vcl::TMenuItem>();
    m->SetName(name);
    m->SetCaption(caption);
    parent->Add(m);
    return m;
  };
  miPictureInPicture = item(pmMain->Items(), "miPictureInPicture", "Picture in Picture");
  miPictureInPicture->Visible = false;
  miPiPNone = item(miPictureInPicture, "miPiPNone", "None");
  item(miPictureInPicture, "miPiPLine", "-");
  miPiPNone->OnClick = [this] { PiPClick(miPiPNone); };
  miPortal = item(pmMain->Items(), "miPortal", "Portal");
  miAudio = item(pmMain->Items(), "miAudio", "Audio");
  miSubtitles = item(pmMain->Items(), "miSubtitles", "Subtitles");
  miSubtitleNone = item(miSubtitles, "miSubtitleNone", "None");
  item(miSubtitles, "miSubtitleLine", "-");
  miSubtitleNone->OnClick = [this] { SubtitleClick(miSubtitleNone); };
  miFilter = item(pmMain->Items(), "miFilter", "Filter");
  item(miFilter, "miFilterNone", "None")->Visible = false;
  // The menu is refilled each time it opens, before the choice of which entries to show.
  pmMain->OnPopup = [this] {
    RebuildPlayMenus();
    ShowMainMenuEntries();
  };
  miOpenStream = item(pmMain->Items(), "miOpenStream", "Open Stream...");
  miShaders = item(pmMain->Items(), "miShaders", "Shader");
  miShaderNone = item(miShaders, "miShaderNone", "&None");
  miShaderNone->OnClick = [this] { ShaderClick(miShaderNone); };

  CreateActions();
  BuildMainMenu();
  WireMouse();
  OnDropFiles = [this](const std::vector<std::string>& files) { DropFiles(files); };
  OnShow = [this] { FormShow(); };
  OnActivate = [this] { FormActivate(); };
  OnResize = [this] { FormResize(); };
  OnCloseQuery = [this](bool& canClose) { FormCloseQuery(canClose); };
  OnClose = [this](vcl::TCloseAction& a) { FormClose(a); };
  OnDestroy = [this] { FormDestroy(); };
  // Comes last because it uses the actions and menu items made above and shows or hides some of
  // them.
  FormCreate();
}

TfrmMain::~TfrmMain() {
  // The application frees its forms last made first, so this runs last. The
  // form's own destructor must not call back into this one's members.
  FormDestroy();
  OnDestroy = nullptr;
  delete plugins::RemoteHost;
  plugins::RemoteHost = nullptr;
  // The link is shared and its callback captures this, so another holder of it could outlive the
  // form.
  if (notifyLink_) notifyLink_->Cut();
}

// Prepares what must exist before the window shows. The scene, the parenting of other forms and
// most stored settings wait for FormActivate, since the main window is made before the other
// forms.
void TfrmMain::FormCreate() {
  miPictureInPicture->Visible = true;
  miOpenStream->Visible = false;
  SetBounds(0, 0, Width, Height);
  // Taskbar styles and the Alt-key repaint have no counterpart here.
  pmtParser_ = std::make_unique<dvb::TPMTParser>();
  // The teletext view is not built yet.
  SetTimeZoneOffset();
  SetColor(gdi::clBlack);
  OsdShownTick = 0;
  // A new configuration folder takes the default list's names companion with
  // it, or names Windows-1252 cannot hold come out mangled.
  if (!rtl::FileExists(core::GetConfigFolder() + "channels.dat")) core::GetConfigFile("channels.names", true);
  core::GlobalChannelList().Load(core::GetConfigFile("channels.dat", true));
  PlayButton = PauseButton = RecordButton = nullptr;
  LastChannelId.clear();
  VolumeBeforeMute = -1.0;
  LoadSkinAndOsdColours();
  AfterSkin();
  dvb::EPGBuffer().LoadFromFile();
  SetWindowLess(false);
  // The window maps once, in its stored bounds, not first in the skin's
  // size at the screen's corner; activation applies them again.
  ApplyStoredBounds(*this);
  notifyLink_ = std::make_shared<uNotify::TNotifyLink>(
      [this](uint8_t kind, int32_t code, int32_t data, bool& cancel) { Notify(kind, code, data, cancel); });
  uNotify::GetNotifier().Register(notifyLink_, 6);
  // Numeric entry and key conflicts are not built yet.
  LoadPlugins();
  actEqualizer->SetVisible(false);
  actEqualizer->Tag = 1;
  actWindowLess->Tag = 1;
  SidePanelPinned = false;
  dvb::GetPremierePortal().SetOwnerWindow(Handle());
  streamengine::VCR().SetMainWindow(this);
}

void TfrmMain::SetTimeZoneOffset() {
  // Bias and daylight state from the C library: the offset east of UTC that
  // is in force now (the daylight bias included when daylight time runs).
  const std::time_t now = std::time_t((rtl::Clock().NowUtc() - 25569.0) * 86400.0);
  std::tm local{};
  // A negative daylight flag means that the C library does not know the state; the guide's offset
  // then stays as it was.
  if (!localtime_r(&now, &local) || local.tm_isdst < 0) return;
  // The offset is a fraction of a day: two hours east is 7200 seconds, and 7200 / 86400 is about
  // 0.083.
  dvb::EPGBuffer().SetTimeOffset(double(local.tm_gmtoff) / 86400.0);
}

// Opens the pack a second time, after the skin itself is loaded, just to read the banner colours
// from its skin.ini.
void TfrmMain::LoadSkinAndOsdColours() {
  const std::string pack = core::GetProgramFolder() + "skin.skin";
  LoadProgramSkin(pack, "skin.ini");
  std::unique_ptr<TSkinFile> file;
  if (rtl::FileExists(pack)) {
    try {
      file = std::make_unique<TSkinFile>(pack, rtl::TFileStream::fmOpenRead, &core::GetLog());
    } catch (const std::exception& e) {
      MainLog("TfrmMain.FormCreate", std::string("skin pack not readable: ") + e.what());
    }
  }
  // Reached with no file both when the pack is missing and when opening it threw, so one fallback
  // serves the two cases.
  if (!file) file = TSkinFile::CreateFromResource("DEFAULT", "SKIN", &core::GetLog());
  rtl::TMemIniFile ini;
  // A failure here is only logged: the colours below then come from the defaults given with each
  // key.
  try {
    file->ReadIni("skin.ini", ini);
  } catch (const std::exception& e) {
    MainLog("TfrmMain.FormCreate", std::string("skin.ini not readable: ") + e.what());
  }
  playback::TOSDColors c;
  c.Gradient = ini.ReadBool("OSD", "Gradient", true);
  c.StartColor = gdi::TColor(ini.ReadInteger("OSD", "StartColor", 11566404));
  c.EndColor = gdi::TColor(ini.ReadInteger("OSD", "EndColor", 7686435));
  c.FontColor = gdi::TColor(ini.ReadInteger("OSD", "FontColor", 0xFFFFFF));
  // Only the low byte is kept, so the default 0xFFFFFF becomes 255, and a stored 256 would become
  // 0.
  c.Alpha = uint8_t(ini.ReadInteger("OSD", "Alpha", 0xFFFFFF));
  playback::GetOSD()->SetColors(c);
  // Remembered because the scene takes the banner over only at activation; until then FormDestroy
  // has to free it.
  colouredOsd_ = playback::GetOSD();
}

void TfrmMain::AfterSkin() {
  vcl::TControl *play = nullptr, *pause = nullptr, *record = nullptr, *slider = nullptr;
  FindSkinControl(92, play);
  FindSkinControl(0, pause);
  FindSkinControl(34, record);
  // The two buttons are taken as a pair only when the skin lays one exactly over the other.
  // Otherwise both pointers keep their former values, which are null at creation.
  if (play && pause && play->Left == pause->Left && play->Top == pause->Top) {
    PlayButton = play;
    PauseButton = pause;
  }
  RecordButton = record;
  if (FindSkinControl(12001, slider) == com::S_OK && slider) {
    slider->OnMouseDown = [this](vcl::TMouseButton, vcl::TShiftState, int, int) { PositionSliderHeld = true; };
    slider->OnMouseUp = [this](vcl::TMouseButton, vcl::TShiftState, int, int) { PositionSliderHeld = false; };
  }
  SetClearBack(false);
  MinSize[0] = MinWidth;
  MinSize[1] = MinHeight;
  // Skin actions reach the action list once the actions are built.
}

void TfrmMain::FormShow() {
  if (shown_) return;
  // Set before UpdateScreenSaver is called below, which does nothing for a window not yet shown.
  shown_ = true;
  tvChannels->OnChannelChange = [] {};
  core::SetInstanceWindow(Handle());
  UpdateScreenSaver();
  HookCIMenu();
}

void TfrmMain::FormActivate() {
  if (activated_) return;
  // Set first because ApplyShader and FormResize, both reached from here, leave the scene alone
  // until it is true. It also allows FormClose to write the settings.
  activated_ = true;
  // Looked up by name here and not in FormCreate, when this form did not exist yet. A missing form
  // gives null and is skipped.
  auto* favourites = dynamic_cast<vcl::TCustomForm*>(vcl::Application().FindComponent("frmFavourites"));
  if (favourites) favourites->SetParent(this);
  if (auto* fav = dynamic_cast<TfrmFavourites*>(favourites)) ConnectFavourites(*fav);
  core::ForceForegroundWindow(Handle());
  AcceptFiles = true;
  tvChannels->LoadSettings();
  tvChannels->OnChannelSelect = [] {};
  if (ilImages->Count() == 0) AddChannelImages(*ilImages);
  tvChannels->tvChannels->StateImages = ilImages;
  auto* control = dynamic_cast<vcl::TCustomForm*>(vcl::Application().FindComponent("frmControl"));
  // The bar stays hidden here: full screen shows it while the mouse is near the bottom.
  if (control) control->SetParent(this);
  // The scene must have its window and textures before the settings are loaded, because loading
  // them applies the shader and may start the last channel.
  BuildScene();
  LoadWindowSettings();
  streamengine::VCR().LoadFromFile();
  FormResize();
  pnlVideo->SetFocus();
  KeyPreview = true;
  BindSkinButtons();
  actChannelList->Execute();
  actChannelList->Execute();
}

// Textures are added in drawing order, from the inset picture at the back to the banner in front,
// so moving a line changes what covers what. The scene takes over the banner, which is why
// FormDestroy does not delete it after activation.
void TfrmMain::BuildScene() {
  playback::TD3DScene& scene = playback::GetD3DScene();
  scene.SetVideoWindow(pnlVideo->Handle());
  scene.NotifyWindow = Handle();
  // Picture in picture, drawn first.
  playback::players::GetPiP().AddToScene(scene);
  playback::TInfoPicture* radio = playback::GetInfoPicture();
  radio->Alpha = 255;
  radio->LoadFromResource("RADIO.JPG");
  scene.AddTexture(radio);
  scene.AddTexture(playback::GetDVBSubtitle());
  playback::TAnimationPicture* loading = playback::GetAnimationPicture();
  loading->LoadAnimation("LOADING.PNG", 8);
  scene.AddTexture(loading);
  scene.AddTexture(playback::GetInfoDisplay());
  scene.AddTexture(playback::GetTxtSubtitle());
  scene.AddTexture(playback::GetOSD());
}

void TfrmMain::LoadWindowSettings() {
  core::TSettings& s = core::GetSettings();
  for (int i = 0; i < vcl::Application().ComponentCount(); ++i) {
    auto* f = dynamic_cast<vcl::TCustomForm*>(vcl::Application().Components(i));
    // The control bar gets no stored bounds: FormResize lays it along the bottom edge.
    if (!f || f->Name() == "frmControl") continue;
    ApplyStoredBounds(*f);
  }
  const std::string lcidLanguage = core::GetDVBLanguages().LanguageOfLCID(rtl::UserDefaultLCID());
  // Cut to three lower-case letters, so a stored "German" is used as "ger". Without a stored value
  // the language of the user's locale is taken.
  EPGLanguage = rtl::LowerCase(s.ReadString("General", "EPGLanguage", lcidLanguage)).substr(0, 3);
  ShowFavourites = s.ReadBool("General", "ShowFavs", false);
  // The command-line switch is only the default: once a Fullscreen value is stored, that value
  // decides.
  SetFullScreen(s.ReadBool("General", "Fullscreen", FullScreenSwitch(CommandLine)));
  playback::players::LastVolume = s.ReadFloat("General", "LastAudio", playback::players::LastVolume);
  // The default is the caption of the "&None" entry without its mark, the same form in which
  // ShaderClick stores a choice.
  ShaderName = s.ReadString("General", "Shader", WithoutAmpersands(miShaderNone->Caption));
  // Read before the messages run: a close among them saves these back.
  LastChannelId = s.ReadString("General", "LastChannel", "");
  AspectMode = uint8_t(s.ReadInteger("General", "Ratio", 0));
  ApplyShader();
  win::ProcessMessages();
  if (!LastChannelId.empty()) PlayChannel(core::GlobalChannelList().FindChannel(LastChannelId), true);
}

void TfrmMain::SaveWindowSettings() {
  core::TSettings& s = core::GetSettings();
  for (int i = 0; i < vcl::Application().ComponentCount(); ++i) {
    auto* f = dynamic_cast<vcl::TCustomForm*>(vcl::Application().Components(i));
    if (!f) continue;
    gdi::TRect r = f->BoundsRect();
    // In full screen the present bounds are not the ones to return to, so the bounds kept from
    // before are stored.
    if (f == this && FullScreen) r = SavedBounds;
    s.WriteInteger(f->Name(), "Left", r.Left);
    s.WriteInteger(f->Name(), "Width", r.Width());
    s.WriteInteger(f->Name(), "Top", r.Top);
    s.WriteInteger(f->Name(), "Height", r.Height());
  }
  s.WriteBool("General", "ShowFavs", ShowFavourites);
  s.WriteBool("General", "Fullscreen", FullScreen);
  s.WriteString("General", "Shader", ShaderName);
  s.WriteFloat("General", "LastAudio", playback::players::LastVolume);
  s.WriteString("General", "LastChannel", LastChannelId);
  s.WriteInteger("General", "Ratio", AspectMode);
  tvChannels->SaveSettings();
}

// Ticks the entry that matches ShaderName, then compiles the file of that name or removes the
// shader. "None" needs no case of its own: with no such file in the Shaders folder it takes the
// removing branch.
void TfrmMain::ApplyShader() {
  for (int i = 0; i < miShaders->Count(); ++i) {
    vcl::TMenuItem* m = miShaders->Items(i);
    m->SetChecked(WithoutAmpersands(m->Caption) == ShaderName);
  }
  // Before activation only the tick is set; LoadWindowSettings calls again once the scene is
  // built.
  if (!activated_) return;
  playback::TD3DScene& scene = playback::GetD3DScene();
  const std::string file = core::GetProgramFolder() + "Shaders/" + ShaderName;
  std::string source, errors;
  // An empty name would make the path the Shaders folder itself, so it is ruled out before the
  // file is looked for.
  if (!ShaderName.empty() && rtl::FileExists(file) && rtl::ReadFileBytes(file, source))
    scene.CompileShader(source, errors, &scene.MainTexture());
  else
    scene.MainTexture().PixelShader = nullptr;
}

void TfrmMain::ShaderClick(vcl::TMenuItem* item) {
  ShaderName = WithoutAmpersands(item->Caption);
  ApplyShader();
}

void TfrmMain::FitTeletextView() {}

// The video fills the client area and the side panels lie over its right edge at their own width:
// in a client area 640 wide, a panel of 200 starts at 440.
void TfrmMain::FormResize() {
  const gdi::TRect r = GetClientRect();
  pnlVideo->SetBounds(r.Left, r.Top, r.Width(), r.Height());
  const int w = tvChannels->Width;
  tvChannels->SetBounds(r.Right - w, r.Top, w, r.Height());
  // Until activation makes it a child of this window, the favourites form stands alone and its
  // bounds are not touched. The same holds for the control bar below.
  if (auto* fav = dynamic_cast<vcl::TControl*>(vcl::Application().FindComponent("frmFavourites")))
    if (fav->Parent() == this) fav->SetBounds(r.Right - fav->Width, r.Top, fav->Width, r.Height());
  if (auto* bar = dynamic_cast<vcl::TControl*>(vcl::Application().FindComponent("frmControl")))
    if (bar->Parent() == this) bar->SetBounds(r.Left, r.Bottom - bar->Height, r.Width(), bar->Height);
  // A minimized or very small window can leave the panel without width or height; the back buffer
  // is still given at least 1 by 1.
  if (activated_) playback::GetD3DScene().SetBackBufferSize(uint32_t(std::max(pnlVideo->Width, 1)),
                                                            uint32_t(std::max(pnlVideo->Height, 1)));
  FitTeletextView();
}

// Only writes to the log, so the caller goes on at once and no answer from the user is awaited.
void TfrmMain::ShowMessage(const std::string& text, const std::string& caption) {
  MainLog("TfrmMain", caption + ": " + text);
}

void TfrmMain::FormCloseQuery(bool& canClose) {
  // A close is also refused while Switching is set, with the same text as for a recording. When
  // neither holds, canClose keeps the value the caller gave it.
  if (Switching || streamengine::VCR().IsRecording()) {
    canClose = false;
    playback::TInfoDisplay* info = playback::GetInfoDisplay();
    info->SetDuration(1500);
    info->SetVisible(true);
    info->ShowText(kRecordInProgressText);
  }
}

void TfrmMain::FormClose(vcl::TCloseAction&) {
  // Set before the video stops, and again in FormDestroy, because the destructor can run without a
  // close before it.
  terminating_ = true;
  StopVideo(true);
  // Never activated, the stored settings were never read: writing the
  // defaults back would lose them (the last channel first).
  if (activated_) SaveWindowSettings();
}

// Reached from OnDestroy and from the destructor; the flag lets the first call do the work. The
// order matters: playback and plugins end first, then the stores are saved, and only then is the
// channel list freed.
void TfrmMain::FormDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  terminating_ = true;
  MainLog(kDestroySource, "ClearPids");
  // Null while no tuner is held, and then there are no PIDs to clear.
  if (HardwareHeld) HardwareHeld->ClearPids();
  MainLog(kDestroySource, "StopVideo");
  StopVideo(true);
  // Gives its tuner back before the registry goes; the scene frees what it owns.
  playback::players::FreePiP();
  FreePlugins();
  streamengine::VCR().SaveToFile();
  // The recorder is freed only in the program's finalization, after this form, so it must not keep
  // a pointer to it.
  streamengine::VCR().SetMainWindow(nullptr);
  MainLog(kDestroySource, "Save EPG");
  dvb::EPGBuffer().SaveToFile();
  MainLog(kDestroySource, "Save Channellist");
  core::GlobalChannelList().Save(core::GetConfigFile("channels.dat", false));
  // The finalization in TProgramUnits calls this again, so it has to bear a second call.
  core::FreeGlobalChannelList();
  MainLog(kDestroySource, "Scene Terminate");
  if (activated_) playback::GetD3DScene().ReleaseResources();
  // Never shown: the scene did not take the banner coloured at creation.
  else delete colouredOsd_;
  colouredOsd_ = nullptr;
  pmtParser_.reset();
  if (notifyLink_) uNotify::GetNotifier().Unregister(notifyLink_.get());
  // Takes back the block this form still has in force; with none in force the backend is not
  // called.
  if (screenSaverOff_) vcl::Backend().SetScreenSaverInhibited(false);
  MainLog(kDestroySource, "Complete");
}

void TfrmMain::Notify(uint8_t kind, int32_t code, int32_t data, bool&) {
  // Handled before the test of kind, so a language change repaints the window whatever kind it
  // comes with.
  if (code == uNotify::NotifyLanguageChanged) {
    Invalidate();
    return;
  }
  if (kind != 2 || !HardwareHeld) return;
  if (code == uNotify::NotifyReleaseTunerType) {
    // A value of -1 asks for every tuner type; any other must equal the type of the tuner held
    // here, or playback goes on.
    if (data == -1 || data == int32_t(HardwareHeld->TunerType)) StopVideo(true);
  } else if (code == uNotify::NotifyReleaseDevice) {
    hardware::TDeviceEntry entry;
    // Here -1 again means all devices. Otherwise the index is looked up, and an index with no
    // entry stops nothing.
    if (data == -1 || (Devices->GetDeviceEntry(data, entry) && entry.Hardware == HardwareHeld)) StopVideo(true);
  }
}

// Works out whether the screen saver should be blocked now and calls the backend only when that
// differs from the last state, so frequent calls from the timer cost little.
void TfrmMain::UpdateScreenSaver() {
  const bool off = shown_ && !destroyed_ && core::GetSettings().ReadBool("General", "SSaver", true) &&
                   !win::IsIconic(Handle());
  if (off == screenSaverOff_) return;
  screenSaverOff_ = off;
  vcl::Backend().SetScreenSaverInhibited(off);
}

void TfrmMain::PowerBroadcast(win::TMessage& msg) {
  switch (msg.WParam) {
    case PBT_APMQUERYSUSPEND:
    case PBT_APMQUERYSTANDBY:
      StopVideo(true);
      break;
    case PBT_APMSUSPEND:
    case PBT_APMSTANDBY:
      StopVideo(true);
      // Arms the next resume. The query cases above stop the video but leave this flag alone,
      // since a query need not lead to a suspend.
      ResumeDone = false;
      break;
    case PBT_APMRESUMECRITICAL:
    case PBT_APMRESUMESUSPEND:
    case PBT_APMRESUMESTANDBY:
    case PBT_APMRESUMEAUTOMATIC:
      // Windows can send more than one resume message for one wake-up, so only the first after a
      // suspend restarts the channel.
      if (ResumeDone) break;
      ResumeDone = true;
      core::SetExecutionState(0x80000003u);
      rtl::Clock().Sleep(100);
      actLastChannel->Execute();
      break;
    default:
      break;
  }
}

void TfrmMain::SysCommand(win::TMessage& msg) {
  // The system uses the low four bits of this value itself, so they are masked off before
  // comparing: 0xF023 becomes 0xF020, the minimize command.
  const win::WPARAM cmd = msg.WParam & 0xFFF0;
  if (cmd == win::SC_MINIMIZE || cmd == win::SC_RESTORE) {
    win::ShowWindow(Handle(), cmd == win::SC_MINIMIZE ? win::SW_MINIMIZE : win::SW_RESTORE);
    // Called at once, as the window's minimized state has just changed and the timer would notice
    // only at its next tick.
    UpdateScreenSaver();
    msg.Result = 0;
    return;
  }
  // The screen saver does not start while the program shows.
  if ((cmd == win::SC_SCREENSAVE || cmd == win::SC_MONITORPOWER) &&
      core::GetSettings().ReadBool("General", "SSaver", true) && !win::IsIconic(Handle())) {
    // Answering 0 without passing the message on keeps the saver or the monitor's power-down from
    // starting. Minimized, or with SSaver off, the message takes the default path below.
    msg.Result = 0;
    return;
  }
  TSkinForm::WndProc(msg);
}

void TfrmMain::WndProc(win::TMessage& msg) {
  switch (msg.Msg) {
    case win::WM_POWERBROADCAST:
      PowerBroadcast(msg);
      return;
    case win::WM_SYSCOMMAND:
      SysCommand(msg);
      return;
    case core::WM_INSTANCE_COMMANDLINE:
      // A second start's command line is not acted on; only its atom is freed.
      win::GlobalDeleteAtom(win::ATOM(msg.WParam));
      MainLog("TfrmMain", "command line of a second start ignored");
      return;
    default:
      // A true result means the message was dealt with, and the base class does not see it. Power
      // and system commands return earlier and never come this way.
      if (!HandlePlayMessage(msg)) TSkinForm::WndProc(msg);
  }
}

}  // namespace ui
