#pragma once
// The demultiplexer's time base: a stream clock from the PCR (or the pack
// SCR, or the running clock of an elementary stream) and the PTS of the
// video and audio stream, each kept continuous across counter wraps and, in
// file mode, across jumps. All arithmetic is 64-bit. Runs under the
// demultiplexer lock.
#include <cstdint>
#include <span>

#include "streamengine/demux/DemuxHost.h"
#include "streamengine/source/SourceEvents.h"
#include "streamengine/demux/TimeStamps.h"

namespace streamengine {

// The PTS state of one stream (90 kHz).
struct TPtsTrack {
  int64_t LastPts = kNoTime;  // offset applied
  int64_t PtsOffset = 0;
};

class TTimeBase {
public:
  TTimeBase(IDemuxHost& host, TSourceEvents& events) : host_(host), events_(events) {}

  void SetFileMode(bool on) { fileMode_ = on; }
  void SetCheckTimeStamps(bool on) { checkTimeStamps_ = on; }
  // Forgets clock, offsets and PTS and tells the DVB clock there is no PCR.
  void Reset();

  // One PCR (27 MHz, as read).
  void UpdateClock(int64_t pcr);
  // The PTS of a completed PES header (its first 14 bytes) for the stream
  // (pinVideo or pinAudio), offset applied; kNoTime when it carries none.
  int64_t ReadPts(int32_t stream, std::span<const uint8_t> header);

  // The stream clock, else the audio PTS x 300, else kNoTime (27 MHz).
  int64_t ClockTime() const;
  // stAudioPts, stVideoPts (PTS x 1000 / 9) or stPcrClock (clock x 10 / 27) in
  // 100 ns; VFW_E_NO_CLOCK and kNoTime when there is none.
  com::HRESULT GetTime(int32_t kind, int64_t* time) const;

  int64_t StreamClock() const { return clock_; }
  int64_t ClockOffset() const { return clockOffset_; }
  int64_t LastPcr() const { return lastPcr_; }
  // The elementary-stream framer keeps its running clock here.
  void SetLastPcr(int64_t pcr) { lastPcr_ = pcr; }
  TPtsTrack& Track(int32_t stream) { return stream == pinAudio ? audio_ : video_; }
  const TPtsTrack& Track(int32_t stream) const { return stream == pinAudio ? audio_ : video_; }
  // VideoPTS, AudioPTS and PCR.
  void FillStats(TSourceStats& stats) const;

private:
  IDemuxHost& host_;
  TSourceEvents& events_;
  bool fileMode_ = false;
  bool checkTimeStamps_ = true;
  int64_t clock_ = kNoTime;  // 27 MHz, offset applied
  int64_t lastPcr_ = kNoTime;
  int64_t clockOffset_ = 0;
  TPtsTrack video_;
  TPtsTrack audio_;
};

}  // namespace streamengine
