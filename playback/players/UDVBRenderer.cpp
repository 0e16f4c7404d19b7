/*
 * Holds the stateless helpers of the DVB renderers and the guarded slot for the timeshift writer.
 * The helpers build track entries, reduce a tuning record to stream flags, derive from those the
 * PID words for the source filter, and decide which consumers get a packet. The slot lets one
 * thread append packets while another starts or stops the writer, with a lock around each access
 * to it.
 */
#include "playback/players/UDVBRenderer.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <utility>

#include "core/SysInfo.h"
#include "core/UConfigDir.h"
#include "core/UDVBLanguages.h"
#include "core/USettings.h"
#include "core/UTuner.h"
#include "platform/rtl/Strings.h"

namespace playback::players {

namespace {

std::string LowerAscii(std::string s) {
  // The cast matters: tolower is undefined for negative values, which a plain char above 127 can
  // be.
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

TSubtitleTrack MakeDvbSubtitleTrack(const std::string& languageText, const std::string& languageCode, uint16_t pid) {
  TSubtitleTrack t;
  t.Kind = kSubtitleKindDvb;
  t.Name = "DVB: " + languageText.substr(0, 8);
  t.Language = LowerAscii(languageCode.substr(0, 3));
  t.PID = int16_t(pid);
  return t;
}

TSubtitleTrack MakeCaptionTrack(int field, uint16_t videoPid) {
  TSubtitleTrack t;
  t.Kind = kSubtitleKindCaption;
  t.Name = "Closed Caption - Field " + std::to_string(field);
  t.Page = int16_t(field);
  t.PID = int16_t(videoPid);
  return t;
}

TAudioTrack MakeAudioTrack(const core::TDVBLanguages& languages, const std::string& languageCode, uint16_t pid,
                           uint8_t pmtAudioType, bool h264) {
  TAudioTrack t;
  t.Language = LowerAscii(languageCode.substr(0, 3));
  t.Name = languages.LanguageName(t.Language).substr(0, 255);
  t.PID = pid;
  // Bit 4 marks a track that accompanies H.264 video: type 2 becomes 18.
  t.Type = uint8_t(pmtAudioType | (h264 ? 16 : 0));
  return t;
}

TStreamFlags StreamFlagsOf(const core::TTuningRec& rec) {
  TStreamFlags f;
  f.Video = core::IsValidPid(rec.VPID);
  f.Audio = core::IsValidPid(rec.APID);
  // The AC3 field packs two codes, video in the high four bits and audio in the low four: 0x12
  // means H.264 with AAC. A codec flag is set only when its PID is valid.
  f.H264 = f.Video && (rec.AC3 >> 4) == 1;
  f.Ac3 = f.Audio && (rec.AC3 & 0x0F) == 1;
  f.Aac = f.Audio && (rec.AC3 & 0x0F) == 2;
  f.Teletext = core::IsValidPid(rec.TelePID);
  return f;
}

bool GraphTakesRecord(const TStreamFlags& graph, const core::TTuningRec& rec) {
  const TStreamFlags next = StreamFlagsOf(rec);
  // Ac3 and Teletext are left out on purpose of the comparison, so a change between MPEG audio and
  // AC-3 still counts as fitting the graph.
  return next.Video == graph.Video && next.H264 == graph.H264 && next.Audio == graph.Audio && next.Aac == graph.Aac;
}

uint16_t SourceAudioWord(const core::TTuningRec& rec) {
  const TStreamFlags f = StreamFlagsOf(rec);
  // A PID has 13 bits, which leaves the top ones free for the codec: AC-3 on 0x0101 becomes
  // 0x8101.
  return uint16_t(rec.APID | (f.Ac3 ? 0x8000 : f.Aac ? 0x4000 : 0));
}

uint16_t SourceVideoWord(const core::TTuningRec& rec) {
  return uint16_t(rec.VPID | (StreamFlagsOf(rec).H264 ? 0x8000 : 0));
}

std::string TimeshiftFileName() {
  const core::TSettings& settings = core::GetSettings();
  std::string folder = settings.Ini().ValueExists("Recorder", "TimshiftPath")
                           ? settings.ReadString("Recorder", "TimshiftPath", "")
                           : core::GetCaptureFolder();
  // A leading backslash marks a path relative to the program folder.
  if (!folder.empty() && folder[0] == '\\') folder = core::GetProgramFolder() + rtl::NativeRelativePath(folder.substr(1));
  if (!folder.empty() && folder.back() == '\\') folder.back() = '/';
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + "Timeshift.ts";
}

TTimeshiftSizes TimeshiftSizesFor(bool videoPresent) {
  if (videoPresent) return {2 * 1024 * 1024, 512 * 1024, 128 * 188};
  return {0, 512 * 1024, 32 * 188};
}

int32_t FrameRateFromAverageTime(int64_t averageTime) {
  if (averageTime <= 0) return 0;
  // 400000 gives 25000, thousandths of a frame per second. Very short times would overflow the
  // result, hence the cap.
  return int32_t(std::min<int64_t>(10000000000LL / averageTime, INT32_MAX));
}

uint8_t PacketTargets(uint16_t pid, const TPacketRoutes& routes) {
  uint8_t targets = 0;
  if (core::IsValidPid(routes.TelePID) && pid == routes.TelePID) targets |= ptTeletext;
  if (core::IsValidPid(routes.VPID) && pid == routes.VPID) targets |= ptCaptions;
  if (routes.SubtitleVisible && core::IsValidPid(routes.SubtitlePID) && pid == routes.SubtitlePID)
    targets |= ptDvbSubtitle;
  // PID 0 carries the program association table, which the PMT parser receives too. The targets
  // are bits, so one packet may go to several consumers.
  if (routes.PMTPID != 0 && routes.HasPmtParser && (pid == routes.PMTPID || pid == 0)) targets |= ptPmt;
  return targets;
}

void TTimeshiftWriterSlot::Start(std::unique_ptr<streamengine::TAsyncFileStream> writer) {
  std::unique_ptr<streamengine::TAsyncFileStream> old;
  {
    std::lock_guard guard(lock_);
    // old outlives the guard, so a replaced writer is closed after the lock is released.
    old = std::exchange(writer_, std::move(writer));
    failed_.store(false, std::memory_order_release);
  }
}

void TTimeshiftWriterSlot::Stop() {
  std::unique_ptr<streamengine::TAsyncFileStream> old;
  {
    std::lock_guard guard(lock_);
    old = std::move(writer_);
  }
  // Freed outside the lock: closing may wait for the disk.
}

bool TTimeshiftWriterSlot::Append(const uint8_t* packet) {
  std::lock_guard guard(lock_);
  if (!writer_ || failed_.load(std::memory_order_relaxed)) return false;
  writer_->Write(packet, 188);
  if (writer_->FailedBytes() > 0 || writer_->LastError() != 0) {
    // The failure sticks: later packets are refused until Start installs a new writer.
    failed_.store(true, std::memory_order_release);
    return false;
  }
  return true;
}

bool TTimeshiftWriterSlot::Writing() {
  std::lock_guard guard(lock_);
  return writer_ != nullptr;
}

}  // namespace playback::players
