/*
 * Implements the file interfaces on top of TFileStream and turns its short counts and negative
 * results into stored errno values. The file system object opens a stream and hands it, already
 * open, to a TNativeFile that owns it.
 */
#include "platform/rtl/FileSystem.h"

#include <atomic>
#include <cerrno>
#include <cstring>

#include <sys/statvfs.h>

#include "platform/rtl/Files.h"

namespace rtl {
namespace {

class TNativeFile final : public IFile {
public:
  explicit TNativeFile(TFileStream stream) : stream_(std::move(stream)) {}

  size_t Write(const void* data, size_t count) override {
    errno = 0;
    const size_t done = stream_.Write(data, count);
    // A write can stop short without setting errno, and EIO keeps that from looking like success.
    if (done < count) error_ = errno ? errno : EIO;
    return done;
  }
  size_t Read(void* data, size_t count) override {
    // Cleared first so that a plain end of file is not reported with an errno left by an earlier
    // call.
    errno = 0;
    const size_t done = stream_.Read(data, count);
    if (done < count) error_ = errno;
    return done;
  }
  int64_t Seek(int64_t offset) override { return Checked(stream_.Seek(offset, TFileStream::soBeginning)); }
  int64_t Size() override { return Checked(stream_.Size()); }
  bool SetSize(int64_t size) override {
    if (stream_.SetSize(size)) return true;
    error_ = errno;
    return false;
  }
  int Error() const override { return error_; }

private:
  int64_t Checked(int64_t result) {
    // A successful call leaves error_ alone, so an earlier failure stays visible.
    if (result < 0) error_ = errno;
    return result;
  }

  TFileStream stream_;
  std::atomic<int> error_{0};  // Size may be asked from another thread
};

std::unique_ptr<IFile> OpenNative(const std::string& path, TFileStream::Mode mode, int& error) {
  TFileStream stream;
  errno = 0;
  if (!stream.Open(path, mode)) {
    // Open refuses a directory after opening it successfully, which leaves errno at 0.
    error = errno ? errno : EISDIR;
    return nullptr;
  }
  error = 0;
  return std::make_unique<TNativeFile>(std::move(stream));
}

class TNativeFileSystem final : public IFileSystem {
public:
  std::unique_ptr<IFile> Create(const std::string& path, int& error) override {
    return OpenNative(path, TFileStream::fmCreate, error);
  }
  std::unique_ptr<IFile> OpenRead(const std::string& path, int& error) override {
    return OpenNative(path, TFileStream::fmOpenRead, error);
  }
};

}  // namespace

int64_t IFileSystem::FreeSpace(const std::string& folder) {
  struct statvfs st{};
  if (statvfs(folder.empty() ? "." : folder.c_str(), &st) != 0) return -1;
  // f_bavail is counted in units of f_frsize, not f_bsize.
  return int64_t(st.f_bavail) * int64_t(st.f_frsize);
}

IFileSystem& NativeFileSystem() {
  static TNativeFileSystem fs;
  return fs;
}

std::string ErrorText(int error) {
  char buf[128];
  // The GNU strerror_r returns its text, which may not live in buf.
  return strerror_r(error, buf, sizeof buf);
}

}  // namespace rtl
