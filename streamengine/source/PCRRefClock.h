#pragma once
// TPCRRefClock, the "DVB Clock": a reference clock on the millisecond tick
// that the live stream's PCR steers. It averages (PCR time - own time) over
// windows of PCRDelta seconds and moves itself by whole milliseconds when that
// mean drifts more than half a millisecond from the first window's, so the
// graph renders at the broadcaster's pace.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/com/ComPtr.h"
#include "platform/dshow/RefClock.h"

namespace streamengine {

class TPCRRefClock final : public dshow::TBCBaseReferenceClock {
public:
  // With a schedule the clock fires no advises itself (the schedule's owner
  // does); without one it makes its own and runs an advise thread. Null with
  // E_FAIL in result when that thread cannot start.
  static com::ComPtr<TPCRRefClock> Create(const char* name, dshow::TBCAMSchedule* schedule, com::HRESULT* result);
  ~TPCRRefClock() override;

  dshow::REFERENCE_TIME GetPrivateTime() override;
  // Moves the clock by delta (100 ns); a step forward of more than 0.5 ms
  // makes the advise thread look at its advises again.
  void AdjustTime(dshow::REFERENCE_TIME delta);
  // One stream-clock value of live input (27 MHz); kNoTime restarts the
  // measurement and forgets the corrections made so far.
  void AddPCR(int64_t pcr);
  // Length of one measuring window in 100 ns; 0 or less switches steering off.
  void SetWindowLength(int64_t length);
  // Sum of the corrections in ms; kNoClockCorrection while steering is off.
  int32_t Correction() const;

private:
  TPCRRefClock(const char* name, dshow::TBCAMSchedule* schedule);

  // Guarded by timeLock_ (the base's).
  dshow::REFERENCE_TIME privateTime_ = 0;
  uint32_t lastTick_ = 0;  // the 32-bit millisecond tick at the last update

  // The drift measurement, fed by one thread at a time.
  std::mutex driftLock_;
  int32_t samples_ = 0;
  int64_t differenceSum_ = 0;
  int64_t referenceDifference_;
  int64_t windowStart_;
  std::atomic<int64_t> windowLength_{0};
  std::atomic<int32_t> correction_{0};
};

// n / d rounded to the nearest integer, halves to even (d > 0).
int64_t RoundHalfEven(int64_t n, int64_t d);

}  // namespace streamengine
