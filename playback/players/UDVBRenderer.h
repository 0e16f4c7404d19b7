#pragma once
// Pieces of the DVB players: the track entries the menus read, the timeshift
// file's place and sizes, which parsers a packet goes to, and the timeshift
// writer that the capture thread appends to while the user-interface thread
// may end it.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/UDVBLanguages.h"
#include "core/UTuner.h"
#include "dvbdata/subtitles/SubtitleTrack.h"
#include "streamengine/recording/UAsyncFileStream.h"

namespace playback::players {

// One audio stream the live player offers.
struct TAudioTrack {
  std::string Name;      // display name of the language, at most 255 characters
  std::string Language;  // 3 characters, lower case
  uint16_t PID = 0;
  uint8_t Type = 0;  // the PMT's audio type, plus 16 when the video is H.264 (as TTuningRec::AC3)
};

constexpr uint8_t kSubtitleKindTeletext = 0;
constexpr uint8_t kSubtitleKindCaption = 1;
constexpr uint8_t kSubtitleKindDvb = 2;

TSubtitleTrack MakeDvbSubtitleTrack(const std::string& languageText, const std::string& languageCode, uint16_t pid);
TSubtitleTrack MakeCaptionTrack(int field, uint16_t videoPid);
// The languages object is made on the user-interface thread; the feeder only reads it.
TAudioTrack MakeAudioTrack(const core::TDVBLanguages& languages, const std::string& languageCode, uint16_t pid,
                           uint8_t pmtAudioType, bool h264);

// The stream kinds of a tuning record that decide the graph's shape.
struct TStreamFlags {
  bool Video = false;     // VPID is a valid PID
  bool Audio = false;     // APID is a valid PID
  bool H264 = false;      // with video, the video nibble of AC3 is 1
  bool Ac3 = false;       // with audio, the audio nibble of AC3 is 1
  bool Aac = false;       // with audio, the audio nibble is 2
  bool Teletext = false;  // TelePID is a valid PID
};
TStreamFlags StreamFlagsOf(const core::TTuningRec& rec);
// A running graph takes a new record only when video, H.264, audio and AAC
// agree; MPEG audio and AC-3 may change places.
bool GraphTakesRecord(const TStreamFlags& graph, const core::TTuningRec& rec);
// The PID words of the DVB Source: audio with bit 15 for AC-3, else bit 14
// for AAC; video with bit 15 for H.264.
uint16_t SourceAudioWord(const core::TTuningRec& rec);
uint16_t SourceVideoWord(const core::TTuningRec& rec);

// Settings [Recorder] TimshiftPath (default the capture folder; a leading '\'
// lies in the program folder) with "Timeshift.ts" appended.
std::string TimeshiftFileName();

// Writer and reader sizes of the timeshift: TV writes behind, radio directly.
struct TTimeshiftSizes {
  int32_t WriterMemory;  // 0: direct writes
  int32_t WriterBuffer;
  int32_t ReaderChunk;
};
TTimeshiftSizes TimeshiftSizesFor(bool videoPresent);

// Frames per second x 1000 from an average frame time in 100 ns units; 0 for
// a frame time that is not positive, at most INT32_MAX.
int32_t FrameRateFromAverageTime(int64_t averageTime);

// Where one packet of the feed goes.
enum TPacketTarget : uint8_t {
  ptTeletext = 0x1,
  ptCaptions = 0x2,
  ptDvbSubtitle = 0x4,
  ptPmt = 0x8,
};
struct TPacketRoutes {
  uint16_t TelePID = 0;
  uint16_t VPID = 0;
  uint16_t SubtitlePID = 8191;  // the DVB subtitle overlay's PID
  bool SubtitleVisible = false;
  uint16_t PMTPID = 0;
  bool HasPmtParser = false;
};
// Only valid PIDs are routed, so the PAT of a service without teletext or
// video does not reach those parsers.
uint8_t PacketTargets(uint16_t pid, const TPacketRoutes& routes);

// The timeshift writer as the capture thread sees it. The user-interface
// thread replaces or ends the writer under the same lock that guards each
// append, so no packet lands in a freed writer. A write the disk refused
// marks the slot failed; the user-interface thread then ends timeshift.
class TTimeshiftWriterSlot {
public:
  void Start(std::unique_ptr<streamengine::TAsyncFileStream> writer);
  // Ends writing; the writer is freed after the lock is left.
  void Stop();
  // Capture thread: appends when a writer exists; false when nothing was written.
  bool Append(const uint8_t* packet);
  bool Writing();
  bool Failed() const { return failed_.load(std::memory_order_acquire); }

private:
  std::mutex lock_;
  std::unique_ptr<streamengine::TAsyncFileStream> writer_;  // guarded by lock_
  std::atomic<bool> failed_{false};
};

}  // namespace playback::players
