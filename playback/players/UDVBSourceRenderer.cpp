/*
 * Builds a DirectShow graph around an in-process push source and feeds it transport-stream
 * packets, which also go by PID to the teletext, caption, subtitle and PMT parsers. A live packet
 * is first appended to the timeshift writer, then played directly unless playback comes from the
 * file, in which case the file reader supplies the data. The feeding thread sees the tuning
 * through atomic PIDs and talks back by posted messages, while the PMT parser is shared under
 * pmtLock_. A change of record keeps the graph when the stream kinds match; the PIDs then go to
 * the source before the parsers and track lists are reset.
 */
#include "playback/players/UDVBSourceRenderer.h"

#include <algorithm>
#include <cmath>

#include "core/SysInfo.h"
#include "core/UDvbMessages.h"
#include "dvbdata/captions/CCDecode.h"
#include "dvbdata/teletext/UTeleParser.h"
#include "platform/com/ClassFactory.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/MediaType.h"
#include "platform/dshow/PinUtil.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Files.h"
#include "platform/win/HiddenWindow.h"
#include "playback/graph/UVxGraphBuilder.h"
#include "playback/presenters/UEVRAllocator.h"
#include "playback/scene/UInfo.h"
#include "playback/scene/USceneRender.h"
#include "streamengine/source/PushSource.h"

namespace playback::players {

namespace {

// The highest 13-bit PID, which transport streams reserve for null packets, so it can stand for
// "no PID" without hiding a real stream.
constexpr uint16_t kNoPid = 8191;
// Posted by the feeder to the player's own window: stop, the PMT names nothing playable.
constexpr win::UINT kMsgUnplayablePmt = win::WM_USER + 1;

// Gives the first pin that is not null, or null when none is. The pointer is borrowed: no
// reference is added, so the caller's holders must outlive its use.
dshow::IPin* FirstPin(std::initializer_list<dshow::IPin*> pins) {
  for (dshow::IPin* p : pins)
    if (p) return p;
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------- base

TDVBBaseRenderer::TDVBBaseRenderer() : tracks_(core::GetDVBLanguages()) {
  // Made here on the user-interface thread, so the feeder only finds them.
  GetDVBSubtitle();
  dvb::GetCCDecoder();
  // The flag is tested again when the message arrives, because a channel change may have cleared
  // it in ResetStreams after the feeder posted; a stale message then does not stop the new
  // service.
  stopWindow_ = win::AllocateHWnd([this](win::TMessage& m) {
    if (m.Msg == kMsgUnplayablePmt && noPlayableStream_.load(std::memory_order_acquire))
      TRenderer::SetState(kStateStopped, true);
  });
}

TDVBBaseRenderer::~TDVBBaseRenderer() {
  win::DeallocateHWnd(stopWindow_);
  // No feeder may reach this player any more: the reader is stopped first.
  if (reader_) reader_->SetCallback({});
  reader_.reset();
  audioPin_.Reset();
  ac3Pin_.Reset();
  aacPin_.Reset();
  videoPin_.Reset();
  h264Pin_.Reset();
  sourceSet_.Reset();
  sourceFilter_.Reset();
}

// Copies the PIDs from tuning_, which the user-interface thread owns, to the atomics the feeder
// reads, so it must follow a change of tuning_. The four stores are separate: a packet arriving
// between them can meet a mix of old and new PIDs.
void TDVBBaseRenderer::PublishPids() {
  telePid_.store(tuning_.TelePID, std::memory_order_release);
  videoPid_.store(tuning_.VPID, std::memory_order_release);
  pmtPid_.store(tuning_.PMTPID, std::memory_order_release);
  audioPid_.store(tuning_.APID, std::memory_order_release);
}

// Returns false on a missing part, a stream that cannot be rendered, or an exception. Whatever was
// made until then stays in the members; ChangeChannel refuses to work while sourceSet_ is null.
bool TDVBBaseRenderer::BuildGraph(bool isLive) {
  try {
    isLive_ = isLive;
    subtitleIndex_ = -1;
    // These flags fix the shape of the graph. Later records are compared with them, and in this
    // class the audio kind alone is changed afterwards, by SwitchAudioKind.
    streams_ = StreamFlagsOf(tuning_);
    PublishPids();
    Graph = com::CreateInstance<dshow::IGraphBuilder>(dshow::CLSID_FilterGraph, dshow::IID_IGraphBuilder);
    if (!Graph) return false;
    RegisterToROT();
    auto source = streamengine::TBCPushSource::Create();
    if (!source) {
      Log("BuildGraph: the DVB Source could not be made");
      return false;
    }
    sourceFilter_ = com::ComPtr<dshow::IBaseFilter>(static_cast<dshow::IBaseFilter*>(source.Get()));
    if (const com::HRESULT hr = Graph->AddFilter(sourceFilter_.Get(), u"DVB Source"); com::FAILED(hr)) {
      Log("BuildGraph: the DVB Source was refused by the graph, " + std::to_string(hr));
      return false;
    }
    sourceSet_ = com::QueryAs<streamengine::IDVBSourceSet>(sourceFilter_.Get(), streamengine::IID_IDVBSourceSet);
    // The PIDs go in before a pin is rendered, because a source with a shared audio pin offers the
    // right kind only once it knows them.
    SetSourcePids();
    FindSourcePins();
    const graph::TGraphLogEvent log = [this](const std::string& line) { Log(line); };
    bool ok = true;
    if (streams_.Video) {
      dshow::IPin* pin = streams_.H264 ? h264Pin_.Get() : videoPin_.Get();
      if (!pin || com::FAILED(graph::RenderStream(Graph.Get(), pin, log))) ok = false;
    }
    if (ok && streams_.Audio) {
      if (streams_.Ac3) {
        ok = ac3Pin_ && com::SUCCEEDED(graph::RenderStream(Graph.Get(), ac3Pin_.Get(), log));
      } else if (streams_.Aac) {
        // AAC gets a second attempt through RenderAudioPin when the general rendering fails; the
        // other audio kinds have one attempt.
        ok = aacPin_ && (com::SUCCEEDED(graph::RenderStream(Graph.Get(), aacPin_.Get(), log)) ||
                         com::SUCCEEDED(graph::RenderAudioPin(Graph.Get(), aacPin_.Get(), log)));
      } else {
        ok = audioPin_ && com::SUCCEEDED(graph::RenderStream(Graph.Get(), audioPin_.Get(), log));
      }
      if (ok) {
        // All three are output pins of the source, so whichever comes first leads to the same
        // owning filter.
        if (dshow::IPin* first = FirstPin({ac3Pin_.Get(), aacPin_.Get(), audioPin_.Get()})) {
          dshow::PIN_INFO info{};
          // QueryPinInfo hands out pFilter with a reference the caller must release; clockFilter_
          // takes that one over instead of adding its own.
          if (com::SUCCEEDED(first->QueryPinInfo(&info)) && info.pFilter)
            clockFilter_ = com::ComPtr<dshow::IBaseFilter>(info.pFilter, false);
        }
        SetReferenceClock(isLive);
      }
    }
    mediaControl_ = com::QueryAs<dshow::IMediaControl>(Graph.Get(), dshow::IID_IMediaControl);
    mediaEvent_ = com::QueryAs<dshow::IMediaEventEx>(Graph.Get(), dshow::IID_IMediaEventEx);
    // The EVR's mixer gets its first video-processor mode; failures change nothing.
    if (ok && core::IsVistaOrLater()) SelectEVRProcessorMode(Graph.Get());
    if (!ok) Log("BuildGraph: a stream of the service could not be rendered");
    return ok;
  } catch (...) {
    Log("BuildGraph: failed");
    return false;
  }
}

// Finds the pins by name, then lets missing special pins share the plain ones. A source with just
// "Video" and "Audio" thus has h264Pin_ equal to videoPin_, and ac3Pin_ and aacPin_ equal to
// audioPin_, so callers can choose by stream kind alone. SwitchAudioKind has to allow for two
// kinds on one pin.
void TDVBBaseRenderer::FindSourcePins() {
  if (!sourceFilter_) return;
  for (const auto& held : dshow::PinsOf(sourceFilter_.Get(), dshow::PINDIR_OUTPUT)) {
    const std::u16string name = dshow::PinName(held.Get());
    if (name == u"Video") videoPin_ = held;
    else if (name == u"Audio") audioPin_ = held;
    else if (name == u"AC3") ac3Pin_ = held;
    else if (name == u"H.264") h264Pin_ = held;
    else if (name == u"AAC") aacPin_ = held;
  }
  if (!h264Pin_) h264Pin_ = videoPin_;
  if (!ac3Pin_) ac3Pin_ = audioPin_;
  if (!aacPin_) aacPin_ = audioPin_;
}

// Live play asks the source for a clock first, since the broadcast sets the pace; otherwise
// clockFilter_ is asked. When neither offers one the graph is left as it is, because passing null
// to SetSyncSource would make it run without a clock.
void TDVBBaseRenderer::SetReferenceClock(bool isLive) {
  if (!Graph) return;
  auto mediaFilter = com::QueryAs<dshow::IMediaFilter>(Graph.Get(), dshow::IID_IMediaFilter);
  if (!mediaFilter) return;
  com::ComPtr<dshow::IReferenceClock> clock;
  if (isLive && sourceFilter_) clock = com::QueryAs<dshow::IReferenceClock>(sourceFilter_.Get(), dshow::IID_IReferenceClock);
  if (!clock && clockFilter_) clock = com::QueryAs<dshow::IReferenceClock>(clockFilter_.Get(), dshow::IID_IReferenceClock);
  if (clock) mediaFilter->SetSyncSource(clock.Get());
}

// Flags is read after SetPids and its upper 16 bits are kept as the filter version. With Flags
// 0x02060001 the version is 0x0206, just enough for the notify window to be set. A refused call
// leaves filterVersion_ as it was.
bool TDVBBaseRenderer::SetSourcePids() {
  if (!sourceSet_) return false;
  streamengine::TSourcePids pids;
  pids.AudioPid = SourceAudioWord(tuning_);
  pids.VideoPid = SourceVideoWord(tuning_);
  pids.PcrPid = tuning_.PCRPID;
  if (com::FAILED(sourceSet_->SetPids(&pids))) return false;
  filterVersion_ = uint16_t(pids.Flags >> 16);
  if (filterVersion_ >= 0x0206) sourceSet_->SetNotifyWindow(NotifyWindow, WM_DVBSOURCE, 0xFFFF, 0);
  return true;
}

dshow::IPin* TDVBBaseRenderer::VideoPinInUse() const { return streams_.H264 ? h264Pin_.Get() : videoPin_.Get(); }
dshow::IPin* TDVBBaseRenderer::AudioPinInUse() const {
  return streams_.Ac3 ? ac3Pin_.Get() : streams_.Aac ? aacPin_.Get() : audioPin_.Get();
}

// A refusal by the first test leaves tuning_ and the PIDs untouched, but a failed audio switch
// returns with the new record already in place. The parsers are reset last, after the source has
// had its chance to find the new formats.
bool TDVBBaseRenderer::ChangeChannel(const core::TTuningRec& rec) {
  if (!sourceSet_ || !GraphTakesRecord(streams_, rec)) return false;
  tuning_ = rec;
  PublishPids();
  if (!SwitchAudioKind()) return false;
  SetSourcePids();
  WaitForStreams();
  ResetStreams();
  return true;
}

// Moves the graph between MPEG audio and AC-3. The low nibble of AC3 decides: 0x11 gives 1, so
// AC-3 is wanted whatever the video nibble says. Returns true without touching the graph when
// there is no audio, the graph is AAC, or the kind already fits.
bool TDVBBaseRenderer::SwitchAudioKind() {
  const bool wantAc3 = (tuning_.AC3 & 0x0F) == 1;
  if (!streams_.Audio || streams_.Aac || wantAc3 == streams_.Ac3) return true;
  if (!Graph) return false;
  dshow::IPin* from = streams_.Ac3 ? ac3Pin_.Get() : audioPin_.Get();
  dshow::IPin* to = streams_.Ac3 ? audioPin_.Get() : ac3Pin_.Get();
  // Set after both pins are chosen, because the choice above reads the old kind.
  streams_.Ac3 = wantAc3;
  // The old decoder chain must go first: both kinds may share one pin, and a connected pin cannot
  // be rendered again.
  if (from) graph::RemoveDownstream(Graph.Get(), from);
  if (!to) return false;
  // A source with one "Audio" pin for both kinds offers the new kind only once it has the new PIDs.
  if (to == from) SetSourcePids();
  const graph::TGraphLogEvent log = [this](const std::string& line) { Log(line); };
  return com::SUCCEEDED(graph::RenderStream(Graph.Get(), to, log));
}

// True just for S_OK, so another success code counts as not ready. The ChangeChannel methods
// ignore the result: a service whose formats come late is still accepted.
bool TDVBBaseRenderer::WaitForStreams() {
  if (!sourceSet_) return false;
  uint32_t flags = 3;
  return sourceSet_->WaitForFormats(&flags, 1500) == com::S_OK;
}

// Forgets what belongs to the former service: subtitle choice, teletext pages, captions, track
// lists and the unplayable mark. The lists fill again from the next PMT.
void TDVBBaseRenderer::ResetStreams() {
  subtitleIndex_ = -1;
  ::SubtitlePage = 0;
  ::TeleParser.Clear();
  tracks_.Reset();
  noPlayableStream_.store(false, std::memory_order_release);
  {
    // The feeder may be inside the parser at this moment, so making and retargeting it happen
    // under the lock.
    std::lock_guard guard(pmtLock_);
    if (core::IsValidPid(tuning_.PMTPID)) {
      if (!pmtParser_) pmtParser_ = std::make_unique<dvb::TPMTParser>();
      pmtParser_->SetService(tuning_);
    }
  }
  GetDVBSubtitle()->SetPID(kNoPid);
  auto& cc = dvb::GetCCDecoder();
  cc.SetPid(tuning_.VPID);
  cc.Clear();
  cc.SetNotifyWindow({});
  subtitles_.clear();
}

// The buffer must start on a packet boundary; no sync byte is looked for. The source gets all the
// bytes, the parsers whole packets only: of 400 bytes they see those at 0 and 188, and the last 24
// are passed over.
void TDVBBaseRenderer::ProcessPackets(const uint8_t* buffer, int32_t length) {
  if (!buffer || length <= 0) return;
  if (sourceSet_) sourceSet_->AddData(buffer, uint32_t(length));
  // The PIDs are loaded once for the buffer, so a channel change reaches the routing with the next
  // buffer.
  TPacketRoutes routes;
  routes.TelePID = telePid_.load(std::memory_order_acquire);
  routes.VPID = videoPid_.load(std::memory_order_acquire);
  routes.PMTPID = pmtPid_.load(std::memory_order_acquire);
  TDVBSubtitle* overlay = GetDVBSubtitle();
  for (int32_t at = 0; at + 188 <= length; at += 188) {
    const uint8_t* p = buffer + at;
    const std::span<const uint8_t> packet(p, 188);
    // The PID is 13 bits wide; the top three bits of p[1] are header flags and are masked off.
    // Bytes 0x41 0x23 give 0x0123, which is 291.
    const uint16_t pid = uint16_t(((p[1] & 0x1F) << 8) | p[2]);
    routes.HasPmtParser = true;  // checked under the lock below
    // The overlay itself decides whether it wants the PID, and its answer fills both subtitle
    // fields of the routes.
    routes.SubtitlePID = overlay->WantsPacket(pid) ? pid : kNoPid;
    routes.SubtitleVisible = routes.SubtitlePID != kNoPid;
    const uint8_t targets = PacketTargets(pid, routes);
    if (targets & ptTeletext) ::TeleParser.ProcessPacket(packet);
    if (targets & ptCaptions) dvb::GetCCDecoder().ProcessPacket(packet);
    if (targets & ptDvbSubtitle) overlay->ProcessPacket(packet);
    if (targets & ptPmt) {
      // The result is carried out of the locked block because ProcessPmt takes pmtLock_ again, and
      // locking a std::mutex twice on one thread would deadlock.
      bool fresh = false;
      {
        std::lock_guard guard(pmtLock_);
        fresh = pmtParser_ && pmtParser_->ProcessPacket(p);
      }
      if (fresh) ProcessPmt();
    }
  }
}

// Copies the parsed table under the lock and works on the copy, so list building and message
// posting do not hold up ResetStreams.
void TDVBBaseRenderer::ProcessPmt() {
  dvb::TPMTInfo info;
  {
    std::lock_guard guard(pmtLock_);
    if (!pmtParser_) return;
    info = pmtParser_->Info();
  }
  UpdateAudioTracks(info);
}

// Runs on the feeding thread, hence messages instead of direct calls into the player or the menus.
void TDVBBaseRenderer::UpdateAudioTracks(const dvb::TPMTInfo& pmt) {
  const auto posts = tracks_.TakePmt(pmt, audioPid_.load(std::memory_order_acquire), streams_.H264);
  const bool unplayable = pmt.AudioCount <= 0 && !core::IsValidPid(pmt.VideoPid);
  // The exchange makes this fire on the change from playable to unplayable, not on each repeated
  // PMT. A later PMT with a stream just clears the mark.
  if (noPlayableStream_.exchange(unplayable, std::memory_order_acq_rel) != unplayable && unplayable) {
    Log("PMT of service " + std::to_string(pmt.ServiceId) + " names no playable stream");
    win::PostMessage(stopWindow_, kMsgUnplayablePmt, 0, 0);
  }
  if (posts.SubtitlesReady) win::PostMessage(NotifyWindow, core::WM_DVBNOTIFY, core::DVBN_SUBTITLES_READY, 0);
  if (posts.PmtPid) win::PostMessage(NotifyWindow, core::WM_DVBNOTIFY, core::DVBN_PMT_PID, 0);
}

void TDVBBaseRenderer::BuildSubtitleList() {
  subtitles_ = tracks_.DvbSubtitles();
  if (streams_.Teletext) ::TeleParser.GetSubtitlePages(subtitles_);
  auto& cc = dvb::GetCCDecoder();
  if (cc.HasData())
    for (int n = 1; n <= 4; ++n)
      if (cc.HasChannel(n)) subtitles_.push_back(MakeCaptionTrack(n, tuning_.VPID));
}

// Rebuilds the list as a side effect. GetSubtitleName and SelectSubtitle index into that snapshot,
// so the count has to be asked first.
int32_t TDVBBaseRenderer::SubtitleCount() {
  BuildSubtitleList();
  return int32_t(subtitles_.size());
}

std::string TDVBBaseRenderer::GetSubtitleName(int32_t index) {
  if (index < 0 || size_t(index) >= subtitles_.size()) return {};
  return subtitles_[size_t(index)].Name;
}

// Index -1 switches subtitles off and may be repeated; choosing the current entry again, or an
// index outside the list, does nothing. All displays are switched off before one is switched on,
// so teletext, captions and DVB subtitles never show together.
void TDVBBaseRenderer::SelectSubtitle(int32_t index) {
  if (index >= int32_t(subtitles_.size()) || (index == subtitleIndex_ && index >= 0) || index < -1) return;
  auto& cc = dvb::GetCCDecoder();
  cc.SetNotifyWindow({});
  TDVBSubtitle* overlay = GetDVBSubtitle();
  overlay->SetVisible(false);
  GetTxtSubtitle()->SetVisible(false);
  ::SubtitlePage = 0;
  const TSubtitleTrack* next = index >= 0 ? &subtitles_[size_t(index)] : nullptr;
  // Worked out while the overlay still holds its old PID; the SetPID calls below overwrite it.
  const TSubtitlePidChange change = SubtitlePidChange(overlay->GetPID(), next);
  // Tuner registrations matter in live play alone; in file play the reader delivers the packets
  // whatever their PID.
  if (change.Remove != kNoPid && tuner_ && isLive_) tuner_->RemovePid(change.Remove, PacketCallback());
  if (!next) {
    overlay->SetPID(kNoPid);
  } else {
    switch (next->Kind) {
      case kSubtitleKindTeletext:
        overlay->SetPID(kNoPid);
        ::SubtitlePage = uint16_t(next->Page);
        GetTxtSubtitle()->SetVisible(true);
        break;
      case kSubtitleKindCaption:
        overlay->SetPID(kNoPid);
        // For a caption entry, Page carries the caption channel.
        cc.SetChannel(next->Page);
        cc.SetNotifyWindow(NotifyWindow);
        GetTxtSubtitle()->SetVisible(true);
        break;
      default:
        overlay->SetPID(uint16_t(next->PID));
        overlay->SetVisible(true);
        // Registered after the overlay has its PID, so the first packets delivered are already
        // wanted.
        if (change.Add != kNoPid && tuner_ && isLive_) tuner_->AddPid(change.Add, 0, PacketCallback());
        break;
    }
    currentSubtitle_ = *next;
  }
  subtitleIndex_ = index;
}

int32_t TDVBBaseRenderer::AudioCount() { return tracks_.AudioCount(); }
std::string TDVBBaseRenderer::GetAudioName(int32_t index) { return tracks_.AudioName(index); }

// Fills info from the formats the source has found, starting from an empty record. A video format
// that is missing or unreadable ends the call before the audio fields, which then stay empty.
void TDVBBaseRenderer::GetMpgInfo(streamengine::TMpgInfo& info) {
  info = {};
  if (!sourceSet_) return;
  if (streams_.Video) {
    dshow::MediaType mt;
    if (sourceSet_->GetMediaType(&mt, streams_.H264 ? 4 : 0) != com::S_OK) return;
    const std::span<const uint8_t> block(mt.pbFormat, mt.cbFormat);
    // The format type must agree too, since a block of another type can be long enough to read as
    // this header. An MPEG-2 block qualifies because it begins with the same structure.
    if (auto v2 = dshow::ReadVideoInfoHeader2(block); v2 && (mt.formattype == dshow::FORMAT_VideoInfo2 ||
                                                              mt.formattype == dshow::FORMAT_MPEG2Video)) {
      info.Width = v2->Source.Right - v2->Source.Left;
      info.Height = v2->Source.Bottom - v2->Source.Top;
      info.AspectX = int32_t(v2->PictAspectRatioX);
      info.AspectY = int32_t(v2->PictAspectRatioY);
      AspectClass(info.AspectX, info.AspectY, info.Height, info.Width);
      // A frame time of 400000 units of 100 ns gives 25000, that is 25 frames per second.
      info.FrameRate = FrameRateFromAverageTime(v2->AvgTimePerFrame);
    } else if (auto v1 = dshow::ReadVideoInfoHeader(block)) {
      info.Width = v1->Source.Right - v1->Source.Left;
      info.Height = v1->Source.Bottom - v1->Source.Top;
      // The older header has no aspect fields, so zeros are passed and the picture size is what
      // remains to judge by.
      AspectClass(0, 0, info.Height, info.Width);
      info.FrameRate = FrameRateFromAverageTime(v1->AvgTimePerFrame);
    } else {
      return;
    }
    info.IsH264 = streams_.H264;
  }
  dshow::MediaType mt;
  if (sourceSet_->GetMediaType(&mt, streams_.Ac3 ? 2 : streams_.Aac ? 5 : 1) != com::S_OK || !mt.pbFormat) return;
  auto wave = dshow::ReadWaveFormatEx(std::span<const uint8_t>(mt.pbFormat, mt.cbFormat));
  if (!wave) return;
  // For MPEG audio the value follows the mode field of the frame header: 3 is single channel, 0 is
  // stereo.
  info.AudioMode = streams_.Ac3 ? streamengine::kMpgAudioModeAc3 : streams_.Aac ? streamengine::kMpgAudioModeAac : (wave->Channels == 1 ? 3 : 0);
  // Widened to 64 bits so the product cannot overflow; 24000 bytes per second become 192 kbit/s.
  info.AudioBitRate = int32_t(int64_t(wave->AvgBytesPerSec) * 8 / 1000);
  info.SampleRate = int32_t(wave->SamplesPerSec);
  info.FrameSize = wave->BlockAlign;
  info.Channels = wave->Channels;
}

// ---------------------------------------------------------------- live player

std::vector<uint16_t> TDVBSourceRenderer::PidsToRegister(const core::TTuningRec& rec) {
  std::vector<uint16_t> pids{rec.VPID, rec.APID, 0, rec.PMTPID};
  // The clock reference often travels in the video or audio PID, and a second registration of the
  // same PID is avoided. With VPID and PCRPID 256, APID 257, PMTPID 32 and TelePID 258 the list is
  // 256, 257, 0, 32, 258.
  if (core::IsValidPid(rec.PCRPID) && rec.PCRPID != rec.VPID && rec.PCRPID != rec.APID) pids.push_back(rec.PCRPID);
  if (core::IsValidPid(rec.TelePID)) pids.push_back(rec.TelePID);
  return pids;
}

TDVBSourceRenderer::TDVBSourceRenderer(const core::TTuningRec& rec, TPidHook hook, win::HWND notifyWindow,
                                       hardware::TDVBHardware* tuner)
    : hook_(std::move(hook)), files_(&rtl::NativeFileSystem()) {
  NotifyWindow = notifyWindow;
  tuning_ = rec;
  tuner_ = tuner;
  BuildGraph(true);
  // The graph already fits this record; the call is made to register the PIDs through the hook,
  // wait for the formats and prepare the parsers. Without a source it returns before the hook.
  ChangeChannel(tuning_);
}

// Timeshift ends here, and its file is deleted, while the writer slot and the other members of
// this class still exist. The base destructor then finds no reader.
TDVBSourceRenderer::~TDVBSourceRenderer() {
  SetTimeshift(false);
  // Packets of a feeder that outlives the player are never delivered into it.
  if (tuner_) tuner_->RemovePidCallback(8191, PacketCallback());
  if (reader_) reader_->SetCallback({});
  reader_.reset();
}

bool TDVBSourceRenderer::SetSourcePids() { return TDVBBaseRenderer::SetSourcePids(); }

bool TDVBSourceRenderer::ChangeChannel(const core::TTuningRec& rec) {
  if (!sourceSet_ || !GraphTakesRecord(streams_, rec)) return false;
  tuning_ = rec;
  PublishPids();
  if (!SwitchAudioKind()) return false;
  SetSourcePids();
  // Unlike in the base class, the PIDs must be registered between these steps: without packets the
  // source has nothing to find formats in, and the wait would be in vain.
  if (hook_) hook_(this, true);
  WaitForStreams();
  ResetStreams();
  return true;
}

// Recording does not depend on what is played, so the file keeps growing during a pause. While
// playback comes from the file the live packet stops here, and the reader is the one that feeds
// the graph.
bool TDVBSourceRenderer::ReceivePacket(const uint8_t* packet) {
  writer_.Append(packet);  // nothing while no writer is set
  if (!fromFile_.load(std::memory_order_acquire)) ProcessPackets(packet, 188);
  return true;
}

// Stops delivery but keeps the reader, so a later AttachReader can carry on with the same file.
void TDVBSourceRenderer::DetachReader() {
  if (reader_) reader_->SetCallback({});
}

// The reader calls ProcessPackets and not ReceivePacket; otherwise file data would be appended to
// the timeshift file again.
void TDVBSourceRenderer::AttachReader() {
  if (reader_) reader_->SetCallback(hardware::BufferMethod<&TDVBBaseRenderer::ProcessPackets>(
                   static_cast<TDVBBaseRenderer*>(this)));
}

void TDVBSourceRenderer::SetTimeshift(bool on) {
  if (on == timeshiftActive_) return;
  // Back to live first; the file goes when timeshift ends (it may be in use;
  // then it stays).
  EndTimeshift(!on);
  if (!on) return;
  timeshiftActive_ = true;
  fileName_ = TimeshiftFileName();
  startTick_ = rtl::Clock().TickCount64();
  const TTimeshiftSizes sizes = TimeshiftSizesFor(streams_.Video);
  auto writer = std::make_unique<streamengine::TAsyncFileStream>(sizes.WriterMemory, sizes.WriterBuffer, *files_);
  // The file must exist before the reader below opens it, and the slot receives the writer last,
  // once both ends are ready.
  writer->StartFile(fileName_);
  reader_ = std::make_unique<streamengine::TAsyncFileReader>(fileName_, sizes.ReaderChunk, *files_);
  writer_.Start(std::move(writer));
  writing_ = true;
}

// Switching off keeps the file and reader, so what was recorded stays playable, and stopTick_
// freezes its length. Writing begins again only with a new timeshift, as SetTimeshift(true) does
// nothing while one is active.
void TDVBSourceRenderer::SetTimeshiftWriting(bool on) {
  if (on == writing_) return;
  if (on) {
    SetTimeshift(true);
    return;
  }
  writing_ = false;
  writer_.Stop();
  stopTick_ = rtl::Clock().TickCount64();
}

// The capture thread can only mark the failure; the players' state belongs to the user-interface
// thread, which ends timeshift here. Since that clears timeshiftActive_, one failure is reported
// as true once.
bool TDVBSourceRenderer::CheckTimeshiftWriter() {
  if (!timeshiftActive_ || !writer_.Failed()) return false;
  Log("Timeshift: the file could not be written; back to live");
  EndTimeshift(false);
  return true;
}

void TDVBSourceRenderer::EndTimeshift(bool deleteFile) {
  // Must come before the reader is freed, because SetPosition does nothing without one. The state
  // is then set to running since SetPosition restarts only a player that was running, not a paused
  // one.
  if (fromFile_) {
    SetPosition(1.0);
    TRenderer::SetState(kStateRunning, true);
  }
  DetachReader();
  reader_.reset();
  writer_.Stop();
  timeshiftActive_ = false;
  writing_ = false;
  startTick_ = stopTick_ = 0;
  // Deleted last, after reader and writer have let go of the file.
  if (deleteFile && !fileName_.empty()) rtl::DeleteFile(fileName_);
}

// A pause needs a file to continue from, so timeshift starts here if it is not yet active. When
// already playing from the file, it is enough to cut off the reader, whose place is kept.
void TDVBSourceRenderer::Pause() {
  SetTimeshift(true);
  if (fromFile_) {
    DetachReader();
    TRenderer::SetState(kStatePaused, true);
    return;
  }
  TRenderer::SetState(kStatePaused, true);
  if (mediaControl_) mediaControl_->Stop();
  // The present end of the file marks the pause point. The writer appends behind it, so Play
  // continues from about the moment of the pause.
  if (reader_) reader_->Seek(reader_->GetFileSize());
  fromFile_ = true;
  if (sourceSet_) sourceSet_->SetFileMode(true);
}

// The state is set before the reader is attached, so its data meets a running player. In live play
// nothing is attached, as ReceivePacket already feeds the graph.
void TDVBSourceRenderer::Play() {
  if (NoPlayableStream()) return;
  TRenderer::SetState(kStateRunning, true);
  if (fromFile_) AttachReader();
}

// The state is set first so that SetPosition sees a stopped player and does not start it again.
// With a timeshift file this rewinds to its beginning; without a reader it changes nothing more.
void TDVBSourceRenderer::Stop() {
  TRenderer::SetState(kStateStopped, true);
  SetPosition(0);
}

// The share of the file already read; 1.0 means live, and is also the answer for an empty file.
double TDVBSourceRenderer::GetPosition() {
  if (fromFile_ && reader_) {
    const int64_t size = reader_->GetFileSize();
    if (size > 0) return double(reader_->Position()) / double(size);
  }
  return 1.0;
}

// A fraction of 1.0 or more returns to live; below that, playback moves into the file, with
// negative values taken as its start. For 120,000,000 bytes, 0.25 seeks to 30,000,000. Delivery is
// cut off before the seek, so no data from the old place follows it.
void TDVBSourceRenderer::SetPosition(double fraction) {
  if (!reader_) return;
  const uint8_t state = State;
  DetachReader();
  TRenderer::SetState(kStateStopped, true);
  if (fraction >= 1.0) {
    fromFile_ = false;
  } else {
    reader_->Seek(int64_t(std::llround(double(reader_->GetFileSize()) * std::max(fraction, 0.0))));
    fromFile_ = true;
  }
  if (sourceSet_) sourceSet_->SetFileMode(fromFile_);
  GetD3DScene().MainTexture().ReleaseTexture();
  if (state == kStateRunning) {
    TRenderer::SetState(kStateRunning, true);
    if (fromFile_) AttachReader();
  }
}

// Seconds recorded so far, and the play position scaled from the share of bytes, which is exact
// only at an even bit rate. From tick 10000 to 70000 the total is 60; at position 0.25 the current
// value is 15.
void TDVBSourceRenderer::GetTimeshiftRange(double& total, double& current) {
  const uint64_t end = stopTick_ ? stopTick_ : rtl::Clock().TickCount64();
  const double span = startTick_ ? double(end - startTick_) / 1000.0 : 0.0;
  total = span;
  current = span * GetPosition();
}

// The reverse of GetTimeshiftRange: 15 of 60 seconds gives 0.25. Seconds at or beyond the total
// give 1.0 or more, which means live.
void TDVBSourceRenderer::SeekTimeshift(double seconds) {
  double total = 0, current = 0;
  GetTimeshiftRange(total, current);
  const double fraction = (startTick_ && reader_ && total > 0) ? seconds / total : 0.0;
  SetPosition(fraction);
}

// Works on a copy of the record, because the old audio PID is still needed to take its
// registration back. An unknown index changes nothing.
void TDVBSourceRenderer::SelectAudio(int32_t index) {
  const auto entry = tracks_.AudioEntry(index);
  if (!entry) return;
  core::TTuningRec rec = tuning_;
  rec.APID = entry->PID;
  rec.AC3 = entry->Type;
  const uint8_t state = State;
  if (state != kStateStopped) {
    DetachReader();
    TRenderer::SetState(kStateStopped, true);
  }
  if (tuner_) {
    tuner_->RemovePid(tuning_.APID, PacketCallback());
    tuner_->AddPid(rec.APID, 0, PacketCallback());
    tuning_ = rec;
    PublishPids();
  }
  tracks_.SetAudioIndex(index);
  audioIndex_ = index;
  // The graph is switched before the source gets the PIDs, and playback resumes only when both
  // succeed and the player was running. Play also attaches the reader again in timeshift.
  if (SwitchAudioKind() && SetSourcePids() && state == kStateRunning) Play();
}

}  // namespace playback::players
