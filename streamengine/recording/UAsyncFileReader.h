#pragma once
// A chunked file reader: its thread of lower priority reads a file in
// fixed-size chunks and hands each full chunk to a callback. At the end of the
// file it polls every 50 ms, so it follows a file that another thread keeps
// extending (timeshift); once the end has held still for one poll, the bytes
// of a last, partial chunk are delivered too.
//
// Threads: the callback runs on the reader thread under the reader's lock, so
// once SetCallback has cleared it, no callback runs or will run. The callback
// itself may clear the callback or seek.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "hardware/tuner/PidCallbacks.h"
#include "platform/rtl/FileSystem.h"
#include "platform/rtl/Sync.h"

namespace streamengine {

class TAsyncFileReader {
public:
  static constexpr int32_t kPollMs = 50;
  static constexpr int64_t kSeekDistance = 1048576;  // a seek stays this far before the end

  // Starts paused: nothing is read until a callback is set.
  TAsyncFileReader(const std::string& fileName, int32_t chunkSize,
                   rtl::IFileSystem& files = rtl::NativeFileSystem());
  ~TAsyncFileReader();
  TAsyncFileReader(const TAsyncFileReader&) = delete;
  TAsyncFileReader& operator=(const TAsyncFileReader&) = delete;

  // An empty callback pauses delivery; the bytes of a partly read chunk are dropped.
  void SetCallback(hardware::TTSBufferCallback callback);
  // Moves to offset, at most 1 MiB before the end, not below 0, on a 188-byte boundary.
  void Seek(int64_t offset);
  int64_t GetFileSize();  // 1 when no file is open
  int64_t Position() const { return position_.load(std::memory_order_relaxed); }
  bool IsOpen() const { return file_ != nullptr; }

private:
  bool ReadStep();  // true when a chunk was delivered
  void Execute();

  std::unique_ptr<rtl::IFile> file_;
  std::atomic<int64_t> position_{0};
  const int32_t chunkSize_;
  std::unique_ptr<uint8_t[]> chunk_;
  std::recursive_mutex lock_;
  int32_t fill_ = 0;              // guarded by lock_
  bool endReached_ = false;       // guarded by lock_: the last read step met the end
  hardware::TTSBufferCallback callback_;  // guarded by lock_
  rtl::TEvent stop_{true};
  std::atomic<int> threadId_{0};
  std::thread thread_;
};

}  // namespace streamengine
