// The main window's play, stop and switch operations, and its side of the
// private message protocol.
#include <algorithm>

#include "core/UDvbMessages.h"
#include "core/ULog.h"
#include "core/SysFuncs.h"
#include "core/USettings.h"
#include "core/uLangConst.h"
#include "core/uNotify.h"
#include "dvbdata/epg/UEPGBuffer.h"
#include "dvbdata/epg/UPremierePortal.h"
#include "dvbdata/pmt/UPMTParser.h"
#include "dvbdata/teletext/UTeleParser.h"
#include "hardware/tuner/UDVBDevice.h"
#include "hardware/tuner/UHardware.h"
#include "platform/rtl/Clock.h"
#include "platform/dshow/PinUtil.h"
#include "playback/graph/UVxGBTypes.h"
#include "playback/graph/UVxGraphBuilder.h"
#include "playback/players/UDVBFileRenderer.h"
#include "playback/players/UDVBSourceRenderer.h"
#include "playback/players/UFileRenderer.h"
#include "playback/players/UPiP.h"
#include "playback/scene/UInfo.h"
#include "playback/scene/UOSD.h"
#include "playback/scene/USceneRender.h"
#include "streamengine/recording/UVCR.h"
#include "ui/plugins/OrvantaPlugin.h"
#include "dvbdata/captions/CCDecode.h"
#include "ui/dialogs/UCIMenu.h"
#include "ui/shell/UPluginRecords.h"
#include "ui/shell/UProgram.h"
#include "ui/shell/UfrmMain.h"

namespace ui {

namespace {

using playback::players::TDVBSourceRenderer;

// Switches the main window between live channels, files and nothing playing, and answers the
// messages sent to the window by players, parsers and plug-ins. A channel switch gets the new
// tuner first, then takes down the old player and tuner, fills ChannelCopy, builds the player and
// feeds the PMT parser. The parser's notifications return through HandlePlayMessage and can
// restart the channel or move the PMT feed. Player, HardwareHeld and ChannelCopy are shared by
// nearly all of this: callbacks come off the tuner and the player is freed before the tuner is
// released. Switching keeps PlayChannel and PlayFile from nesting.
constexpr win::UINT kWmSceneReset = 1351;
constexpr win::UINT kWmDwmCompositionChanged = 0x31E;
constexpr char kPlaySource[] = "TfrmMain.PlayChannel";

void PlayLog(std::string_view source, std::string_view text) { core::GetLog().LogText(-1, source, text); }

// Adding and removing both build the callback here, so a removal names the same method and parser
// as the registration.
hardware::TPidCallback PmtInput(dvb::TPMTParser* parser) {
  return hardware::PidMethod<&dvb::TPMTParser::ProcessPacket>(parser);
}

// The classes of video renderers: a graph with one of them shows pictures.
bool IsVideoRendererClass(const com::GUID& id) {
  static const com::GUID kOwn = {0x1FDE1381, 0x68D8, 0x42A5, {0xAC, 0xF5, 0x9E, 0xA3, 0x5C, 0xDE, 0x29, 0xBC}};
  static const com::GUID kChoice = {0x07B53101, 0xF528, 0x4461, {0x8B, 0x34, 0xF3, 0x12, 0xFF, 0x26, 0x54, 0x4C}};
  static const com::GUID kVmr9 = {0x51B4ABF3, 0x748F, 0x4E3B, {0xA2, 0x76, 0xC8, 0x33, 0x0E, 0x92, 0x6A, 0x26}};
  static const com::GUID kEvr = {0xFA10746C, 0x9B63, 0x4B6C, {0xBC, 0x49, 0xFC, 0x30, 0x0E, 0xA5, 0xF2, 0x56}};
  // GUID_NULL means no preference; without that test a filter reporting a null class would count
  // as video.
  const com::GUID& preferred = playback::graph::PreferredVideoRenderer.CLSID;
  return id == kOwn || id == kChoice || id == kVmr9 || id == kEvr || (preferred != com::GUID_NULL && id == preferred);
}

// The change bits of two records, as the PMT parser gives them.
uint16_t TuningChanges(const core::TTuningRec& a, const core::TTuningRec& b) {
  // AC3 holds two values, compared apart: 0x21 against 0x31 differs in the high half and gives 8,
  // and a different APID on top makes it 0x18. CheckPmtChange tests these bits with a mask.
  uint16_t bits = 0;
  if (a.StreamID != b.StreamID) bits |= 1;
  if (a.PMTPID != b.PMTPID) bits |= 2;
  if (a.VPID != b.VPID) bits |= 4;
  if ((a.AC3 >> 4) != (b.AC3 >> 4)) bits |= 8;
  if (a.APID != b.APID) bits |= 0x10;
  if ((a.AC3 & 15) != (b.AC3 & 15)) bits |= 0x20;
  if (a.Language != b.Language) bits |= 0x40;
  if (a.TelePID != b.TelePID) bits |= 0x80;
  if (a.PCRPID != b.PCRPID) bits |= 0x100;
  return bits;
}

// A graph that connected something behind its source; a file that could not
// be opened leaves none.
bool GraphRenders(dshow::IGraphBuilder* graph) {
  // A connected input pin means that some filter receives data from another. Source filters offer
  // output pins, so a graph holding just an unconnected source gives false, as does a null graph.
  if (!graph) return false;
  int32_t count = 0;
  playback::graph::TFilterList filters;
  playback::graph::GetGraphFilters(graph, count, filters);
  for (auto& f : filters)
    for (const auto& pin : dshow::PinsOf(f.Get(), dshow::PINDIR_INPUT))
      if (playback::graph::IsPinConnected(pin.Get())) return true;
  return false;
}

// The file a media-file or DVB file player plays; empty for other players.
std::string PlayingFileName(playback::players::TRenderer* player) {
  if (auto* file = dynamic_cast<playback::players::TFileRenderer*>(player)) return file->FileName();
  if (auto* file = dynamic_cast<playback::players::TDVBFileRenderer*>(player)) return file->FileName();
  return {};
}

}  // namespace

bool TfrmMain::TVCRPlayerView::IsLiveTV() const { return form_.LivePlayer() != nullptr; }

bool TfrmMain::TVCRPlayerView::TimeshiftActive() {
  auto* live = form_.LivePlayer();
  return live && live->TimeshiftActive();
}

void TfrmMain::TVCRPlayerView::SetTimeshift(bool on) {
  if (auto* live = form_.LivePlayer()) live->SetTimeshift(on);
}

// Null tells the caller that nothing plays. Otherwise the same view is handed out whatever the
// player; it looks up the live player on each call, so it follows a channel switch.
streamengine::IVCRPlayer* TfrmMain::Renderer() {
  return Player ? &vcrPlayer_ : nullptr;
}

TDVBSourceRenderer* TfrmMain::LivePlayer() const { return dynamic_cast<TDVBSourceRenderer*>(Player.get()); }

void TfrmMain::ShowInfoText(const std::string& text, uint32_t ms) {
  playback::TInfoDisplay* info = playback::GetInfoDisplay();
  info->SetDuration(ms);
  info->SetVisible(true);
  info->ShowText(text);
  LastInfoText = text;
}

void TfrmMain::ShowChannelInfo() {
  playback::TOSD* osd = playback::GetOSD();
  // A channel wins over a file, so the file branch depends on StopVideo having cleared
  // ChannelCopy. ListIndex counts from 0 and is shown from 1; a file passes -1 instead of a
  // number.
  if (ChannelCopy)
    osd->DrawInfo(ChannelCopy->ListIndex + 1, ChannelCopy->Name, ChannelCopy->IsEncrypted(), 0, "", "", "");
  else if (const std::string file = PlayingFileName(Player.get()); !file.empty()) {
    const core::TDialogTexts& t = core::DialogTexts();
    osd->DrawInfo(-1, t[12] + " " + file, false, 1, t[15] + " " + FileTags.Album, t[14] + " " + FileTags.Artist,
                  t[13] + " " + FileTags.Title);
  }
}

void TfrmMain::ShowForm(const std::string& name) {
  if (auto* form = dynamic_cast<vcl::TCustomForm*>(vcl::Application().FindComponent(name))) form->Show();
}

// The tuner given up: its CI channel, the PID callbacks, the player and the allocation.
void TfrmMain::GiveUpTuner() {
  // Needs the tuning of the channel still playing, so it comes before ChannelCopy is replaced or
  // reset.
  if (HardwareHeld && ChannelCopy) HardwareHeld->RemoveCIChannel(ChannelCopy->Tuning);
  ClearRendererPids();
  // The live player removes its callbacks from its tuner when freed: free it
  // while that tuner is still allocated.
  Player.reset();
  if (HardwareHeld) Devices->ReleaseHardware(HardwareHeld, hardware::huView);
}

// False means a null channel or a switch already under way. A missing tuner or a caught exception
// still returns true, so true does not prove that the channel plays.
bool TfrmMain::PlayChannel(core::TBaseChannel* channel, bool remember) {
  if (!channel || Switching) return false;
  Switching = true;
  try {
    StopPiP();
    UpdateRadioPicture();
    // The channel may be the window's own copy, which is rebuilt below.
    core::TBaseChannel target;
    target.Assign(*channel);
    target.ListIndex = channel->ListIndex;
    const core::TTuningRec tuning = target.Tuning;
    // Asked for while the old tuner is still held: if no tuner is found and nothing had to be
    // given up, the old player keeps running and just the message appears.
    hardware::TDVBHardware* tuner = Devices->GetHardware(tuning, hardware::huView);
    if (!tuner && HardwareHeld) {
      // The device able to take this tuning may be the hybrid partner of the one held here, and so
      // blocked by it. In that case the held tuner is given up and the request repeated once.
      const int index = Devices->FindDevice(tuning, hardware::huView, 0);
      hardware::TDeviceEntry entry;
      if (index >= 0 && Devices->GetDeviceEntry(index, entry) && HardwareHeld->IsHybridPartner(entry)) {
        GiveUpTuner();
        tuner = Devices->GetHardware(tuning, hardware::huView);
      }
    }
    if (!tuner) {
      ShowInfoText(core::DialogTexts()[streamengine::VCR().IsRecording() ? 42 : 16], 7000);
    } else {
      if (HardwareHeld && ChannelCopy) HardwareHeld->RemoveCIChannel(ChannelCopy->Tuning);
      ClearRendererPids();
      Player.reset();
      // The same device stays allocated by the new reference.
      if (HardwareHeld) Devices->ReleaseHardware(HardwareHeld, hardware::huView);
      HardwareHeld = tuner;
      tuner->SetTuner(tuning);
      HookCIMenu();
      RememberChannel = remember;
      // Read before ChannelCopy is overwritten below, since it names the channel being left.
      if (ChannelCopy && remember) LastChannelId = ChannelCopy->ChannelId();
      if (!ChannelCopy) ChannelCopy = std::make_unique<core::TBaseChannel>();
      ChannelCopy->Assign(target);
      ChannelCopy->ListIndex = target.ListIndex;
      pluginChannelName_.clear();
      ShowChannelInfo();
      // ChannelCopy and HardwareHeld are set by now because SetRendererPids returns without
      // registering anything when either is null. The callback takes the player as an argument, as
      // Player is not assigned until construction has finished.
      Player = std::make_unique<TDVBSourceRenderer>(
          tuning, [this](TDVBSourceRenderer* p, bool) { SetRendererPids(p); }, Handle(), HardwareHeld);
      SendPluginEvent(PE_CHANNEL_STARTED, &ChannelCopy->Tuning);
      UpdateRadioPicture();
      Player->SetNotifyWindow(Handle());
      Player->Play();
      ::TeleParser.Reset();
      TeletextPage = 100;
      TeletextSubpage = -1;
      Player->SetVolume(playback::players::LastVolume);
      FormResize();
      // The parser knows its service before packets can arrive. PID 0 carries the PAT in an MPEG
      // transport stream, so the parser is fed even when the stored PMT PID is invalid;
      // FollowPmtPid then moves to the PID reported.
      HardwareHeld->BeginPidUpdate();
      pmtParser_->SetService(ChannelCopy->Tuning);
      pmtParser_->SetOwnerWindow(Handle());
      HardwareHeld->AddPid(0, 0, PmtInput(pmtParser_.get()));
      if (core::IsValidPid(ChannelCopy->Tuning.PMTPID))
        HardwareHeld->AddPid(ChannelCopy->Tuning.PMTPID, 0, PmtInput(pmtParser_.get()));
      HardwareHeld->EndPidUpdate();
      ResetPlayMenus();
      AfterStart();
    }
  } catch (const std::exception& e) {
    // Logged and not passed on, so the lines below still clear Switching; left set, it would block
    // later channel and file starts.
    PlayLog(kPlaySource, std::string("switch failed: ") + e.what());
  }
  ApplyShader();
  Switching = false;
  return true;
}

// With release false the tuner stays allocated and plug-ins get no stop event, while player and
// channel are dropped either way. LastChannelId and the CI removal both read ChannelCopy, so they
// precede its reset.
void TfrmMain::StopVideo(bool release) {
  StopPiP();
  if (ChannelCopy && RememberChannel) LastChannelId = ChannelCopy->ChannelId();
  if (HardwareHeld && ChannelCopy) HardwareHeld->RemoveCIChannel(ChannelCopy->Tuning);
  ClearRendererPids();
  Player.reset();
  if (release && HardwareHeld) {
    SendPluginEvent(PE_VIDEO_STOPPED);
    Devices->ReleaseHardware(HardwareHeld, hardware::huView);
  }
  ::TeleParser.Clear();
  ChannelCopy.reset();
  pluginChannelName_.clear();
  ResetPlayMenus();
}

void TfrmMain::ClearRendererPids() {
  if (HardwareHeld) {
    HardwareHeld->BeginPidUpdate();
    // The player must still exist here, because its callback is what gets removed; callers
    // therefore reset Player after this method.
    if (auto* live = LivePlayer()) HardwareHeld->RemovePidCallback(8191, live->PacketCallback());
    HardwareHeld->RemovePidCallback(8191, PmtInput(pmtParser_.get()));
    HardwareHeld->EndPidUpdate();
  }
  ::TeleParser.Reset();
  if (pmtParser_) pmtParser_->Reset();
}

void TfrmMain::SetRendererPids(TDVBSourceRenderer* player) {
  if (!player || !ChannelCopy || !HardwareHeld) return;
  HardwareHeld->BeginPidUpdate();
  dvb::EPGBuffer().SetCurrentService(ChannelCopy->Tuning);
  // The PIDs come from the player's own tuning. ChannelCopy can lag behind it until StepAudioTrack
  // copies the tuning back.
  for (uint16_t pid : TDVBSourceRenderer::PidsToRegister(player->Tuning()))
    HardwareHeld->AddPid(pid, 0, player->PacketCallback());
  HardwareHeld->EndPidUpdate();
}

// Looks for a known video renderer in the graph and shows the info picture when there is none, as
// for radio. A player without a graph counts as having no video; with no player the picture is
// left as it was.
void TfrmMain::UpdateRadioPicture() {
  if (!Player) return;
  bool video = false;
  if (Player->Graph) {
    int32_t count = 0;
    playback::graph::TFilterList filters;
    playback::graph::GetGraphFilters(Player->Graph.Get(), count, filters);
    for (auto& f : filters) {
      com::GUID id = com::GUID_NULL;
      if (f && f->GetClassID(&id) == com::S_OK && IsVideoRendererClass(id)) video = true;
    }
  }
  playback::GetInfoPicture()->SetVisible(!video);
}

void TfrmMain::AfterStart() {
  core::TSettings& s = core::GetSettings();
  // The setting is in seconds: the default 3 gives 3000 ms, while 0 or a negative value is raised
  // to 1000 ms. The timer is set up even when there is no player.
  tmrCurHide->SetInterval(uint32_t(std::max(s.ReadInteger("General", "CTimer", 3) * 1000, 1000)));
  tmrCurHide->SetEnabled(s.ReadBool("General", "Cursor", true));
  if (!Player) return;
  BuildFilterMenu();
  if (activated_) {
    playback::TD3DScene& scene = playback::GetD3DScene();
    const uint32_t w = uint32_t(std::max(pnlVideo->Width, 1)), h = uint32_t(std::max(pnlVideo->Height, 1));
    // Set one pixel too large and then right, so the scene sees a change of size even if the panel
    // kept its own: 720 by 576 goes through 721 by 577. The lower limit of 1 avoids an empty
    // buffer for a collapsed panel.
    scene.SetBackBufferSize(w + 1, h + 1);
    scene.SetBackBufferSize(w, h);
  }
  playback::GetTxtSubtitle()->SetVisible(false);
  playback::GetDVBSubtitle()->SetVisible(false);
  playback::TOSD* osd = playback::GetOSD();
  // An OSD that is already visible keeps its tick and its content.
  if (!osd->Visible()) {
    osd->SetVisible(true);
    OsdShownTick = rtl::Clock().TickCount64();
    ShowChannelInfo();
  }
}

void TfrmMain::PlayFile(const std::string& fileName, const playback::media::TMediaFileInfo* tags) {
  if (Switching) return;
  Switching = true;
  try {
    StopVideo(true);
    if (activated_) playback::GetD3DScene().MainTexture().ReleaseTexture();
    // Cleared before the copy, so tags must not point at FileTags itself. Tags handed in by the
    // caller save reading them from the file.
    FileTags = {};
    if (tags)
      FileTags = *tags;
    else
      playback::media::TTagReader().ReadTags(fileName, FileTags);
    dvb::GetPremierePortal().Clear();
    // MPEG files play through the DVB Source graph, everything else through the media-file player.
    try {
      // StopVideo has emptied Player, so a constructor that throws leaves it null. The code below
      // then skips playback and shows the message, as it also does for a graph in which nothing is
      // connected.
      if (playback::players::GetMediaFileKind(fileName) != 0)
        Player = std::make_unique<playback::players::TDVBFileRenderer>(fileName, Handle());
      else
        Player = std::make_unique<playback::players::TFileRenderer>(fileName, Handle());
    } catch (const std::exception& e) {
      PlayLog("TfrmMain.PlayFile", std::string("no player: ") + e.what());
    }
    if (Player) {
      UpdateRadioPicture();
      Player->NotifyWindow = Handle();
      if (Player->Graph) {
        Player->SetPosition(0);
        Player->SetNotifyWindow(Handle());
        Player->Play();
      }
      FormResize();
      AfterStart();
      ShowChannelInfo();
      Player->SetVolume(playback::players::LastVolume);
    }
    if (!Player || !GraphRenders(Player->Graph.Get())) ShowInfoText(core::DialogTexts()[16], 7000);
  } catch (const std::exception& e) {
    PlayLog("TfrmMain.PlayFile", std::string("file start failed: ") + e.what());
  }
  ApplyShader();
  Switching = false;
}

void TfrmMain::CheckPmtChange() {
  if (terminating_ || Switching || !ChannelCopy || ChannelCopy->Name.empty()) return;
  core::TChannelList& list = core::GlobalChannelList();
  core::TBaseChannel* listChannel = list.FindEqual(*ChannelCopy);
  // The position is a fallback for an entry that no longer compares equal. The SID test then keeps
  // the parser from writing into another service that has moved to that position.
  if (!listChannel) listChannel = list.GetChannel(ChannelCopy->ListIndex);
  if (!listChannel || listChannel->Tuning.SID != ChannelCopy->Tuning.SID) return;
  uint16_t changes = pmtParser_->ApplyToChannel(listChannel);
  if (!listChannel) return;
  // The parser may find nothing new because the list entry is already up to date while the playing
  // copy is still old; comparing the two records catches that.
  if (changes == 0) changes = TuningChanges(listChannel->Tuning, ChannelCopy->Tuning);
  if (changes == 0) return;
  // Any of $1830: the audio menu is rebuilt once the pop-up menus are built.
  if (changes & 0xBE) {
    if (LivePlayer()) PlayChannel(listChannel, true);
    uNotify::GetNotifier().Notify(uNotify::NotifyKindChannels, -1, 0);
    uNotify::GetNotifier().Notify(0, uNotify::NotifyChannelDataChanged, -1);
  }
}

void TfrmMain::FollowPmtPid() {
  if (!HardwareHeld || !ChannelCopy) return;
  const dvb::TPMTInfo info = pmtParser_->Info();
  const uint16_t pid = info.PmtPid, old = ChannelCopy->Tuning.PMTPID;
  // Parser data for another service is ignored, so a late result cannot redirect the current
  // channel.
  if (pid == old || info.ServiceId != ChannelCopy->Tuning.SID) return;
  core::TChannelList& list = core::GlobalChannelList();
  // Looked up before ChannelCopy changes, so the search uses the values the list still knows.
  core::TBaseChannel* listChannel = list.FindEqual(*ChannelCopy);
  HardwareHeld->BeginPidUpdate();
  if (core::IsValidPid(old)) HardwareHeld->RemovePidCallback(old, PmtInput(pmtParser_.get()));
  HardwareHeld->AddPid(pid, 0, PmtInput(pmtParser_.get()));
  HardwareHeld->EndPidUpdate();
  ChannelCopy->Tuning.PMTPID = pid;
  if (listChannel) {
    // The PID is written to the parent and spread from there by SyncSubchannels, so the channel's
    // audio variants stay in step.
    core::TBaseChannel* parent = listChannel->Parent ? listChannel->Parent : listChannel;
    parent->Tuning.PMTPID = pid;
    parent->SyncSubchannels();
    list.SetModified();
  }
}

bool TfrmMain::CanTuneChannel(const core::TTuningRec& tuning) {
  return (HardwareHeld && HardwareHeld->CanShare(tuning)) || Devices->FindDevice(tuning, hardware::huView, 0) >= 0 ||
         Devices->FindDevice(tuning, hardware::huRecord, 0) >= 0;
}

int TfrmMain::NextChannelIndex(const core::TBaseChannel* channel, int step) {
  core::TChannelList& list = core::GlobalChannelList();
  const int count = list.Count();
  if (count <= 0) return -1;
  const int start = channel ? std::clamp(channel->ListIndex, 0, count - 1) : 0;
  // Overshoot is not carried over: with 10 channels, 8 plus 5 gives 0 and 2 minus 5 gives 9.
  auto wrap = [count](int n) { return n >= count ? 0 : n < 0 ? count - 1 : n; };
  if (!streamengine::VCR().IsRecording()) return wrap(start + step);
  if (step == 0) return start;
  int n = start;
  // While recording, channels without a usable tuner are passed over. From 3 of 5 channels a step
  // of 1 tries 4, 0, 1 and 2, then arrives back at 3, which is returned if none of them could be
  // tuned.
  do {
    n = wrap(n + step);
    if (core::TBaseChannel* c = list.GetChannel(n); c && CanTuneChannel(c->Tuning)) break;
  } while (n != start);
  return std::max(n, 0);
}

void TfrmMain::StepChannel(int step) {
  // With favourites chosen, a failed step does nothing; it does not fall back to stepping through
  // the channel list.
  if (ShowFavourites && StepFavourites(step)) return;
  if (ShowFavourites || !ChannelCopy) return;
  const int index = NextChannelIndex(ChannelCopy.get(), step);
  if (index >= 0) PlayChannel(core::GlobalChannelList().GetChannel(index), true);
}

// PlayChannel stores the channel being left, so calling this repeatedly switches between two
// channels. An id no longer in the list gives null, which PlayChannel refuses.
void TfrmMain::PlayLastChannel() {
  if (!LastChannelId.empty()) PlayChannel(core::GlobalChannelList().FindChannel(LastChannelId), true);
}

void TfrmMain::StopPiP() {
  if (playback::players::TPiP* pip = playback::players::FindPiP()) pip->Stop();
}

void TfrmMain::PiPClick(vcl::TMenuItem* item) {
  if (!item) return;
  if (vcl::TMenuItem* menu = item->Parent())
    for (int i = 0; i < menu->Count(); ++i) menu->Items(i)->Checked = menu->Items(i) == item;
  else
    item->Checked = true;
  // The menu item's Tag is the channel's id number; 0 stops and hides the PiP.
  StartPiP(uint32_t(item->Tag));
}

void TfrmMain::StartPiP(uint32_t channelIdNumber) {
  playback::players::TPiP& pip = playback::players::GetPiP();
  if (channelIdNumber == 0) {
    pip.Stop();
    pip.SetVisible(false);
    return;
  }
  core::TBaseChannel* channel = core::GlobalChannelList().FindByIdNumber(channelIdNumber);
  if (!channel) return;
  if (activated_) pip.AddToScene(playback::GetD3DScene());
  // A sole viewer may be retuned by the next viewer: while the PiP looks for
  // a tuner the main picture's is held twice, so the PiP shares it only on
  // the same transponder and otherwise takes one of its own.
  hardware::TDVBDevice& registry = hardware::DVBDevices();
  hardware::TDVBHardware* extra = nullptr;
  if (HardwareHeld)
    for (int i = 0; i < registry.DeviceCount() && !extra; ++i) {
      hardware::TDeviceEntry e;
      if (registry.GetDeviceEntry(i, e) && e.Hardware == HardwareHeld) extra = registry.AllocateHardware(i, hardware::huView);
    }
  try {
    pip.Start(*channel, ChannelCopy.get());
  } catch (const std::exception& e) {
    PlayLog("TfrmMain.StartPiP", e.what());
  }
  // Reached after an exception too, since the catch above does not rethrow. The second hold must
  // end here, or the tuner would stay allocated after the main picture lets go.
  if (extra) registry.ReleaseHardware(extra, hardware::huView);
}

void TfrmMain::AudioClick(vcl::TMenuItem* item) {
  if (!item || !Player) return;
  // Tag has two meanings. For a live channel it is an audio PID, and the matching subchannel is
  // played as a channel switch; for other players it is a track number from 1, so Tag 1 selects
  // track 0.
  if (LivePlayer()) {
    if (!ChannelCopy || uint16_t(item->Tag) == ChannelCopy->Tuning.APID) return;
    core::TBaseChannel* playing = core::GlobalChannelList().FindChannel(ChannelCopy->ChannelId());
    core::TBaseChannel* parent = playing && playing->Parent ? playing->Parent : playing;
    if (!parent) return;
    if (core::TBaseChannel* sub = parent->GetSubchannel(parent->IndexOfAPID(uint16_t(item->Tag))))
      PlayChannel(sub, true);
    return;
  }
  if (vcl::TMenuItem* menu = item->Parent())
    for (int i = 0; i < menu->Count(); ++i) menu->Items(i)->Checked = menu->Items(i) == item;
  else
    item->Checked = true;
  Player->SelectAudio(item->Tag - 1);
}

void TfrmMain::StepAudioTrack(int step) {
  if (!Player) return;
  const int32_t count = Player->AudioCount();
  if (count <= 0) return;
  // The remainder of a negative number is negative in C++, hence the added count: with 3 tracks,
  // index 0 and step -1 give -1, then 2.
  Player->SelectAudio(((Player->AudioIndex() + step) % count + count) % count);
  // Keeps the copy on the track now playing, as AudioClick and CheckPmtChange compare against it.
  if (auto* live = LivePlayer(); live && ChannelCopy) ChannelCopy->Tuning = live->Tuning();
}

void TfrmMain::PortalClick(int32_t tag) {
  dvb::TPremierePortal& portal = dvb::GetPremierePortal();
  if (tag < 1 || tag > portal.Count()) return;
  const std::optional<dvb::TEITData> entry = portal.GetEntry(tag - 1);
  if (!entry) return;
  // Played with remember false, so starting a portal entry leaves LastChannelId as it was.
  if (core::TBaseChannel* c = core::GlobalChannelList().FindByServiceKey(entry->ServiceKey, ""))
    PlayChannel(c, false);
}

void TfrmMain::HookCIMenu() {
  if (!frmCIMenu) return;
  // Looked up at call time, so the menu follows HardwareHeld when the tuner changes. OnMMI belongs
  // to one module, which is why PlayChannel runs this method again after a switch.
  frmCIMenu->Host.CIModule = [this]() -> hardware::TDVBCIModule* {
    return HardwareHeld ? dynamic_cast<hardware::TDVBCIModule*>(HardwareHeld->CIModule.get()) : nullptr;
  };
  // A negative time would turn into a huge unsigned duration, so it becomes 0.
  frmCIMenu->Host.ShowInfoText = [this](const std::string& text, int ms) { ShowInfoText(text, uint32_t(std::max(ms, 0))); };
  frmCIMenu->Host.MainWindow = [this] { return Handle(); };
  if (!HardwareHeld) return;
  if (auto* module = dynamic_cast<hardware::TDVBCIModule*>(HardwareHeld->CIModule.get()))
    module->OnMMI = [](hardware::TDVBCIModule& m) {
      if (frmCIMenu) frmCIMenu->CamEvent(m);
    };
}

// ---------------------------------------------------------------- messages

win::LRESULT TfrmMain::DVBNotify(win::WPARAM code, win::LPARAM lParam) {
  if (terminating_) return 0;
  switch (code) {
    case core::DVBN_PMT_READY:
      CheckPmtChange();
      break;
    case core::DVBN_PMT_PID:
      FollowPmtPid();
      break;
    case core::DVBN_CC_TEXT:
      ShowSubtitleText(true);
      break;
    case core::DVBN_RENDER_STATE:
      playback::GetD3DScene().SetVideoActive((lParam & 0xFF) == playback::players::kStateRunning);
      break;
    case core::DVBN_IDENTIFY:
      return 771;
    case core::DVBN_KEY:
      KeyFromPlugin(uint16_t(lParam & 0xFFFF));
      break;
    case core::DVBN_GET_CHANNEL:
      if (lParam && ChannelCopy) {
        auto* record = reinterpret_cast<TPluginChannelInfo*>(lParam);
        // The plug-in gets a pointer into this member, so the text outlives the call. It holds
        // until the next such request, a channel switch or a stop changes the string.
        pluginChannelName_ = ChannelCopy->Name;
        record->ChannelNumber = ChannelCopy->ListIndex;
        record->Name = pluginChannelName_.c_str();
      }
      break;
    case core::DVBN_SKIN_ACTION:
      DoSkinAction(int32_t(lParam));
      break;
    case core::DVBN_SHOW_CAM_MENU:
      ShowForm("frmCIMenu");
      break;
    case core::DVBN_SHOW_RECORDER:
      ShowForm("frmRecorder");
      break;
    case core::DVBN_ADD_PID:
    case core::DVBN_REMOVE_PID: {
      if (!HardwareHeld) return 0;
      // Without a request the message is a question: 1 says that a tuner is held, 0 that there is
      // none.
      if (!lParam) return 1;
      const auto* request = reinterpret_cast<const TPluginPidRequest*>(lParam);
      if (code == core::DVBN_ADD_PID)
        HardwareHeld->AddPidProc(request->Pid, request->Callback, request->Priority);
      else
        HardwareHeld->RemovePidProcCallback(request->Pid, request->Callback);
      return 1;
    }
    default:
      break;
  }
  return 0;
}

void TfrmMain::DVBSourceEvent(win::WPARAM wParam) {
  auto* dvb = dynamic_cast<playback::players::TDVBBaseRenderer*>(Player.get());
  if (!dvb || dvb->State == playback::players::kStateStopped) return;
  // The event is in the low 16 bits: 0x10003 is event 3. Events 1, 3 and 4 restart a running
  // player; others are ignored.
  const uint16_t event = uint16_t(wParam & 0xFFFF);
  const char* text = event == 1 ? "Run" : (event == 3 || event == 4) ? "erPTSAbove, erPTSBelow" : nullptr;
  if (!text || dvb->State != playback::players::kStateRunning) return;
  dvb->Restart();
  PlayLog("WMDVBSOURCE", text);
}

void TfrmMain::GraphNotify(win::LPARAM instance) {
  if (!Player || instance != playback::players::kGraphNotifyInstance) return;
  auto events = com::QueryAs<dshow::IMediaEventEx>(Player->Graph.Get(), dshow::IID_IMediaEventEx);
  if (!events) {
    Player->Stop();
    return;
  }
  bool complete = false;
  int32_t code = 0;
  intptr_t p1 = 0, p2 = 0;
  // One message can stand for several queued events, so the queue is emptied; the timeout of 0
  // ends the loop as soon as none is left. DirectShow requires the parameters of each fetched
  // event to be freed.
  while (events->GetEvent(&code, &p1, &p2, 0) == com::S_OK) {
    if (code == 1) complete = true;
    if (code == 17) playback::GetAnimationPicture()->SetVisible(p1 != 0);
    PlayLog("TfrmMain.GraphNotify", std::to_string(code));
    events->FreeEventParams(code, p1, p2);
  }
  // Stopped after the loop, when the queued events have been read and freed.
  if (complete) Player->Stop();
}

void TfrmMain::DropFiles(const std::vector<std::string>& files) {
  // Just the first dropped file is played, and a name over 260 bytes is ignored. The window still
  // comes to the front in both cases.
  if (!files.empty() && !files.front().empty() && files.front().size() <= 260) PlayFile(files.front());
  AcceptFiles = true;
  KeyPreview = true;
  core::ForceForegroundWindow(Handle());
}

// True means the message was dealt with here; false leaves it to the caller. Result is filled in
// for WM_DVBNOTIFY, whose senders read the answer from it.
bool TfrmMain::HandlePlayMessage(win::TMessage& msg) {
  switch (msg.Msg) {
    case core::WM_DVBNOTIFY:
      msg.Result = DVBNotify(msg.WParam, msg.LParam);
      return true;
    case playback::players::WM_DVBSOURCE:
      DVBSourceEvent(msg.WParam);
      return true;
    case kWmSceneReset:
      playback::GetD3DScene().ResetDevice();
      return true;
    case win::UINT(playback::players::WM_GRAPHNOTIFY):
      GraphNotify(msg.LParam);
      return true;
    case kWmDwmCompositionChanged:
      // No source on this platform: only an injected message gets here.
      TSkinForm::WndProc(msg);
      playback::GetD3DScene().ResetDevice();
      return true;
    default:
      return false;
  }
}

}  // namespace ui
