/*
 * Keeps the audio and DVB subtitle tracks of the latest PMT behind one mutex. TakePmt replaces
 * both lists and tells its caller which posts are due, and Reset arms those posts again. The
 * getters return copies, so no caller holds a reference into a guarded list. SubtitlePidChange
 * stands apart and works without shared state.
 */
#include "playback/players/UDVBTracks.h"

#include <algorithm>
#include <utility>

#include "core/UTuner.h"

namespace playback::players {

TDVBTrackLists::TPmtPosts TDVBTrackLists::TakePmt(const dvb::TPMTInfo& info, uint16_t playingAudioPid, bool h264) {
  std::vector<TSubtitleTrack> subs;
  const int32_t subCount = std::clamp(info.SubtitleCount, 0, dvb::MaxSubtitles);
  for (int32_t i = 0; i < subCount; ++i) {
    const std::string& lang = info.SubtitleLanguages[size_t(i)];
    subs.push_back(MakeDvbSubtitleTrack(lang, lang, info.SubtitlePids[size_t(i)]));
  }
  std::vector<TAudioTrack> audio;
  int32_t playing = -1;
  const int32_t audioCount = std::clamp(info.AudioCount, 0, dvb::MaxAudioTracks);
  for (int32_t i = 0; i < audioCount; ++i) {
    const size_t n = size_t(i);
    audio.push_back(MakeAudioTrack(languages_, info.AudioLanguages[n], info.AudioPids[n], info.AudioTypes[n], h264));
    if (info.AudioPids[n] == playingAudioPid) playing = i;
  }
  TPmtPosts posts;
  // Both lists are complete before the lock is taken, so readers wait only for the moves.
  std::lock_guard guard(lock_);
  dvbSubs_ = std::move(subs);
  audio_ = std::move(audio);
  // When no entry has the playing PID, the previous index stays.
  if (playing >= 0) audioIndex_ = playing;
  // exchange yields the old flag while setting it, so a post is due only on the first PMT after
  // construction or Reset.
  posts.SubtitlesReady = !std::exchange(subtitlesReadySent_, true);
  posts.PmtPid = !std::exchange(pmtPidSent_, true);
  return posts;
}

void TDVBTrackLists::Reset() {
  std::lock_guard guard(lock_);
  audio_.clear();
  dvbSubs_.clear();
  subtitlesReadySent_ = false;
  pmtPidSent_ = false;
}

int32_t TDVBTrackLists::AudioCount() const {
  std::lock_guard guard(lock_);
  return int32_t(audio_.size());
}

std::string TDVBTrackLists::AudioName(int32_t index) const {
  std::lock_guard guard(lock_);
  if (index < 0 || size_t(index) >= audio_.size()) return {};
  return audio_[size_t(index)].Name;
}

std::optional<TAudioTrack> TDVBTrackLists::AudioEntry(int32_t index) const {
  std::lock_guard guard(lock_);
  if (index < 0 || size_t(index) >= audio_.size() || audio_[size_t(index)].PID == 0) return std::nullopt;
  return audio_[size_t(index)];
}

int32_t TDVBTrackLists::AudioIndex() const {
  std::lock_guard guard(lock_);
  return audioIndex_;
}

void TDVBTrackLists::SetAudioIndex(int32_t index) {
  std::lock_guard guard(lock_);
  audioIndex_ = index;
}

std::vector<TSubtitleTrack> TDVBTrackLists::DvbSubtitles() const {
  std::lock_guard guard(lock_);
  return dvbSubs_;
}

// With overlay PID 100, a DVB track on PID 200 gives Remove 100 and Add 200, the same track on PID
// 100 changes nothing, and a null next only removes 100.
TSubtitlePidChange SubtitlePidChange(uint16_t overlayPid, const TSubtitleTrack* next) {
  TSubtitlePidChange change;
  const bool nextDvb = next && next->Kind == kSubtitleKindDvb && uint16_t(next->PID) < 8191;
  if (core::IsValidPid(overlayPid) && !(nextDvb && uint16_t(next->PID) == overlayPid)) change.Remove = overlayPid;
  if (nextDvb && uint16_t(next->PID) != overlayPid) change.Add = uint16_t(next->PID);
  return change;
}

}  // namespace playback::players
