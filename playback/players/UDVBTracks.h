#pragma once
// The audio and DVB-subtitle lists of a DVB player. The feeder thread fills
// them from each new PMT while the user-interface thread reads them for the
// menus; each PMT-driven post goes out once per player until the streams are
// reset.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/UDVBLanguages.h"
#include "dvbdata/pmt/PmtInfo.h"
#include "playback/players/UDVBRenderer.h"

namespace playback::players {

class TDVBTrackLists {
public:
  // languages: made on the user-interface thread before the feed starts.
  explicit TDVBTrackLists(const core::TDVBLanguages& languages) : languages_(languages) {}

  struct TPmtPosts {
    bool SubtitlesReady = false;  // post DVBN_SUBTITLES_READY
    bool PmtPid = false;          // post DVBN_PMT_PID
  };
  // Feeder thread: the lists of a new PMT; the audio index follows the
  // entry whose PID is the playing audio PID.
  TPmtPosts TakePmt(const dvb::TPMTInfo& info, uint16_t playingAudioPid, bool h264);
  // Empties the lists and lets the posts go out again.
  void Reset();

  int32_t AudioCount() const;
  std::string AudioName(int32_t index) const;  // empty outside the list
  // The entry to switch to: none for an index outside the list or an entry without PID.
  std::optional<TAudioTrack> AudioEntry(int32_t index) const;
  int32_t AudioIndex() const;
  void SetAudioIndex(int32_t index);
  std::vector<TSubtitleTrack> DvbSubtitles() const;

private:
  const core::TDVBLanguages& languages_;
  mutable std::mutex lock_;
  std::vector<TAudioTrack> audio_;        // guarded by lock_
  std::vector<TSubtitleTrack> dvbSubs_;   // guarded by lock_
  int32_t audioIndex_ = 0;                // guarded by lock_
  bool subtitlesReadySent_ = false;       // guarded by lock_
  bool pmtPidSent_ = false;               // guarded by lock_
};

// The tuner PIDs a subtitle switch changes. Whenever the selection leaves the
// DVB subtitle PID in use (off, teletext, captions or another DVB track) that
// PID is removed, so it does not stay registered for the player's life.
struct TSubtitlePidChange {
  uint16_t Remove = 8191;  // 8191: nothing to remove
  uint16_t Add = 8191;     // 8191: nothing to add
};
TSubtitlePidChange SubtitlePidChange(uint16_t overlayPid, const TSubtitleTrack* next);

}  // namespace playback::players
