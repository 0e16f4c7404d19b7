/*
 * Times samples for presentation on a thread of its own. ScheduleSample either presents at once on
 * the caller's thread or appends to the queue and posts a message; the thread then measures the
 * head against the presentation clock and presents it, drops it or sleeps until it is nearly due.
 * Start, stop and flush are handshakes with that thread: messages carry the request, an interrupt
 * counter cuts a running pass over the queue short, and an event or the join tells the caller it
 * is done. The clock pointer has no lock, so it changes only before the thread starts and after it
 * has been joined.
 */
#include "playback/presenters/UEVRScheduler.h"

#include <cmath>
#include <string>

#include "platform/evr/Profile.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/ThreadPriority.h"
#include "playback/scene/VistaReady.h"

namespace playback {
namespace {

constexpr char kSchedulerSource[] = "EVR Scheduler";
constexpr int kThreadPriorityHighest = 2;

}  // namespace

TScheduler::TScheduler(core::TBaseLogger* log) : log_(log ? log : &core::GetLog()) {}

TScheduler::~TScheduler() {
  // Destroying a std::thread that is still joinable would terminate the program.
  if (thread_.joinable()) StopScheduler();
}

void TScheduler::Log(std::string_view text) { log_->LogText(-1, kSchedulerSource, text); }

void TScheduler::SetCallback(TPresentCallback callback) {
  std::lock_guard lk(callbackLock_);
  presentCallback_ = std::move(callback);
}

void TScheduler::SetClockRate(float rate) { rate_.store(rate); }

void TScheduler::SetFrameRate(const evr9::TMFRatio& rate) {
  // The unit is 100 ns: 25 frames per second give an interval of 400000 and a quarter of 100000.
  const auto interval = evr::LONGLONG(evr9::MFFrameRateToAverageTimePerFrame(rate.Numerator, rate.Denominator));
  frameInterval_.store(interval);
  quarterInterval_.store(interval / 4);
}

size_t TScheduler::QueuedSamples() {
  std::lock_guard lk(queueLock_);
  return sampleQueue_.size();
}

void TScheduler::Post(uint32_t message) {
  {
    std::lock_guard lk(msgLock_);
    messages_.push_back(message);
  }
  // Notified after the lock is released, so the woken thread does not run straight into it.
  msgCv_.notify_all();
}

evr::HRESULT TScheduler::StartScheduler(evr::IMFClock* clock) {
  std::lock_guard life(lifeLock_);
  if (thread_.joinable()) return com::E_UNEXPECTED;
  // The new thread reads clock_ without a lock, so it is set before the thread is created. A null
  // clock is accepted: ScheduleSample then presents immediately.
  clock_ = com::ComPtr<evr::IMFClock>(clock);
  hasClock_.store(clock != nullptr);
  {
    std::lock_guard lk(msgLock_);
    messages_.clear();
  }
  {
    std::lock_guard lk(eventLock_);
    ready_ = false;
    flushSignalled_ = false;
  }
  // Set before the thread exists, because the thread clears it on its way out and a later store
  // here could overwrite that.
  running_.store(true);
  try {
    thread_ = std::thread([this] { ThreadMain(); });
  } catch (const std::system_error&) {
    running_.store(false);
    clock_.Reset();
    hasClock_.store(false);
    return com::E_UNEXPECTED;
  }
  bool ready;
  {
    std::unique_lock lk(eventLock_);
    eventCv_.wait(lk, [this] { return ready_ || !running_.load(); });
    ready = ready_;
  }
  if (!ready) {
    thread_.join();
    clock_.Reset();
    hasClock_.store(false);
    return com::E_UNEXPECTED;
  }
  // Set only once the thread is ready; until then ScheduleSample fails and Flush returns at once.
  threadExists_.store(true);
  Log("Start thread");
  return com::S_OK;
}

// Must not run on the scheduler thread, which would then join itself. Stopping twice, or without a
// start, succeeds.
evr::HRESULT TScheduler::StopScheduler() {
  std::lock_guard life(lifeLock_);
  Log("start closethread");
  if (!thread_.joinable()) return com::S_OK;
  // Raised before the message is posted: a pass over a long queue then ends after the sample in
  // hand instead of presenting the rest before it reads the message.
  interrupt_.fetch_add(1);
  Post(kTerminate);
  Log("wait for single object");
  thread_.join();
  threadExists_.store(false);
  {
    std::lock_guard lk(queueLock_);
    sampleQueue_.clear();
  }
  Log("closethread");
  hasClock_.store(false);
  clock_.Reset();
  return com::S_OK;
}

// Returns S_OK as well when the wait times out or the thread ends, so the result does not tell
// whether the queue was emptied.
evr::HRESULT TScheduler::Flush() {
  if (!threadExists_.load()) return com::S_OK;
  interrupt_.fetch_add(1);
  Post(kFlush);
  std::unique_lock lk(eventLock_);
  rtl::Clock().WaitFor(lk, eventCv_, kFlushTimeoutMs, [this] { return flushSignalled_ || !running_.load(); });
  flushSignalled_ = false;  // auto-reset
  return com::S_OK;
}

evr::HRESULT TScheduler::ScheduleSample(evr::IMFSample* sample, bool presentNow) {
  bool hasCallback;
  {
    std::lock_guard lk(callbackLock_);
    hasCallback = bool(presentCallback_);
  }
  if (!hasCallback || !threadExists_.load()) {
    Log("FhSchedulerThread = 0");
    return com::E_FAIL;
  }
  if (!running_.load()) {
    Log("dwExitCode <> STILL_ACTIVE");
    return com::E_FAIL;
  }
  if (presentNow || !hasClock_.load()) {
    Log("FpCB(pSample, 0);");
    // This path goes past the queue: samples already waiting there stay and are still presented at
    // their own time.
    return Present(sample);
  }
  {
    // Checked again under the queue lock: a thread that ended after the
    // check above must not leave a sample behind that the stop already missed.
    std::lock_guard lk(queueLock_);
    if (!running_.load()) {
      Log("dwExitCode <> STILL_ACTIVE");
      return com::E_FAIL;
    }
    sampleQueue_.emplace_back(sample);
  }
  Post(kSampleQueued);
  return com::S_OK;
}

// Calls a copy of the callback with the lock released, so a slow presentation does not hold up
// SetCallback or ScheduleSample.
evr::HRESULT TScheduler::Present(evr::IMFSample* sample) {
  TPresentCallback callback;
  {
    std::lock_guard lk(callbackLock_);
    callback = presentCallback_;
  }
  return callback ? callback(sample, 0) : com::E_FAIL;
}

// Time until the sample is due, in 100 ns units; negative means late. A sample at 5000000 with the
// clock at 4600000 gives 400000, or 40 ms. Without a clock or a nonzero time stamp the answer is
// 0, due now.
evr::LONGLONG TScheduler::SampleDelay(evr::IMFSample* sample) {
  if (!clock_ || !sample) return 0;
  evr::LONGLONG time = 0;
  if (com::FAILED(sample->GetSampleTime(&time)) || time == 0) return 0;
  evr::LONGLONG duration = 0;
  // The sample's own duration replaces the interval set through SetFrameRate, so the early margin
  // follows the stream.
  if (com::SUCCEEDED(sample->GetSampleDuration(&duration)) && duration > 1 && duration != frameInterval_.load()) {
    frameInterval_.store(duration);
    quarterInterval_.store(duration / 4);
    Log("New PerFrameInterval: " + std::to_string(duration));
  }
  evr::LONGLONG clockTime = 0;
  evr::MFTIME systemTime = 0;
  // A clock that cannot tell its time leaves the sample due now.
  if (com::FAILED(clock_->GetCorrelatedTime(0, &clockTime, &systemTime))) return 0;
  evr::LONGLONG delay = time - clockTime;
  // In reverse play time stamps fall: a sample at 4000000 with the clock at 4400000 is still
  // 400000 ahead.
  if (rate_.load() < 0) delay = -delay;
  return delay;
}

// On return waitMs tells the caller what became of the sample: 0 means it is finished with,
// presented or dropped, any other value means it must stay at the head that long.
evr::HRESULT TScheduler::ProcessSample(evr::IMFSample* sample, evr::IMFSample* next, uint32_t& waitMs) {
  const evr::LONGLONG delay = SampleDelay(sample);
  bool dropped = false;
  if (next && SampleDelay(next) < 0) {
    droppedFrames_.fetch_add(1);
    dropped = true;
  }
  // Read after both delays, since SampleDelay may just have stored a new interval. With an
  // interval of 400000 the margin is 300000; a delay of 800000 then leaves 500000, a wait of 50
  // ms, or 25 ms at double rate.
  const evr::LONGLONG threeQuarters = 3 * quarterInterval_.load();
  waitMs = 0;
  if (!dropped && delay > threeQuarters) {
    evr::LONGLONG wait = evr9::HnsToMilliseconds(delay - threeQuarters);
    const float rate = rate_.load();
    if (rate != 0.0f && rate != 1.0f) wait = evr::LONGLONG(double(wait) / std::fabs(double(rate)));
    // Capped one below kNoWait, so a very long wait is not taken for an endless one.
    waitMs = uint32_t(std::min<evr::LONGLONG>(wait, kNoWait - 1));
  }
  if (waitMs != 0) return com::S_OK;
  if (dropped) {
    Log("Dropped Frame");
    return com::S_OK;
  }
  return Present(sample);
}

evr::HRESULT TScheduler::ProcessQueue(uint32_t& waitMs) {
  evr::HRESULT hr = com::S_OK;
  waitMs = 0;
  for (;;) {
    com::ComPtr<evr::IMFSample> head, next;
    {
      std::lock_guard lk(queueLock_);
      if (sampleQueue_.empty()) break;
      head = sampleQueue_.front();
      if (sampleQueue_.size() > 1) next = sampleQueue_[1];
    }
    hr = ProcessSample(head.Get(), next.Get(), waitMs);
    // The failed sample stays at the head; the thread then sleeps until a message arrives and a
    // newly queued sample makes it try again.
    if (com::FAILED(hr)) return hr;
    const bool interrupted = interrupt_.exchange(0) != 0;
    if (waitMs != 0) return hr;  // not due yet: it stays at the head
    {
      // A sample presented or dropped leaves the queue even when interrupted:
      // an interrupt left over from a flush while idle would present it twice.
      std::lock_guard lk(queueLock_);
      // Only this thread removes entries while it runs; the head is still ours.
      if (!sampleQueue_.empty() && sampleQueue_.front().Get() == head.Get()) sampleQueue_.pop_front();
    }
    if (interrupted) return hr;
  }
  waitMs = kNoWait;
  return hr;
}

void TScheduler::ThreadMain() {
  threadId_.store(std::this_thread::get_id());
  // Drops an interrupt left from an earlier run. No stop or flush of this run can be lost, as
  // neither gets through before ready_ is signalled.
  interrupt_.store(0);
  uint32_t waitMs = kNoWait;

  evr::TIMECAPS caps;
  uint32_t period = 0;
  if (evr::timeGetDevCaps(&caps, sizeof caps) == evr::TIMERR_NOERROR) {
    // Asks for a timer step of 1 ms or the nearest the device allows, so timed waits end close to
    // their target. A period of 0 marks that there is nothing to undo at the end.
    period = std::min(std::max(caps.wPeriodMin, 1u), caps.wPeriodMax);
    if (evr::timeBeginPeriod(period) != evr::TIMERR_NOERROR) period = 0;
  }
  // Best effort: without the privilege to raise it the thread runs on as it is.
  if (rtl::RaiseCurrentThreadPriority(kThreadPriorityHighest) == rtl::TRaiseResult::Refused)
    Log("thread priority highest not permitted, left as it is");
  evr::DWORD taskIndex = 0;
  const evr::HANDLE task = evr9::AvSetMmThreadCharacteristicsW(u"Playback", &taskIndex);
  if (task) {
    evr9::AvSetMmThreadPriority(task, evr9::AVRT_PRIORITY_HIGH);
    EnableMMCSS(true);
  }

  {
    std::lock_guard lk(eventLock_);
    ready_ = true;
  }
  eventCv_.notify_all();

  evr::HRESULT last = com::S_OK;
  bool terminate = false;
  while (!terminate) {
    bool gotMessage;
    {
      std::unique_lock lk(msgLock_);
      waitingFor_.store(waitMs == kNoWait ? int64_t(kNoWait) : int64_t(waitMs));
      gotMessage = rtl::Clock().WaitFor(lk, msgCv_, waitMs, [this] { return !messages_.empty(); });
      waitingFor_.store(-1);
    }
    // Zero lets a sample message look at the queue even if it cut a timed wait short; the head's
    // delay is then measured afresh.
    waitMs = 0;
    if (!gotMessage) {
      last = ProcessQueue(waitMs);
      if (com::FAILED(last)) waitMs = kNoWait;
    }
    for (;;) {
      uint32_t message;
      {
        std::lock_guard lk(msgLock_);
        if (messages_.empty()) break;
        message = messages_.front();
        messages_.pop_front();
      }
      if (message == kTerminate) {
        Log("eTerminate");
        terminate = true;
        break;
      }
      if (message == kSampleQueued) {
        // One pass handles the whole queue, so further sample messages of the same batch find
        // waitMs set and are skipped.
        if (QueuedSamples() != 0 && waitMs == 0) {
          last = ProcessQueue(waitMs);
          if (com::FAILED(last)) waitMs = kNoWait;
        }
      } else if (message == kFlush) {
        {
          std::lock_guard lk(queueLock_);
          sampleQueue_.clear();
        }
        // Being nonzero, this also makes later sample messages of this batch wait for the next
        // timeout.
        waitMs = kFlushNextWaitMs;
        droppedFrames_.store(0);
        {
          std::lock_guard lk(eventLock_);
          flushSignalled_ = true;
        }
        eventCv_.notify_all();
      }
    }
  }

  if (period) evr::timeEndPeriod(period);
  if (task) {
    evr9::AvRevertMmThreadCharacteristics(task);
    EnableMMCSS(false);
  }
  Log("Exit Thread");
  threadId_.store(std::thread::id());
  exitCode_.store(com::SUCCEEDED(last) ? 0 : 1);
  {
    // Cleared under the lock the waiters test it with, so a start or flush about to sleep cannot
    // miss the end of the thread.
    std::lock_guard lk(eventLock_);
    running_.store(false);
  }
  eventCv_.notify_all();
}

}  // namespace playback
