#pragma once
// All time goes through one process clock: the real one in the program, a
// virtual one in tests, where time only moves when the test (or a sleeper in
// auto-advance mode) moves it.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/rtl/DateTime.h"

namespace rtl {

class IClock {
public:
  virtual ~IClock() = default;
  virtual uint64_t TickCount64() = 0;  // milliseconds since an arbitrary start
  virtual TDateTime NowUtc() = 0;
  TDateTime Now() { return UtcToLocal(NowUtc()); }
  virtual void Sleep(uint32_t ms) = 0;
  // Waits on cv (lk held) until pred() holds or ms of clock time have passed.
  // Returns pred(). ms == UINT32_MAX waits without limit.
  virtual bool WaitFor(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, uint32_t ms,
                       const std::function<bool()>& pred) = 0;
};

constexpr uint32_t INFINITE_WAIT = UINT32_MAX;

class RealClock final : public IClock {
public:
  uint64_t TickCount64() override;
  TDateTime NowUtc() override;
  void Sleep(uint32_t ms) override;
  bool WaitFor(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, uint32_t ms,
               const std::function<bool()>& pred) override;
};

class VirtualClock final : public IClock {
public:
  // autoAdvance: a Sleep moves the clock itself (single-threaded tests);
  // otherwise sleepers and waiters wait until Advance passes their deadline.
  explicit VirtualClock(TDateTime startUtc = 46000.0, bool autoAdvance = true);
  uint64_t TickCount64() override;
  TDateTime NowUtc() override;
  void Sleep(uint32_t ms) override;
  bool WaitFor(std::unique_lock<std::mutex>& lk, std::condition_variable& cv, uint32_t ms,
               const std::function<bool()>& pred) override;
  void Advance(uint64_t ms);
  void SetAutoAdvance(bool on);
  void SetNowUtc(TDateTime utc);  // moves the wall clock only, not the tick count
  int Sleepers();                 // threads blocked in Sleep (tests wait for them)
  int Waiters();                  // threads in WaitFor, with or without a deadline

private:
  std::mutex m_;
  std::condition_variable moved_;
  uint64_t ticks_ = 1000;
  TDateTime startUtc_;
  bool auto_;
  int sleepers_ = 0;
  int waiters_ = 0;
};

// The process clock; SetClock(nullptr) restores the real one.
IClock& Clock();
void SetClock(IClock* clock);

// Installs a clock for the life of a scope (tests).
class ScopedClock {
public:
  explicit ScopedClock(IClock& c) { SetClock(&c); }
  ~ScopedClock() { SetClock(nullptr); }
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
};

}  // namespace rtl
