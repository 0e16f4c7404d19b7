// The command-driven worker thread of the base classes.
#include "platform/dshow/AMThread.h"

#include <cassert>

namespace dshow {

// Hands commands from a caller to a worker through two flags, guarded by m_ and signalled on cv_.
// CallWorker raises hasRequest_ and sleeps; Reply lowers it, raises hasReply_ and wakes the
// caller.
TBCAMThread::~TBCAMThread() { assert(!thread_.joinable()); }

bool TBCAMThread::Create() {
  if (thread_.joinable()) return false;
  {
    std::lock_guard lock(m_);
    hasRequest_ = hasReply_ = false;
  }
  thread_ = std::thread([this] { ThreadProc(); });
  return true;
}

uint32_t TBCAMThread::CallWorker(uint32_t request) {
  std::lock_guard call(callLock_);
  std::unique_lock lock(m_);
  request_ = request;
  hasRequest_ = true;
  hasReply_ = false;
  cv_.notify_all();
  cv_.wait(lock, [this] { return hasReply_; });
  hasReply_ = false;
  return reply_;
}

void TBCAMThread::Close() {
  // A thread cannot join itself, so a call from the worker returns at once.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool TBCAMThread::ThreadExists() { return thread_.joinable(); }

uint32_t TBCAMThread::GetRequest() {
  std::unique_lock lock(m_);
  cv_.wait(lock, [this] { return hasRequest_; });
  // The request stays pending until Reply, so asking again before then returns the same command.
  return request_;
}

bool TBCAMThread::CheckRequest(uint32_t* request) {
  std::lock_guard lock(m_);
  if (!hasRequest_) return false;
  if (request) *request = request_;
  return true;
}

void TBCAMThread::Reply(uint32_t result) {
  std::lock_guard lock(m_);
  hasRequest_ = false;
  reply_ = result;
  hasReply_ = true;
  cv_.notify_all();
}

}  // namespace dshow
