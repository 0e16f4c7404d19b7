/*
 * Puts simulated disk faults in front of native files. A write first asks Admit how many bytes may
 * pass, sends those to the real file, then reports what was taken through Account, so files
 * created here draw on one capacity. OpenRead hands out native files with no faults added. One
 * mutex guards the settings and counters, and is not held during the real writes.
 */
#include "testing/FaultyFileSystem.h"

#include <algorithm>

namespace testing_support {

// Holds a plain reference to its file system, which must outlive every file it created.
class FaultyFile final : public rtl::IFile {
public:
  FaultyFile(FaultyFileSystem& fs, std::unique_ptr<rtl::IFile> inner) : fs_(fs), inner_(std::move(inner)) {}
  ~FaultyFile() override = default;

  size_t Write(const void* data, size_t count) override {
    int error = 0;
    const size_t allowed = fs_.Admit(count, error);
    const size_t done = allowed ? inner_->Write(data, allowed) : 0;
    fs_.Account(int64_t(done));
    // Falling short of the allowance means the real file failed, so its error is kept; otherwise
    // the shortfall came from Admit. A later full write does not clear the stored error.
    if (done < allowed) error_ = inner_->Error();
    else if (done < count) error_ = error;
    return done;
  }
  size_t Read(void* data, size_t count) override { return inner_->Read(data, count); }
  int64_t Seek(int64_t offset) override { return inner_->Seek(offset); }
  int64_t Size() override { return inner_->Size(); }
  bool SetSize(int64_t size) override {
    // The old size is read first so that only the difference is charged; shrinking a file gives
    // room back.
    const int64_t before = inner_->Size();
    if (!inner_->SetSize(size)) return false;
    fs_.Account(size - before);
    return true;
  }
  int Error() const override { return error_ ? error_ : inner_->Error(); }

private:
  FaultyFileSystem& fs_;
  std::unique_ptr<rtl::IFile> inner_;
  int error_ = 0;
};

std::unique_ptr<rtl::IFile> FaultyFileSystem::Create(const std::string& path, int& error) {
  {
    std::lock_guard g(m_);
    // The first matching suffix decides the error. The length test comes first because the
    // subtraction would wrap for a path shorter than the suffix.
    for (const auto& [suffix, code] : failCreate_)
      if (path.size() >= suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
        error = code;
        return nullptr;
      }
  }
  auto inner = rtl::NativeFileSystem().Create(path, error);
  if (!inner) return nullptr;
  std::lock_guard g(m_);
  created_.push_back(path);
  return std::make_unique<FaultyFile>(*this, std::move(inner));
}

std::unique_ptr<rtl::IFile> FaultyFileSystem::OpenRead(const std::string& path, int& error) {
  return rtl::NativeFileSystem().OpenRead(path, error);
}

int64_t FaultyFileSystem::FreeSpace(const std::string& folder) {
  {
    std::lock_guard g(m_);
    // Clamped at 0, since the capacity may be set below what is already used.
    if (capacity_ >= 0) return std::max<int64_t>(0, capacity_ - used_);
  }
  return rtl::IFileSystem::FreeSpace(folder);
}

void FaultyFileSystem::FailCreate(const std::string& suffix, int error) {
  std::lock_guard g(m_);
  failCreate_.emplace_back(suffix, error);
}

void FaultyFileSystem::SetCapacity(int64_t bytes) {
  std::lock_guard g(m_);
  capacity_ = bytes;
}

void FaultyFileSystem::FailWrites(int n, int error) {
  std::lock_guard g(m_);
  failWrites_ = n;
  failError_ = error;
}

void FaultyFileSystem::Stall() {
  std::lock_guard g(m_);
  stalled_ = true;
}

void FaultyFileSystem::Release() {
  {
    std::lock_guard g(m_);
    stalled_ = false;
  }
  // Several writers may be waiting on the same stall, so all are woken.
  released_.notify_all();
}

int FaultyFileSystem::StalledWrites() {
  std::lock_guard g(m_);
  return waiting_;
}

int64_t FaultyFileSystem::Used() {
  std::lock_guard g(m_);
  return used_;
}

std::vector<std::string> FaultyFileSystem::Created() {
  std::lock_guard g(m_);
  return created_;
}

size_t FaultyFileSystem::Admit(size_t count, int& error) {
  std::unique_lock lk(m_);
  // Counted before waiting so StalledWrites can see it; the wait gives up the mutex. An unstalled
  // write goes up and down under one lock and is never seen.
  ++waiting_;
  released_.wait(lk, [this] { return !stalled_; });
  --waiting_;
  // Forced failures come before the capacity check, and each uses up one of the remaining count.
  if (failWrites_ > 0) {
    --failWrites_;
    error = failError_;
    return 0;
  }
  if (capacity_ < 0) return count;
  // With capacity 1980 and 1880 used, a write of 188 is allowed 100 bytes and gets ENOSPC.
  const auto room = size_t(std::max<int64_t>(capacity_ - used_, 0));
  if (room >= count) return count;
  error = ENOSPC;
  return room;
}

void FaultyFileSystem::Account(int64_t delta) {
  std::lock_guard g(m_);
  used_ += delta;
}

}  // namespace testing_support
