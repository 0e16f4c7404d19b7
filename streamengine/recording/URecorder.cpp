#include "streamengine/recording/URecorder.h"

#include <algorithm>

namespace streamengine {

namespace {
constexpr int32_t kRecordPacketSize = 188;
constexpr int64_t kMiB = 1048576;
constexpr int64_t kSplitMargin = 2048;

bool HasVideo(const TPidInfo& pids) {
  return std::any_of(pids.begin(), pids.end(),
                     [](const TPidInfoEntry& e) { return e.Kind == pkMPEG2Video || e.Kind == pkH264Video; });
}
}  // namespace

TRecorder::TRecorder(rtl::IFileSystem& files, core::TBaseLogger* log) : files_(files), log_(log) {}

TRecorder::~TRecorder() { Stop(); }

void TRecorder::SetSplitSize(int64_t sizeMiB) {
  std::lock_guard g(lock_);
  splitLimit_ = 0;
  // Sizes so large that the product would overflow mean no practical limit.
  if (sizeMiB > 0) splitLimit_ = std::max(std::min(sizeMiB, INT64_MAX / kMiB) * kMiB - kSplitMargin, kMiB);
}

int64_t TRecorder::SplitLimit() {
  std::lock_guard g(lock_);
  return splitLimit_;
}

void TRecorder::Start(const TPidInfo& pids, const std::string& fileName) {
  Stop();
  const int32_t bufferSize = HasVideo(pids) ? kVideoBufferSize : kBufferSize;
  const auto maxMemory = int32_t(std::min<uint32_t>(MaxMemory, INT32_MAX));
  auto writer = std::make_unique<TAsyncFileStream>(maxMemory, bufferSize, files_, log_);
  writer->OpenFile(fileName);  // the writer thread creates the file
  std::lock_guard g(lock_);
  baseName_ = fileName;
  SplitRequested = false;
  pids_ = pids;
  writer_ = std::move(writer);
  active_ = true;
}

void TRecorder::AddPid(uint16_t pid, uint8_t kind) {
  std::lock_guard g(lock_);
  if (!HasPid(pid)) pids_.push_back({pid, kind});
}

bool TRecorder::WritePacket(const uint8_t* packet) {
  std::lock_guard g(lock_);
  if (!active_.load(std::memory_order_relaxed)) return false;
  const auto pid = uint16_t((packet[1] & 0x1F) << 8 | packet[2]);
  if (!HasPid(pid)) return true;
  SplitCheck(kRecordPacketSize);
  writer_->Write(packet, kRecordPacketSize);
  return true;
}

void TRecorder::Stop() {
  if (!active_.exchange(false)) return;
  std::unique_ptr<TAsyncFileStream> writer;
  {
    // A packet being written has finished once this is taken.
    std::lock_guard g(lock_);
    writer = std::move(writer_);
  }
  // Writes out what is queued and closes the file, outside the lock: the
  // capture thread must not wait on the disk.
  writer.reset();
}

bool TRecorder::HasWriteError() {
  std::lock_guard g(lock_);
  return writer_ && writer_->LastError() != 0;
}

int64_t TRecorder::PendingBytes() {
  std::lock_guard g(lock_);
  return writer_ ? writer_->PendingBytes() : 0;
}

int64_t TRecorder::DroppedBytes() {
  std::lock_guard g(lock_);
  return writer_ ? writer_->DroppedBytes() : 0;
}

bool TRecorder::HasPid(uint16_t pid) const {
  return std::any_of(pids_.begin(), pids_.end(), [pid](const TPidInfoEntry& e) { return e.Pid == pid; });
}

void TRecorder::SplitCheck(int32_t count) {
  if (splitLimit_ > 0 && writer_->BytesWritten() + count > splitLimit_) SplitRequested = true;
  if (!SplitRequested.load(std::memory_order_relaxed) || !SplitRequested.exchange(false)) return;
  // The writer closes the part after its queued packets and numbers the next one itself.
  writer_->OpenFile(baseName_);
}

}  // namespace streamengine
