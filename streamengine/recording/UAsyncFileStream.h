#pragma once
// A write-behind file writer for transport streams (recordings, the timeshift
// file). The producer copies bytes into pooled buffers; a writer thread of
// lower priority empties full buffers into the file in the order they were
// filled, so the capture thread never waits on the disk. With no memory
// granted (maximum memory 0 or less) every operation writes at once on the
// caller's thread instead.
//
// Successive opens with one base name make numbered parts: rec.ts, rec-01.ts,
// rec-02.ts ...; a close restarts the numbering.
//
// The files are transport streams, so losses keep the 188-byte grid: a buffer
// holds whole packets, a write that finds no free buffer loses whole packets,
// and a write the disk refuses halfway is cut back to the last whole packet.
//
// Threads: one producer at a time calls Write, OpenFile, StartFile and Close
// (and destroys the writer); the counters may be read from any thread.
#include <atomic>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/ULog.h"
#include "platform/rtl/FileSystem.h"
#include "platform/rtl/Sync.h"

namespace streamengine {

class TAsyncFileStream {
public:
  static constexpr int32_t kPacketSize = 188;

  // log: where failures are logged; the process log when null.
  TAsyncFileStream(int32_t maxMemory, int32_t bufferSize, rtl::IFileSystem& files = rtl::NativeFileSystem(),
                   core::TBaseLogger* log = nullptr);
  // Writes every byte that found a buffer, closes the file and ends the thread.
  ~TAsyncFileStream();
  TAsyncFileStream(const TAsyncFileStream&) = delete;
  TAsyncFileStream& operator=(const TAsyncFileStream&) = delete;

  // Opens the file before returning (a reader opens it right afterwards).
  void StartFile(const std::string& fileName);
  // Opens the next file after everything written so far has gone to the previous one.
  void OpenFile(const std::string& fileName);
  void Write(const void* data, int32_t count);
  void Close();

  // Bytes accepted since the last start, open or close, also those later dropped
  // for want of a buffer (the recorder sizes its parts by it).
  int64_t BytesWritten() const { return bytesWritten_.load(std::memory_order_relaxed); }
  // errno of the last file that could not be created or written; 0 until one fails.
  int32_t LastError() const { return lastError_.load(std::memory_order_relaxed); }
  bool DirectMode() const { return maxMemory_ <= 0; }

  // Bytes dropped because no buffer was free, and bytes the disk refused.
  int64_t DroppedBytes() const { return dropped_.load(std::memory_order_relaxed); }
  int64_t FailedBytes() const { return failed_.load(std::memory_order_relaxed); }
  // Bytes handed to the writer thread and not yet written (0 in direct mode).
  int64_t PendingBytes() const { return pending_.load(std::memory_order_relaxed); }
  // Memory of all pool buffers allocated so far.
  int32_t Allocated();

private:
  struct TBuffer {
    std::unique_ptr<uint8_t[]> Data;
    int32_t Length = 0;  // bytes filled
  };
  enum TCommandKind : uint8_t { ckOpen = 1, ckWrite = 2, ckClose = 3 };
  struct TCommand {
    TCommandKind Kind = ckClose;
    std::unique_ptr<TBuffer> Buffer;                 // ckWrite
    std::string Name;                                // ckOpen
    std::unique_ptr<std::promise<void>> Done;        // ckOpen of StartFile
  };

  // Pool (producer and writer thread).
  std::unique_ptr<TBuffer> TakeBuffer();
  void ReturnBuffer(std::unique_ptr<TBuffer> buffer);
  std::unique_ptr<TBuffer> NewBuffer();  // without poolLock_: it may take long
  bool ReserveBuffer();                  // poolLock_ held: counts a buffer about to be made
  // Commands.
  void Queue(TCommand command);
  void QueueCurrentBuffer();
  void Execute();
  void RunCommands();
  // File steps (writer thread, or the caller in direct mode).
  void OpenStep(const std::string& baseName);
  void CloseStep();
  void WriteStep(const uint8_t* data, int32_t count);
  void Log(const std::string& text);

  const int32_t maxMemory_;
  const int32_t bufferSize_;
  const int32_t capacity_;  // bytes used of each buffer: whole packets
  rtl::IFileSystem& files_;
  core::TBaseLogger* log_;

  // File state: the writer thread's in write-behind mode, else the caller's.
  std::unique_ptr<rtl::IFile> file_;
  std::string currentName_;
  int32_t partCounter_ = 0;
  int64_t fileSize_ = 0;       // bytes in the file so far
  bool writeFailed_ = false;   // this file already logged a failed write

  std::atomic<int64_t> bytesWritten_{0};
  std::atomic<int32_t> lastError_{0};
  std::atomic<int64_t> dropped_{0};
  std::atomic<int64_t> failed_{0};
  std::atomic<int64_t> pending_{0};

  std::mutex commandLock_;
  std::deque<TCommand> commands_;  // guarded by commandLock_
  std::mutex poolLock_;
  std::vector<std::unique_ptr<TBuffer>> free_;  // guarded by poolLock_; the last is taken first
  int32_t allocated_ = 0;                      // guarded by poolLock_
  std::unique_ptr<TBuffer> current_;           // the producer's
  rtl::TEvent wake_;
  std::atomic<bool> terminated_{false};
  std::atomic<int> threadId_{0};
  std::thread thread_;
};

// The name of part `part` of a file: "-NN" before the extension of the last
// path element (at its end when it has none); part 0 is the name itself.
std::string PartFileName(const std::string& baseName, int32_t part);

}  // namespace streamengine
