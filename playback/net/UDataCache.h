#pragma once
// The network source's read cache: a sliding window of the stream in a fixed
// pool of blocks. One writer thread appends the bytes as they arrive; reader
// threads ask for bytes at stream positions and wait until they are there. A
// position outside the window restarts the download there through the owner.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/com/Unknown.h"
#include "playback/net/UUtils.h"

namespace playback {

struct TDataBlock {
  std::unique_ptr<uint8_t[]> Buffer;
  int32_t Size = 0;
  int32_t Fill = 0;
  int64_t Start = 0;  // stream position of Buffer[0]
  int64_t End = 0;    // Start + Fill
};

class TDataCache {
public:
  static constexpr int32_t kBlockCount = 20;
  static constexpr int32_t kBlockSize = 524288;
  using TSeekEvent = std::function<com::HRESULT(int64_t position)>;

  // The whole pool is made here; nothing is allocated while streaming.
  explicit TDataCache(TSeekEvent onSeek = {}, int32_t blockCount = kBlockCount, int32_t blockSize = kBlockSize);
  ~TDataCache();
  TDataCache(const TDataCache&) = delete;
  TDataCache& operator=(const TDataCache&) = delete;

  // Appends at the write position: the bytes written, or -1 when aborted or
  // seeking (also while waiting for a free block) or restarted meanwhile.
  int32_t Write(const uint8_t* data, int32_t length);
  // The same, refused (-1) unless the window has not restarted since the
  // count restarts was taken with Restarts().
  int32_t Write(const uint8_t* data, int32_t length, uint64_t restarts);
  uint64_t Restarts();
  // length, once all bytes at the position are copied; -1 when aborted or a
  // needed seek failed.
  int32_t Read(uint8_t* buffer, int32_t length, int64_t position);
  int32_t ReadAt(uint8_t* buffer, int32_t length, int64_t position);
  // Waits (reading and discarding) until the writer reached target, when it
  // lies less than three blocks ahead.
  void AwaitData(int64_t target);
  // An aborted cache refuses writes and reads and ends every wait.
  void SetAbort(bool on);
  // Every used block back to the pool, positions to 0. Waits for a copy in progress.
  void Flush();
  // S_OK when the position is inside the window or the owner restarted there.
  com::HRESULT CheckSeek(int64_t position);

  // Set before the threads start.
  TSeekEvent OnSeek;
  // Tests: runs on the writer's thread before each copy into a block.
  std::function<void()> BeforeCopy;

  int64_t StartPosition();
  int64_t WritePosition();
  size_t FreeBlockCount();

private:
  TDataBlock* FindBlock(int64_t position);  // list lock held
  TDataBlock* GetFreeBlock();               // nullptr on abort or seeking
  void ReleaseBlock(TDataBlock* block);     // list lock held
  void RecycleBehind(int64_t position);
  void FlushTo(int64_t position);

  const int32_t blockSize_;
  std::vector<std::unique_ptr<TDataBlock>> pool_;
  TQueue<TDataBlock> free_;
  std::vector<TDataBlock*> used_;  // newest first
  int64_t start_ = 0;
  int64_t write_ = 0;
  // The block the writer copies into outside the list lock: never recycled
  // or flushed under it.
  TDataBlock* writerBlock_ = nullptr;
  uint64_t restarts_ = 0;  // a write that began before a restart stops
  TEvent freeAvailable_{true};
  TEvent dataWritten_{true};
  TEvent abort_{true};
  TEvent seeking_{true};
  TLock readLock_;
  TLock writeLock_;
  std::mutex listLock_;  // used list, free queue, positions, blocks
  std::condition_variable copyDone_;
};

}  // namespace playback
