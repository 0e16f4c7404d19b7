#pragma once
// TBCBaseReferenceClock: IReferenceClock over a private time source that a
// derived clock supplies (GetPrivateTime). GetTime never goes backwards; the
// advise thread fires advises from the schedule as the private time reaches
// them, waking on the platform clock (so tests on the virtual clock run
// instantly). TBCSystemClock runs on the platform clock's tick count.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/com/ComObject.h"
#include "platform/dshow/Schedule.h"

namespace dshow {

class TBCBaseReferenceClock : public com::TUnknown, public IReferenceClock {
public:
  COM_DECLARE_UNKNOWN(IReferenceClock)
  HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override;

  HRESULT GetTime(REFERENCE_TIME* time) override;
  HRESULT AdviseTime(REFERENCE_TIME base, REFERENCE_TIME stream, HEVENT event, uintptr_t* cookie) override;
  HRESULT AdvisePeriodic(REFERENCE_TIME start, REFERENCE_TIME period, HSEMAPHORE semaphore,
                         uintptr_t* cookie) override;
  HRESULT Unadvise(uintptr_t cookie) override;

  // The clock's own time in 100 ns; called by GetTime and the advise thread.
  virtual REFERENCE_TIME GetPrivateTime() = 0;
  // False for a clock whose time moves only when it says so (TriggerThread).
  virtual bool TimeMovesByItself() { return true; }
  // Makes the advise thread look at the schedule again (after the time moved).
  void TriggerThread();
  TBCAMSchedule* Schedule() { return schedule_; }

protected:
  // schedule null: the clock makes its own and runs its own advise thread,
  // started by StartAdviseThread once the derived clock can give its time.
  TBCBaseReferenceClock(std::string name, TBCAMSchedule* schedule = nullptr);
  ~TBCBaseReferenceClock() override;
  // False when the thread could not start.
  bool StartAdviseThread();
  // Derived clocks call this in their destructor: the thread calls GetPrivateTime.
  void StopAdviseThread();

  std::mutex timeLock_;  // guards lastGot_ (and the derived clock's time)

private:
  void AdviseThread();

  std::string name_;
  REFERENCE_TIME lastGot_ = 0;
  rtl::TEvent wake_;
  std::unique_ptr<TBCAMSchedule> ownSchedule_;
  TBCAMSchedule* schedule_;
  std::thread thread_;
  std::atomic<bool> shutdown_{false};
};

class TBCSystemClock final : public TBCBaseReferenceClock {
public:
  TBCSystemClock();
  ~TBCSystemClock() override;
  REFERENCE_TIME GetPrivateTime() override;
};
inline constexpr CLSID CLSID_SystemClock = {0xE436EBB1, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

// A clock that moves only when told (tests and simulated sources).
class TManualClock final : public TBCBaseReferenceClock {
public:
  explicit TManualClock(REFERENCE_TIME start = 0);
  ~TManualClock() override;
  REFERENCE_TIME GetPrivateTime() override;
  bool TimeMovesByItself() override { return false; }
  void SetTime(REFERENCE_TIME time);
  void Advance(REFERENCE_TIME delta);

private:
  std::atomic<REFERENCE_TIME> now_;
};

}  // namespace dshow
