/*
 * Reads a file on its own thread and passes it to a callback in chunks of chunkSize_ bytes; only
 * the end of the file may come as a shorter one. Execute repeats ReadStep until the destructor
 * sets stop_, and waits kPollMs when nothing was delivered, so a file that is still growing is
 * followed. The callback runs with lock_ held, so SetCallback or Seek from another thread waits
 * for a delivery in progress.
 */
#include "streamengine/recording/UAsyncFileReader.h"

#include "platform/rtl/ThreadPriority.h"

namespace streamengine {

namespace {
constexpr int64_t kReadPacketSize = 188;
}

TAsyncFileReader::TAsyncFileReader(const std::string& fileName, int32_t chunkSize, rtl::IFileSystem& files)
    : chunkSize_(chunkSize) {
  if (chunkSize_ <= 0) return;
  chunk_ = std::make_unique_for_overwrite<uint8_t[]>(size_t(chunkSize_));
  int error = 0;
  file_ = files.OpenRead(fileName, error);
  if (!file_) return;  // delivers nothing
  thread_ = std::thread(&TAsyncFileReader::Execute, this);
}

TAsyncFileReader::~TAsyncFileReader() {
  // The thread runs at lower priority and is raised first, so that join does not wait long on a
  // busy machine. The id is 0 until Execute has begun.
  if (const int id = threadId_.load()) rtl::SetThreadPriority(id, rtl::tpNormal);
  stop_.SetEvent();
  if (thread_.joinable()) thread_.join();
}

void TAsyncFileReader::SetCallback(hardware::TTSBufferCallback callback) {
  std::lock_guard g(lock_);
  callback_ = callback;
  fill_ = 0;
  endReached_ = false;
}

void TAsyncFileReader::Seek(int64_t offset) {
  if (!file_) return;
  std::lock_guard g(lock_);
  const int64_t limit = file_->Size() - kSeekDistance;
  if (offset > limit) offset = limit;
  if (offset < 0) offset = 0;
  // Rounds down to a packet start: 1000 becomes 940, which is 5 * 188.
  offset -= offset % kReadPacketSize;
  if (file_->Seek(offset) == offset) position_ = offset;
  fill_ = 0;
  endReached_ = false;
}

int64_t TAsyncFileReader::GetFileSize() { return file_ ? file_->Size() : 1; }

bool TAsyncFileReader::ReadStep() {
  std::lock_guard g(lock_);
  if (!callback_) return false;
  const size_t wanted = size_t(chunkSize_ - fill_);
  const size_t got = file_->Read(chunk_.get() + fill_, wanted);  // a failed read counts as 0
  fill_ += int32_t(got);
  position_.fetch_add(int64_t(got), std::memory_order_relaxed);
  // The last bytes of a file go out once its end has not moved for a poll; a
  // writer still extending the file would have moved it.
  const bool endHeld = got == 0 && endReached_ && fill_ > 0;
  endReached_ = got < wanted;
  if (fill_ < chunkSize_ && !endHeld) return false;
  const auto callback = callback_;  // the callback may replace itself
  callback(chunk_.get(), fill_);
  fill_ = 0;
  endReached_ = false;
  return true;
}

void TAsyncFileReader::Execute() {
  threadId_ = rtl::CurrentThreadId();
  rtl::SetThreadPriority(threadId_, rtl::tpLower);
  while (!stop_.IsSet()) {
    if (ReadStep())
      std::this_thread::yield();
    else
      stop_.WaitFor(kPollMs);
  }
}

}  // namespace streamengine
