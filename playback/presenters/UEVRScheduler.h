#pragma once
// Presentation scheduler of the EVR presenter: a high-priority thread keeps
// the samples waiting for their time on the presentation clock, presents each
// due one through a callback three quarters of a frame early at most, drops a
// sample whose successor is already late, and sleeps until the next is due.
// All waits run on the process clock (rtl::Clock()).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "core/ULog.h"
#include "platform/com/ComPtr.h"
#include "playback/presenters/EVR9.h"

namespace playback {

class TScheduler {
public:
  using TPresentCallback = std::function<evr::HRESULT(evr::IMFSample* sample, evr::LONGLONG target)>;

  // Thread messages.
  static constexpr uint32_t kTerminate = 0x0400;     // WM_USER
  static constexpr uint32_t kSampleQueued = 0x0401;  // WM_USER + 1
  static constexpr uint32_t kFlush = 0x0402;         // WM_USER + 2
  static constexpr uint32_t kFlushTimeoutMs = 5000;
  static constexpr uint32_t kFlushNextWaitMs = 2;
  static constexpr uint32_t kNoWait = UINT32_MAX;  // infinite

  // log: where the debug lines go; null for the program log.
  explicit TScheduler(core::TBaseLogger* log = nullptr);
  ~TScheduler();
  TScheduler(const TScheduler&) = delete;
  TScheduler& operator=(const TScheduler&) = delete;

  void SetCallback(TPresentCallback callback);
  void SetClockRate(float rate);
  void SetFrameRate(const evr9::TMFRatio& rate);
  // E_UNEXPECTED while a thread exists or when it cannot be started.
  evr::HRESULT StartScheduler(evr::IMFClock* clock);
  evr::HRESULT StopScheduler();
  evr::HRESULT Flush();
  evr::HRESULT ScheduleSample(evr::IMFSample* sample, bool presentNow);

  int32_t DroppedFrames() const { return droppedFrames_.load(); }
  evr::LONGLONG FrameInterval() const { return frameInterval_.load(); }
  size_t QueuedSamples();
  // The thread's exit code once it ended: 0 when its last processing succeeded.
  int ExitCode() const { return exitCode_.load(); }
  // True on the scheduler thread itself, where a flush could only wait for itself.
  bool OnSchedulerThread() const { return threadId_.load() == std::this_thread::get_id(); }
  // The wait (ms) the thread is blocked in now, or -1 while it is not waiting (tests).
  int64_t WaitingFor() const { return waitingFor_.load(); }

private:
  void ThreadMain();
  void Post(uint32_t message);
  evr::HRESULT ProcessQueue(uint32_t& waitMs);
  evr::HRESULT ProcessSample(evr::IMFSample* sample, evr::IMFSample* next, uint32_t& waitMs);
  evr::LONGLONG SampleDelay(evr::IMFSample* sample);
  evr::HRESULT Present(evr::IMFSample* sample);
  void Log(std::string_view text);

  core::TBaseLogger* log_;
  std::atomic<int32_t> droppedFrames_{0};

  // Appended by the presenter's threads, processed by the scheduler thread:
  // held for queue operations only, never across the present callback.
  std::mutex queueLock_;
  std::deque<com::ComPtr<evr::IMFSample>> sampleQueue_;

  com::ComPtr<evr::IMFClock> clock_;  // written only while no thread runs
  std::atomic<bool> hasClock_{false};

  std::mutex callbackLock_;
  TPresentCallback presentCallback_;

  std::mutex lifeLock_;  // start and stop
  std::thread thread_;
  std::atomic<bool> threadExists_{false};

  // The thread's message queue and its two events.
  std::mutex msgLock_;
  std::condition_variable msgCv_;
  std::deque<uint32_t> messages_;
  std::mutex eventLock_;
  std::condition_variable eventCv_;
  bool ready_ = false;
  bool flushSignalled_ = false;
  std::atomic<bool> running_{false};

  std::atomic<float> rate_{1.0f};
  std::atomic<evr::LONGLONG> frameInterval_{0};
  std::atomic<evr::LONGLONG> quarterInterval_{0};
  std::atomic<int32_t> interrupt_{0};
  std::atomic<int> exitCode_{0};
  std::atomic<int64_t> waitingFor_{-1};
  std::atomic<std::thread::id> threadId_{};
};

}  // namespace playback
