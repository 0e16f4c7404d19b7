/*
 * Keeps a DirectShow reference clock in step with a broadcast's PCR. GetPrivateTime advances the
 * clock from the millisecond tick, while AddPCR averages PCR minus clock over a window. The first
 * full window fixes the reference difference; later ones step the clock through AdjustTime when
 * their mean has drifted from it. AddPCR holds driftLock_ while those two methods take timeLock_,
 * so the locks must nest in that order.
 */
#include "streamengine/source/PCRRefClock.h"

#include "platform/rtl/Clock.h"
#include "streamengine/source/DVBSourceIntf.h"
#include "streamengine/demux/TimeStamps.h"

namespace streamengine {
namespace {

using dshow::MILLISECONDS;
using dshow::REFERENCE_TIME;

constexpr int64_t kHalfMs = MILLISECONDS / 2;  // drift below this is left alone
constexpr int32_t kMinWindowSamples = 100;

// The multimedia timer: milliseconds in 32 bits, wrapping after 49.7 days.
uint32_t TimeGetTime() { return uint32_t(rtl::Clock().TickCount64()); }

}  // namespace

// Needs a positive d. A tie goes to the even neighbour: 5/2 gives 2, 7/2 gives 4 and -5/2 gives
// -2.
int64_t RoundHalfEven(int64_t n, int64_t d) {
  int64_t q = n / d;
  int64_t r = n % d;
  if (r < 0) {  // floor division, remainder in [0, d)
    --q;
    r += d;
  }
  if (2 * r > d || (2 * r == d && (q & 1))) ++q;
  return q;
}

TPCRRefClock::TPCRRefClock(const char* name, dshow::TBCAMSchedule* schedule)
    : TBCBaseReferenceClock(name, schedule), referenceDifference_(kNoTime), windowStart_(kNoTime) {
  lastTick_ = TimeGetTime();
  privateTime_ = REFERENCE_TIME(lastTick_) * MILLISECONDS;
}

com::ComPtr<TPCRRefClock> TPCRRefClock::Create(const char* name, dshow::TBCAMSchedule* schedule,
                                                com::HRESULT* result) {
  com::ComPtr<TPCRRefClock> clock(new TPCRRefClock(name, schedule));
  if (!schedule && !clock->StartAdviseThread()) {
    if (result) *result = com::E_FAIL;
    return nullptr;
  }
  if (result) *result = com::S_OK;
  return clock;
}

TPCRRefClock::~TPCRRefClock() { StopAdviseThread(); }

REFERENCE_TIME TPCRRefClock::GetPrivateTime() {
  std::lock_guard lock(timeLock_);
  const uint32_t now = TimeGetTime();
  // Unsigned subtraction survives the tick's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
  privateTime_ += REFERENCE_TIME(uint32_t(now - lastTick_)) * MILLISECONDS;
  lastTick_ = now;
  return privateTime_;
}

void TPCRRefClock::AdjustTime(REFERENCE_TIME delta) {
  {
    std::lock_guard lock(timeLock_);
    privateTime_ += delta;
  }
  // A forward step can make waiting advises due at once, so the thread is woken, after timeLock_
  // is released.
  if (delta > kHalfMs && Schedule()->GetAdviseCount() > 0) TriggerThread();
}

void TPCRRefClock::SetWindowLength(int64_t length) { windowLength_ = length; }

int32_t TPCRRefClock::Correction() const {
  return windowLength_.load() > 0 ? correction_.load() : kNoClockCorrection;
}

void TPCRRefClock::AddPCR(int64_t pcr) {
  const int64_t windowLength = windowLength_.load();
  if (windowLength <= 0) return;
  std::lock_guard lock(driftLock_);
  if (pcr == kNoTime) {
    samples_ = 0;
    differenceSum_ = 0;
    referenceDifference_ = kNoTime;
    windowStart_ = kNoTime;
    correction_ = 0;
    return;
  }
  const int64_t p = pcr * 10 / 27;
  const int64_t c = GetPrivateTime();
  ++samples_;
  differenceSum_ += p - c;
  if (windowStart_ == kNoTime) {
    windowStart_ = p;
    return;
  }
  if (p - windowStart_ < windowLength || samples_ < kMinWindowSamples) return;

  const int64_t mean = RoundHalfEven(differenceSum_, samples_);
  // PCR and clock have unrelated zero points, so the first mean is only stored.
  if (referenceDifference_ == kNoTime) {
    referenceDifference_ = mean;
  } else if (mean - referenceDifference_ > kHalfMs || mean - referenceDifference_ < -kHalfMs) {
    // A mean 73000 above the reference gives 7 ms: the clock moves 70000 forward, which leaves a
    // difference of 3000, within kHalfMs.
    const int64_t ms = RoundHalfEven(mean - referenceDifference_, MILLISECONDS);
    AdjustTime(ms * MILLISECONDS);
    // A PCR jump of live input moves the clock by its size; the sum saturates.
    const int64_t sum = int64_t(correction_.load()) + ms;
    // Stopping at INT32_MAX - 1 keeps a real sum distinct from kNoClockCorrection.
    correction_ = int32_t(sum > INT32_MAX - 1 ? INT32_MAX - 1 : sum < INT32_MIN ? INT32_MIN : sum);
  }
  samples_ = 0;
  differenceSum_ = 0;
  windowStart_ = kNoTime;
}

}  // namespace streamengine
