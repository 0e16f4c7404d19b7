#pragma once
// The transport-stream writer of one recording. Its packet callback, registered
// on the tuner for the recorded PIDs, keeps the packets of the PIDs in its list
// unchanged and in arrival order and writes them behind through a
// TAsyncFileStream into a file that is split into numbered parts
// (recording.ts, recording-01.ts ...) at a size limit or on request.
//
// Threads: WritePacket and AddPid run on the capture thread; Start,
// SetSplitSize, Stop and HasWriteError on the user-interface thread, which may
// also set SplitRequested at any time. One lock serialises them; Stop clears the
// active flag first, so a packet arriving after it is refused untouched.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/ULog.h"
#include "hardware/tuner/PidCallbacks.h"
#include "platform/rtl/FileSystem.h"
#include "streamengine/recording/UAsyncFileStream.h"

namespace streamengine {

// The stream kind of a recorded PID.
enum TPidKind : uint8_t {
  pkPAT = 0,
  pkPMT = 1,
  pkMPEG2Video = 2,
  pkH264Video = 3,
  pkMPEGAudio = 4,
  pkAC3Audio = 5,
  pkAACAudio = 6,
  pkPCR = 7,
  pkTeletext = 8,
  pkSubtitle = 9,
};

struct TPidInfoEntry {
  uint16_t Pid = 0;
  uint8_t Kind = pkPAT;
};
// The PIDs of a recording with their stream kinds.
using TPidInfo = std::vector<TPidInfoEntry>;

class TRecorder {
public:
  static constexpr uint32_t kDefaultMaxMemory = 104857600;  // 100 MiB in flight
  static constexpr int32_t kVideoBufferSize = 524288;
  static constexpr int32_t kBufferSize = 24576;

  // files and log serve the writer of each run (the process log when null).
  explicit TRecorder(rtl::IFileSystem& files = rtl::NativeFileSystem(), core::TBaseLogger* log = nullptr);
  // Stops a running recording, keeping everything written.
  ~TRecorder();
  TRecorder(const TRecorder&) = delete;
  TRecorder& operator=(const TRecorder&) = delete;

  // Parts of at most size MiB less 2 KiB (at least 1 MiB); 0 or less: one file.
  void SetSplitSize(int64_t sizeMiB);
  int64_t SplitLimit();
  // Starts writing the PIDs of pids to fileName (stopping a recording still running).
  void Start(const TPidInfo& pids, const std::string& fileName);
  void AddPid(uint16_t pid, uint8_t kind);
  // One 188-byte packet; false when the recorder is not active.
  bool WritePacket(const uint8_t* packet);
  // Every byte accepted before is written and the file closed when this returns.
  void Stop();
  // A part file could not be created or written.
  bool HasWriteError();
  bool Active() const { return active_.load(); }
  // Of the running recording: bytes waiting for the disk, and bytes dropped
  // because none of the granted memory was free.
  int64_t PendingBytes();
  int64_t DroppedBytes();
  // What a tuner calls with each packet of a recorded PID.
  hardware::TPidCallback PacketCallback() { return hardware::PidMethod<&TRecorder::WritePacket>(this); }

  // Buffer memory granted to the writer; set before Start.
  uint32_t MaxMemory = kDefaultMaxMemory;
  // Set by the user interface to start a new part with the next packet.
  std::atomic<bool> SplitRequested{false};

private:
  bool HasPid(uint16_t pid) const;  // lock_ held
  void SplitCheck(int32_t count);   // lock_ held

  rtl::IFileSystem& files_;
  core::TBaseLogger* log_;
  std::mutex lock_;
  std::string baseName_;                     // guarded by lock_
  std::unique_ptr<TAsyncFileStream> writer_;  // guarded by lock_
  int64_t splitLimit_ = 0;                   // guarded by lock_
  TPidInfo pids_;                            // guarded by lock_
  std::atomic<bool> active_{false};
};

}  // namespace streamengine
