/*
 * Turns one timer entry, or an instant request, into a running recording. The scheduler checks
 * compare the clock with a window stored as a whole day plus two times of day. StartRecording
 * tunes, builds the PID list, starts the recorder and then hooks the packet callback to each PID.
 * Packets first pass the PMT parser, which can add PIDs while the recording runs, and then reach
 * the recorder. StopRecording takes the callback off before it touches recorder, parser or tuner.
 * While running_ is set, the channel, date, title and start are frozen, but the end and the
 * enabled flag can still change.
 */
#include "streamengine/recording/URecording.h"

#include <algorithm>
#include <cmath>

#include "core/SysFuncs.h"
#include "core/USettings.h"
#include "core/uChannelDef.h"
#include "dvbdata/epg/UEPGBuffer.h"
#include "hardware/tuner/UDVBDevice.h"
#include "hardware/tuner/UHardware.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Strings.h"
#include "streamengine/recording/IVCRServices.h"

namespace streamengine {

namespace {

constexpr rtl::TDateTime kInstantLength = 1439.0 / 1440.0;  // 23 h 59 min
constexpr uint32_t kMaxRecordingMemory = 104857600;

rtl::TDateTime Now() { return rtl::Clock().Now(); }
rtl::TDateTime WholeDays(rtl::TDateTime t) { return std::floor(t); }

// One byte carries two kinds: the high nibble tells the video, the low nibble the audio type that
// BuildPidList hands to AudioKind. For example 0x12 means H.264 video with audio type 2.
uint8_t VideoKind(const core::TTuningRec& t) { return (t.AC3 >> 4) == 1 ? pkH264Video : pkMPEG2Video; }

uint8_t AudioKind(uint8_t audioType) {
  switch (audioType) {
    case dvb::AudioAC3: return pkAC3Audio;
    case dvb::AudioAAC: return pkAACAudio;
    default: return pkMPEGAudio;
  }
}

// The PID is 13 bits wide, so the three flag bits above it are masked off: bytes 0x41 0x00 give
// 0x100.
uint16_t PacketPid(const uint8_t* packet) { return uint16_t((packet[1] & 0x1F) << 8 | packet[2]); }

}  // namespace

core::TChannelList& TVCRContext::ChannelList() const { return Channels ? *Channels : core::GlobalChannelList(); }
hardware::TDVBDevice& TVCRContext::DeviceList() const { return Devices ? *Devices : hardware::DVBDevices(); }
dvb::TEPGBuffer& TVCRContext::EPG() const { return Guide ? *Guide : dvb::EPGBuffer(); }

TRecording::TRecording(bool instant, const TVCRContext& context)
    : context_(context), enabled_(true), instant_(instant), recorder_(std::make_unique<TRecorder>()) {
  if (!instant) return;
  const rtl::TDateTime now = Now();
  startTime_ = core::TruncTimeToMinute(now);
  date_ = WholeDays(now);
  // EndDateTime adds the date back, so only the time of day counts here: an instant recording
  // begun at 20:15 gets 20:14, which is taken as the next day.
  endTime_ = core::TruncTimeToMinute(now + kInstantLength);
  if (auto event = context_.EPG().CurrentEvent()) title_ = event->GetText(1);
  if (context_.MainWindow)
    if (const core::TBaseChannel* channel = context_.MainWindow->Channel()) channelId_ = channel->ChannelId();
}

std::unique_ptr<TRecording> TRecording::CreateFromEntry(const tVCREntry& entry, const TVCRContext& context) {
  auto r = std::make_unique<TRecording>(false, context);
  r->SetChannelName(entry.Channel);
  r->SetDate(entry.Date);
  r->SetTitle(entry.Title);
  r->SetEndTime(entry.End);
  r->SetStartTime(entry.Start);
  r->enabled_ = entry.Enabled;
  r->shutdown_ = entry.Shutdown;
  return r;
}

TRecording::~TRecording() {
  // Callbacks off and the recorder stopped before the tuner goes back: a tuner
  // that live TV still shares would otherwise call into this freed object.
  StopRecording();
  ReleaseTuner();
}

// ---- Setters ------------------------------------------------------------------

void TRecording::SetChannelName(const std::string& id) {
  if (running_) return;
  channelId_ = id;
  FindChannel();
}

void TRecording::SetDate(rtl::TDateTime date) {
  if (!running_) date_ = WholeDays(date);
}

void TRecording::SetTitle(const std::string& title) {
  if (running_) return;
  title_ = title;
  std::erase(title_, ';');
}

void TRecording::SetStartTime(rtl::TDateTime time) {
  if (!running_) startTime_ = core::TruncTimeToMinute(time);
}

void TRecording::SetEndTime(rtl::TDateTime time) {
  endTime_ = core::TruncTimeToMinute(time);
  // Not blocked by running_, so a recording in progress can be lengthened or cut short. When
  // nothing runs this clears the flag, and an entry stopped by hand can become due again.
  stoppedEarly_ = Now() >= EndDateTime() && running_;
}

void TRecording::SetEnabled(bool enabled) {
  enabled_ = enabled;
  stoppedEarly_ = false;
}

// ---- Channel --------------------------------------------------------------------

// Looked up on every use: the channel list may be reloaded or edited at any
// time, and a remembered pointer into it would then dangle.
core::TBaseChannel* TRecording::FindChannel() { return context_.ChannelList().FindChannel(channelId_); }
core::TBaseChannel* TRecording::GetChannel() { return FindChannel(); }

std::string TRecording::GetChannelName() {
  const core::TBaseChannel* c = GetChannel();
  return c ? c->Name : std::string();
}

core::TTuningRec TRecording::GetTuning() {
  const core::TBaseChannel* c = GetChannel();
  return c ? c->Tuning : core::TTuningRec{};
}

// ---- Scheduler checks -------------------------------------------------------------

rtl::TDateTime TRecording::EndDateTime() const {
  // An end not later than the start falls on the next day: 22:00 to 01:00 ends at date_ + 1 +
  // 1/24, and equal times span 24 hours.
  return endTime_ > startTime_ ? date_ + endTime_ : date_ + endTime_ + 1;
}

TRecording::TRunCheck TRecording::CheckRunning() {
  const rtl::TDateTime now = Now(), end = EndDateTime();
  if (!running_ && now > end) return TRunCheck::Expired;
  if (done_ || !running_) return TRunCheck::Fine;
  if (now >= end || !enabled_ || stoppedEarly_) {
    // Once the end has passed, the stop no longer counts as early.
    if (stoppedEarly_) stoppedEarly_ = now < end;
    return TRunCheck::MustStop;
  }
  return TRunCheck::Fine;
}

bool TRecording::IsDue() {
  if (running_ || done_ || stoppedEarly_ || !enabled_) return false;
  const rtl::TDateTime now = Now(), end = EndDateTime();
  // Latches once the window is over, after which the first line answers. The window is half open:
  // due at the start minute, no longer due at the end itself.
  done_ = now >= end;
  return now >= StartDateTime() && now < end;
}

// ---- PIDs -------------------------------------------------------------------------

bool TRecording::AddPid(uint16_t pid, uint8_t kind) {
  std::lock_guard lock(pidsLock_);
  // The first kind given for a PID stays. AddPmtPids relies on the false for a duplicate to
  // register each PID once, however often the PMT is parsed.
  for (const auto& e : pids_)
    if (e.Pid == pid) return false;
  pids_.push_back({pid, kind});
  return true;
}

TPidInfo TRecording::Pids() {
  std::lock_guard lock(pidsLock_);
  return pids_;
}

void TRecording::BuildPidList(const core::TTuningRec& t) {
  {
    // Held for the clearing only, since AddPid takes the same lock itself.
    std::lock_guard lock(pidsLock_);
    pids_.clear();
  }
  if (core::IsValidPid(t.VPID)) AddPid(t.VPID, VideoKind(t));
  if (core::IsValidPid(t.APID)) AddPid(t.APID, AudioKind(t.AC3 & 0x0F));
  const core::TSettings& settings = core::GetSettings();
  recordAllAudio_ = settings.ReadBool("Recorder", "RecAllAudio", true);
  recordTeletext_ = recordDVBSub_ = false;
  pmtParser_.reset();
  // Without a PMT PID there is no parser, so only the tuned video, audio and PCR PIDs are
  // recorded, whatever the settings say.
  if (core::IsValidPid(t.PMTPID)) {
    recordTeletext_ = settings.ReadBool("Recorder", "RecTeletext", true);
    recordDVBSub_ = settings.ReadBool("Recorder", "RecDVBSub", true);
    if (recordTeletext_ && core::IsValidPid(t.TelePID)) AddPid(t.TelePID, pkTeletext);
    AddPid(0, pkPAT);
    AddPid(t.PMTPID, pkPMT);
    if (recordDVBSub_ || recordAllAudio_) {
      pmtParser_ = std::make_unique<dvb::TPMTParser>();
      pmtParser_->SetService(t);
    }
  }
  if (core::IsValidPid(t.PCRPID) && t.PCRPID != t.VPID && t.PCRPID != t.APID) AddPid(t.PCRPID, pkPCR);
}

void TRecording::AddPmtPids() {
  if (!tuner_) return;
  const dvb::TPMTInfo info = pmtParser_->Info();
  auto add = [&](uint16_t pid, uint8_t kind) {
    if (!core::IsValidPid(pid) || !AddPid(pid, kind)) return;
    // The recorder must know the PID before the tuner delivers it, because TRecorder discards
    // packets of PIDs missing from its list.
    recorder_->AddPid(pid, kind);
    tuner_->AddPid(pid, 0, PacketCallback());
  };
  // The counts come from the parsed PMT; clamping them keeps the index inside the arrays.
  if (recordAllAudio_)
    for (int i = 0; i < std::clamp(info.AudioCount, 0, dvb::MaxAudioTracks); ++i)
      add(info.AudioPids[size_t(i)], AudioKind(info.AudioTypes[size_t(i)]));
  if (recordDVBSub_)
    for (int i = 0; i < std::clamp(info.SubtitleCount, 0, dvb::MaxSubtitles); ++i)
      add(info.SubtitlePids[size_t(i)], pkSubtitle);
}

// ---- Recording --------------------------------------------------------------------

std::string TRecording::MakeUniqueFileName(const std::string& name, const std::string& ext) {
  std::string result = name + ext;
  // Tries news.ts, news_01.ts, news_02.ts and so on, ending at news_9999.ts. The underscore keeps
  // these names apart from the "-01" parts of a split recording.
  for (int n = 1; rtl::FileExists(result) && n < 10000; ++n) result = name + "_" + rtl::Format("%.2d", n) + ext;
  return result;
}

bool TRecording::StartRecording(hardware::TDVBHardware* tuner, const std::string& title) {
  if (running_) StopRecording();
  const core::TBaseChannel* channel = GetChannel();
  if (!channel) return false;
  // Name and tuning are copied because the channel pointer may dangle once the list is reloaded.
  const std::string channelName = channel->Name;
  const core::TTuningRec t = channel->Tuning;

  if (tuner && !tuner->CanShare(t) && !tuner->SetTuner(t)) return false;
  tuner_ = tuner;
  tuning_ = t;

  fileName_ = core::BuildRecordFileName(title.empty() ? title_ : title, channelName);
  core::CreateFolderPath(rtl::ExtractFilePath(fileName_));
  const core::TSettings& settings = core::GetSettings();
  const int32_t splitSize =
      settings.ReadBool("Recorder", "SplitFiles", false) ? settings.ReadInteger("Recorder", "SplitSize", 0) : 0;
  BuildPidList(t);
  recorder_->MaxMemory = kMaxRecordingMemory;
  recorder_->SetSplitSize(splitSize);
  // One snapshot serves both the recorder and the tuner, so the two start with the same PIDs.
  const TPidInfo pids = Pids();
  // Started before any callback is registered: an inactive recorder refuses packets, and the first
  // ones would be lost.
  recorder_->Start(pids, MakeUniqueFileName(fileName_, ".ts"));
  if (tuner_) {
    tuner_->BeginPidUpdate();
    for (const auto& e : pids) tuner_->AddPid(e.Pid, 0, PacketCallback());
    tuner_->EndPidUpdate();
  }
  running_ = true;
  return true;
}

void TRecording::ReceivePacket(const uint8_t* packet) {
  if (pmtParser_) {
    const uint16_t pid = PacketPid(packet);
    // Runs inside the packet callback, so PIDs found in the PMT join the recording without a
    // restart.
    if ((pid == tuning_.PMTPID || pid == 0) && pmtParser_->ProcessPacket(packet)) AddPmtPids();
  }
  // The top two bits of the fourth header byte are the scrambling control: 0x9A is dropped, 0x1A
  // is kept.
  if (packet[3] & 0xC0) return;  // scrambled: a CAM that does not descramble
  recorder_->WritePacket(packet);
}

bool TRecording::StopRecording() {
  const rtl::TDateTime now = Now(), end = EndDateTime();
  // Exactly one of the two flags ends up set, even when nothing was running. A stop before the end
  // therefore keeps IsDue false for the rest of the window.
  done_ = now >= end;
  stoppedEarly_ = now < end;
  if (!running_) return false;
  // Taking the callback off waits for a dispatch in flight (the tuner's lock),
  // so after it nothing reaches the recorder or the parser.
  if (tuner_) tuner_->RemovePidCallback(8191, PacketCallback());
  recorder_->Stop();
  pmtParser_.reset();
  running_ = false;
  ReleaseTuner();
  return true;
}

void TRecording::ReleaseTuner() {
  if (!tuner_) return;
  // Uses the tuning saved at the start, since the channel's own entry may have been edited
  // meanwhile.
  tuner_->RemoveCIChannel(tuning_);
  context_.DeviceList().ReleaseHardware(tuner_, hardware::huRecord);
}

}  // namespace streamengine
