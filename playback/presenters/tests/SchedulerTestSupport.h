/*
 * Supplies the scripted time, the log and the present callback that scheduler and presenter tests
 * observe. The clock derives its time from the process clock's ticks, so whatever moves those
 * ticks moves presentation time too. The log and the recorder guard their lists with a mutex,
 * because entries may arrive on a scheduler thread while the test reads. Waiting for results uses
 * real time instead, so a test still ends if the process clock stands still.
 */
#pragma once
// A presentation clock that follows the process clock from a scripted start,
// a recording log and a recording present callback for the scheduler tests.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/ComObject.h"
#include "core/ULog.h"
#include "platform/com/ComPtr.h"
#include "platform/evr/MediaFoundation.h"
#include "platform/rtl/Clock.h"

namespace playback::test {

// Clock time (100-ns units) = Start + the process clock's ticks since creation.
class TScriptedClock final : public evr::IMFClock, public com::TUnknown {
public:
  explicit TScriptedClock(evr::LONGLONG start) : start_(start), origin_(rtl::Clock().TickCount64()) {}
  COM_DECLARE_UNKNOWN(evr::IMFClock)
  com::HRESULT NonDelegatingQueryInterface(const com::IID& iid, void** out) override {
    if (iid == evr::IID_IMFClock) return com::GetInterface(static_cast<evr::IMFClock*>(this), out);
    return TUnknown::NonDelegatingQueryInterface(iid, out);
  }
  evr::HRESULT GetClockCharacteristics(evr::DWORD* c) override {
    *c = evr::MFCLOCK_CHARACTERISTICS_FLAG_FREQUENCY_10MHZ;
    return com::S_OK;
  }
  // Only the clock time includes the scripted start; the system time is the plain tick count in
  // 100-ns units.
  evr::HRESULT GetCorrelatedTime(evr::DWORD, evr::LONGLONG* clockTime, evr::MFTIME* systemTime) override {
    *clockTime = Now();
    *systemTime = evr::MFTIME(rtl::Clock().TickCount64()) * 10000;
    return com::S_OK;
  }
  // A constant key means that the clock never reports a break in its time.
  evr::HRESULT GetContinuityKey(evr::DWORD* key) override {
    *key = 0;
    return com::S_OK;
  }
  evr::HRESULT GetState(evr::DWORD, evr::MFCLOCK_STATE* state) override {
    *state = evr::MFCLOCK_STATE_RUNNING;
    return com::S_OK;
  }
  // Ticks are milliseconds, so they are multiplied by 10000: with a start of 0, 40 ms after
  // creation reads 400000.
  evr::LONGLONG Now() const { return start_ + evr::LONGLONG(rtl::Clock().TickCount64() - origin_) * 10000; }

private:
  evr::LONGLONG start_;
  uint64_t origin_;
};

class TRecordingLog final : public core::TBaseLogger {
public:
  void LogText(int32_t level, std::string_view source, std::string_view text) override {
    std::lock_guard lk(m_);
    // Has and the presenter fixture's LogHas compare against this exact "level source: text"
    // layout, so change all three together.
    lines_.push_back(std::to_string(level) + " " + std::string(source) + ": " + std::string(text));
  }
  std::vector<std::string> Lines() {
    std::lock_guard lk(m_);
    return lines_;
  }
  // Needs the whole line to be equal, at level -1 and from the scheduler's source.
  bool Has(const std::string& text) {
    std::lock_guard lk(m_);
    for (const auto& l : lines_)
      if (l == "-1 EVR Scheduler: " + text) return true;
    return false;
  }

private:
  std::mutex m_;
  std::vector<std::string> lines_;
};

struct TPresented {
  // Holds no reference, so use it to compare identity and not to reach the sample after its owner
  // has let go.
  evr::IMFSample* Sample;
  std::thread::id Thread;
};

class TPresentRecorder {
public:
  evr::HRESULT Present(evr::IMFSample* sample, evr::LONGLONG target) {
    {
      std::lock_guard lk(m_);
      presented_.push_back({sample, std::this_thread::get_id()});
      targets_.push_back(target);
    }
    cv_.notify_all();
    // The call is recorded even when a test has set a failure to return. The result is atomic so a
    // test can change it while presents are running.
    return result_.load();
  }
  // Waits (real time, a safety bound only) until count presents happened.
  bool WaitFor(size_t count) {
    // Counts all presents since construction, including those before the call, and returns false
    // after ten seconds.
    std::unique_lock lk(m_);
    return cv_.wait_for(lk, std::chrono::seconds(10), [&] { return presented_.size() >= count; });
  }
  std::vector<TPresented> Presented() {
    std::lock_guard lk(m_);
    return presented_;
  }
  std::atomic<evr::HRESULT> result_{com::S_OK};

private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<TPresented> presented_;
  std::vector<evr::LONGLONG> targets_;
};

inline com::ComPtr<evr::IMFSample> MakeSample(evr::LONGLONG time, evr::LONGLONG duration = 0) {
  com::ComPtr<evr::IMFSample> s;
  evr::MFCreateVideoSampleFromSurface(nullptr, s.Put());
  // A time of 0 leaves the sample without any timestamp, which is different from a sample stamped
  // 0.
  if (time) s->SetSampleTime(time);
  if (duration) s->SetSampleDuration(duration);
  return s;
}

// Polls pred in real time, a safety bound only.
template <class P>
bool Eventually(P pred) {
  for (int i = 0; i < 5000; ++i) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // One last try after the final sleep, so a condition met during that sleep still counts.
  return pred();
}

}  // namespace playback::test
