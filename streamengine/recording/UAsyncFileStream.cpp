#include "streamengine/recording/UAsyncFileStream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/rtl/ThreadPriority.h"

namespace streamengine {

namespace {
constexpr int kInitialBuffers = 4;
// Free buffers the writer thread keeps ready, while memory allows, so that the
// producer finds one without allocating.
constexpr size_t kReserve = 4;
}

std::string PartFileName(const std::string& baseName, int32_t part) {
  if (part <= 0) return baseName;
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "-%.2d", int(part));
  const size_t separator = baseName.find_last_of("/\\");
  const size_t dot = baseName.rfind('.');
  if (dot == std::string::npos || (separator != std::string::npos && dot < separator)) return baseName + suffix;
  return baseName.substr(0, dot) + suffix + baseName.substr(dot);
}

TAsyncFileStream::TAsyncFileStream(int32_t maxMemory, int32_t bufferSize, rtl::IFileSystem& files,
                                   core::TBaseLogger* log)
    : maxMemory_(bufferSize > 0 ? maxMemory : 0),
      bufferSize_(std::max(bufferSize, 0)),
      capacity_(bufferSize >= kPacketSize ? bufferSize - bufferSize % kPacketSize : std::max(bufferSize, 0)),
      files_(files),
      log_(log) {
  if (DirectMode()) return;
  // Room for every buffer the memory allows, so the list never allocates under its lock.
  free_.reserve(size_t(std::max(maxMemory_ / std::max(bufferSize_, 1), kInitialBuffers)) + 1);
  for (int i = 0; i < kInitialBuffers; ++i)
    if (auto buffer = NewBuffer()) {
      allocated_ += bufferSize_;
      free_.push_back(std::move(buffer));
    }
  thread_ = std::thread(&TAsyncFileStream::Execute, this);
}

TAsyncFileStream::~TAsyncFileStream() {
  if (const int id = threadId_.load()) rtl::SetThreadPriority(id, rtl::tpNormal);
  Close();
  if (thread_.joinable()) {
    terminated_ = true;
    wake_.SetEvent();
    thread_.join();
  }
}

// ---- Producer side

void TAsyncFileStream::StartFile(const std::string& fileName) {
  if (DirectMode()) {
    OpenStep(fileName);
  } else {
    // The writer thread owns the file state, so it opens the file and the caller waits for it.
    QueueCurrentBuffer();
    auto done = std::make_unique<std::promise<void>>();
    auto opened = done->get_future();
    Queue({ckOpen, nullptr, fileName, std::move(done)});
    opened.wait();
  }
  bytesWritten_ = 0;
}

void TAsyncFileStream::OpenFile(const std::string& fileName) {
  if (DirectMode()) {
    OpenStep(fileName);
  } else {
    QueueCurrentBuffer();
    Queue({ckOpen, nullptr, fileName, nullptr});
  }
  bytesWritten_ = 0;
}

void TAsyncFileStream::Close() {
  if (DirectMode()) {
    CloseStep();
  } else {
    QueueCurrentBuffer();
    Queue({ckClose, nullptr, {}, nullptr});
  }
  bytesWritten_ = 0;
}

void TAsyncFileStream::Write(const void* data, int32_t count) {
  if (count <= 0 || data == nullptr) return;
  const auto* p = static_cast<const uint8_t*>(data);
  if (DirectMode()) {
    const int64_t before = fileSize_;
    WriteStep(p, count);
    bytesWritten_.fetch_add(std::max<int64_t>(fileSize_ - before, 0), std::memory_order_relaxed);
    return;
  }
  // The producer alone changes it: no read-modify-write needed.
  bytesWritten_.store(bytesWritten_.load(std::memory_order_relaxed) + count, std::memory_order_relaxed);
  while (count > 0) {
    if (!current_) {
      current_ = TakeBuffer();
      if (!current_) {
        // Buffers end on packet boundaries, so this drops whole packets.
        dropped_.fetch_add(count, std::memory_order_relaxed);
        return;
      }
    }
    const int32_t n = std::min(capacity_ - current_->Length, count);
    std::memcpy(current_->Data.get() + current_->Length, p, size_t(n));
    current_->Length += n;
    p += n;
    count -= n;
    if (current_->Length == capacity_) QueueCurrentBuffer();
  }
}

int32_t TAsyncFileStream::Allocated() {
  std::lock_guard g(poolLock_);
  return allocated_;
}

// ---- Pool

// Allocated outside the pool lock and with every page touched: mapping and
// first-touch faults can wait on the kernel's memory management (and, under
// memory pressure, on writeback), which must happen here, not in the producer
// or while the producer waits for the lock.
std::unique_ptr<TAsyncFileStream::TBuffer> TAsyncFileStream::NewBuffer() {
  auto buffer = std::unique_ptr<TBuffer>(new (std::nothrow) TBuffer);
  if (!buffer) return nullptr;
  buffer->Data.reset(new (std::nothrow) uint8_t[size_t(bufferSize_)]);
  if (!buffer->Data) return nullptr;
  std::memset(buffer->Data.get(), 0, size_t(bufferSize_));
  return buffer;
}

bool TAsyncFileStream::ReserveBuffer() {
  if (int64_t(allocated_) + bufferSize_ > maxMemory_) return false;
  allocated_ += bufferSize_;
  return true;
}

std::unique_ptr<TAsyncFileStream::TBuffer> TAsyncFileStream::TakeBuffer() {
  {
    std::lock_guard g(poolLock_);
    if (!free_.empty()) {
      auto buffer = std::move(free_.back());
      free_.pop_back();
      return buffer;
    }
    if (!ReserveBuffer()) return nullptr;
  }
  // The writer thread has not kept up with the reserve: allocate here rather than drop.
  auto buffer = NewBuffer();
  if (!buffer) {
    std::lock_guard g(poolLock_);
    allocated_ -= bufferSize_;
  }
  return buffer;
}

void TAsyncFileStream::ReturnBuffer(std::unique_ptr<TBuffer> buffer) {
  buffer->Length = 0;
  std::unique_lock g(poolLock_);
  // Taken again first: the buffer just written is the one still in the cache.
  free_.push_back(std::move(buffer));
  // While the producer runs ahead of the disk, as many buffers as wait for it
  // are kept free (memory allowing), so that it goes on without allocating.
  const size_t target = std::max(kReserve, size_t(pending_.load(std::memory_order_relaxed) / bufferSize_));
  while (free_.size() < target && ReserveBuffer()) {
    g.unlock();
    auto more = NewBuffer();
    g.lock();
    if (!more) {
      allocated_ -= bufferSize_;
      return;
    }
    free_.insert(free_.begin(), std::move(more));
  }
}

// ---- Commands

void TAsyncFileStream::Queue(TCommand command) {
  if (command.Kind == ckWrite) pending_.fetch_add(command.Buffer->Length, std::memory_order_relaxed);
  {
    std::lock_guard g(commandLock_);
    commands_.push_back(std::move(command));
  }
  wake_.SetEvent();
}

void TAsyncFileStream::QueueCurrentBuffer() {
  if (current_ && current_->Length > 0) Queue({ckWrite, std::move(current_), {}, nullptr});
}

void TAsyncFileStream::Execute() {
  threadId_ = rtl::CurrentThreadId();
  rtl::SetThreadPriority(threadId_, rtl::tpLower);
  for (;;) {
    wake_.WaitFor();
    RunCommands();
    if (terminated_) {
      // Whatever was queued before the terminate request still reaches the file.
      RunCommands();
      return;
    }
  }
}

void TAsyncFileStream::RunCommands() {
  for (;;) {
    TCommand command;
    {
      std::lock_guard g(commandLock_);
      if (commands_.empty()) return;
      command = std::move(commands_.front());
      commands_.pop_front();
    }
    switch (command.Kind) {
      case ckOpen:
        OpenStep(command.Name);
        if (command.Done) command.Done->set_value();
        break;
      case ckWrite: {
        const int32_t length = command.Buffer->Length;
        WriteStep(command.Buffer->Data.get(), length);
        pending_.fetch_sub(length, std::memory_order_relaxed);
        ReturnBuffer(std::move(command.Buffer));
        break;
      }
      case ckClose:
        CloseStep();
        break;
    }
  }
}

// ---- File steps

void TAsyncFileStream::OpenStep(const std::string& baseName) {
  file_.reset();
  currentName_ = PartFileName(baseName, partCounter_);
  ++partCounter_;
  fileSize_ = 0;
  writeFailed_ = false;
  int error = 0;
  file_ = files_.Create(currentName_, error);
  if (!file_) {
    lastError_ = error;
    Log("cannot create " + currentName_ + ": " + rtl::ErrorText(error));
  }
}

void TAsyncFileStream::CloseStep() {
  file_.reset();
  partCounter_ = 0;
}

void TAsyncFileStream::WriteStep(const uint8_t* data, int32_t count) {
  if (!file_) {  // its creation failed and was reported then
    failed_.fetch_add(count, std::memory_order_relaxed);
    return;
  }
  const size_t done = file_->Write(data, size_t(count));
  fileSize_ += int64_t(done);
  if (done == size_t(count)) return;

  const int error = file_->Error();
  lastError_ = error;
  int64_t lost = count - int64_t(done);
  // Cut a packet the disk took only in part, so that the file stays on the packet grid.
  const int64_t whole = fileSize_ - fileSize_ % kPacketSize;
  if (whole != fileSize_ && file_->SetSize(whole) && file_->Seek(whole) == whole) {
    lost += fileSize_ - whole;
    fileSize_ = whole;
  }
  failed_.fetch_add(lost, std::memory_order_relaxed);
  if (!writeFailed_) {  // once per file: a full disk refuses every buffer that follows
    writeFailed_ = true;
    Log("writing " + currentName_ + " failed: " + rtl::ErrorText(error));
  }
}

void TAsyncFileStream::Log(const std::string& text) {
  (log_ ? *log_ : core::GetLog()).LogText(-1, "TAsyncFileStream", text);
}

}  // namespace streamengine
