/*
 * Adds running offsets to raw PCR and PTS readings to carry them across wraps and jumps. A result
 * more than three seconds from the previous one is first tested as a counter wrap. Failing that,
 * file mode borrows an offset from another track or computes a new one, while live mode can only
 * post an event. The clock runs at 27 MHz and PTS at 90 kHz, so offsets are scaled by 300 between
 * them.
 */
#include "streamengine/demux/DemuxTimeBase.h"

namespace streamengine {
namespace {

constexpr int64_t kPcrGap = 81000000;  // 3 s at 27 MHz
constexpr int64_t kPtsGap = 270000;    // 3 s at 90 kHz
constexpr int64_t kPtsWrap = int64_t(1) << 33;
constexpr int64_t kPcrWrap = kPtsWrap * 300;
constexpr int64_t kFrameStep = 3600;  // 40 ms at 90 kHz: a repaired stream goes on one frame later

int64_t Distance(int64_t a, int64_t b) { return a > b ? a - b : b - a; }

}  // namespace

void TTimeBase::Reset() {
  clock_ = kNoTime;
  lastPcr_ = kNoTime;
  clockOffset_ = 0;
  video_ = {};
  audio_ = {};
  host_.FeedClock(kNoTime);
}

void TTimeBase::UpdateClock(int64_t pcr) {
  // Kept as read, without the offset.
  lastPcr_ = pcr;
  int64_t t = pcr + clockOffset_;
  if (t == clock_) return;
  if (clock_ != kNoTime && Distance(t, clock_) > kPcrGap) {
    // With the clock one second before the wrap and a PCR one second after it, the sum is
    // 54000000, below the gap, so a whole wrap is added.
    if (t + kPcrWrap - clock_ < kPcrGap) {  // the 33-bit base wrapped
      clockOffset_ += kPcrWrap;
      t += kPcrWrap;
    } else if (fileMode_) {
      // Follow a stream whose PTS was already repaired, else go on 40 ms later.
      const int64_t t0 = t - clockOffset_;
      if (audio_.LastPts != kNoTime && Distance(audio_.PtsOffset * 300 + t0, clock_) < kPcrGap) {
        clockOffset_ = audio_.PtsOffset * 300;
      } else if (video_.LastPts != kNoTime && Distance(video_.PtsOffset * 300 + t0, clock_) < kPcrGap) {
        clockOffset_ = video_.PtsOffset * 300;
      } else {
        // For a clock of 100000000 and a raw PCR of 500000 the offset becomes 100580000, which
        // puts the new time at 101080000, 40 ms on.
        clockOffset_ = clock_ - t0 + kFrameStep * 300;
      }
      t = t0 + clockOffset_;
    } else if (checkTimeStamps_) {
      events_.PostEvent(sePcrPtsGap);
    }
  }
  clock_ = t;
  if (!fileMode_) host_.FeedClock(clock_);
}

int64_t TTimeBase::ReadPts(int32_t stream, std::span<const uint8_t> header) {
  // The PTS occupies bytes 9 to 13, so the flag in byte 7 must be set and byte 8 must announce at
  // least five bytes.
  if (header.size() < 14 || !(header[7] & 0x80) || header[8] < 5) return kNoTime;
  const int64_t pts = DecodePts(header.subspan(9, 5));
  if (pts == kNoTime) return kNoTime;
  TPtsTrack& track = Track(stream);
  int64_t t = pts + track.PtsOffset;
  const int64_t last = track.LastPts;
  if (last != kNoTime && Distance(t, last) > kPtsGap) {
    bool wrapped = false;
    // The candidates lie at least 2^32 apart and the tolerance is 270000, so at most one can
    // match. Negative steps undo a wrap when an earlier PTS arrives late.
    for (const int64_t d : {kPtsWrap / 2, kPtsWrap, -kPtsWrap / 2, -kPtsWrap}) {
      if (Distance(t + d, last) < kPtsGap) {
        track.PtsOffset += d;
        t += d;
        wrapped = true;
        break;
      }
    }
    if (!wrapped && fileMode_) {
      const int64_t t0 = t - track.PtsOffset;
      if (audio_.LastPts != kNoTime && Distance(audio_.PtsOffset + t0, last) < kPtsGap) {
        track.PtsOffset = audio_.PtsOffset;
      } else if (video_.LastPts != kNoTime && Distance(video_.PtsOffset + t0, last) < kPtsGap) {
        track.PtsOffset = video_.PtsOffset;
      } else if (clock_ != kNoTime && Distance(clockOffset_ / 300 + t0, last) < kPtsGap) {
        track.PtsOffset = clockOffset_ / 300;
      } else {
        track.PtsOffset = last - t0 + kFrameStep;
      }
      t = t0 + track.PtsOffset;
    } else if (!wrapped && checkTimeStamps_) {
      events_.PostEvent(sePcrPtsGap);
    }
  }
  // Stored even after an unrepaired jump, so the next PTS is compared with the new position and
  // the event is not repeated for it.
  track.LastPts = t;
  return t;
}

int64_t TTimeBase::ClockTime() const {
  if (clock_ != kNoTime) return clock_;
  if (audio_.LastPts != kNoTime) return audio_.LastPts * 300;
  return kNoTime;
}

com::HRESULT TTimeBase::GetTime(int32_t kind, int64_t* time) const {
  if (!time) return com::E_POINTER;
  *time = kNoTime;
  int64_t value = kNoTime;
  switch (kind) {
    case stAudioPts:
    case stVideoPts:
      value = Track(kind == stAudioPts ? pinAudio : pinVideo).LastPts;
      // Multiplies first to keep precision: 90000 ticks give 10000000 units, one second.
      if (value != kNoTime) *time = value * 1000 / 9;
      break;
    case stPcrClock:
      value = ClockTime();
      if (value != kNoTime) *time = value * 10 / 27;
      break;
    default: break;
  }
  return *time == kNoTime ? com::VFW_E_NO_CLOCK : com::S_OK;
}

void TTimeBase::FillStats(TSourceStats& stats) const {
  stats.VideoPTS = video_.LastPts;
  stats.AudioPTS = audio_.LastPts;
  // Unlike the two PTS values, this one carries no offset.
  stats.PCR = lastPcr_;
}

}  // namespace streamengine
