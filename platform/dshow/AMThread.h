#pragma once
// TBCAMThread: a worker thread driven by commands. The caller's CallWorker
// blocks until the worker answers with Reply; the worker takes commands with
// GetRequest (waiting) or peeks with CheckRequest between units of work.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace dshow {

class TBCAMThread {
public:
  TBCAMThread() = default;
  TBCAMThread(const TBCAMThread&) = delete;
  TBCAMThread& operator=(const TBCAMThread&) = delete;
  // The derived class must have ended and joined the thread (Close) by then.
  virtual ~TBCAMThread();

  // False when a thread already exists.
  bool Create();
  // Sends one command and waits for its reply (one caller at a time).
  uint32_t CallWorker(uint32_t request);
  // Waits for the thread to end.
  void Close();
  bool ThreadExists();

protected:
  virtual uint32_t ThreadProc() = 0;
  // Worker side.
  uint32_t GetRequest();
  bool CheckRequest(uint32_t* request);
  void Reply(uint32_t result);

private:
  std::thread thread_;
  std::mutex callLock_;  // one CallWorker at a time
  std::mutex m_;
  std::condition_variable cv_;
  bool hasRequest_ = false;
  uint32_t request_ = 0;
  bool hasReply_ = false;
  uint32_t reply_ = 0;
};

}  // namespace dshow
