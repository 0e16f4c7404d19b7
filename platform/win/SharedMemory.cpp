#include "platform/win/SharedMemory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/win/NamedObject.h"

// Every party holds a shared flock on the block's file for as long as it has
// the block open; the kernel drops it when a process dies. Opening and closing
// run under an exclusive flock on a guard file, so "nobody else holds the
// block" (the exclusive flock succeeds) is a stable answer there: on open it
// means the file is stale and is laid out afresh, on close that this party is
// the last one and removes the files.

namespace win {

namespace {

int Flock(int fd, int op) {
  int rc;
  do rc = flock(fd, op); while (rc != 0 && errno == EINTR);
  return rc;
}

// Exclusive lock on the guard file; retries when the file it locked was removed
// by a closing party in the meantime.
int LockGuard(const std::string& path) {
  for (;;) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    if (Flock(fd, LOCK_EX) != 0) {
      close(fd);
      return -1;
    }
    struct stat held{}, named{};
    if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_ino == named.st_ino &&
        held.st_dev == named.st_dev)
      return fd;
    close(fd);
  }
}

void UnlockGuard(int fd) {
  Flock(fd, LOCK_UN);
  close(fd);
}

}  // namespace

bool TSharedMemory::Open(const std::string& name, size_t size, TMode mode,
                         const std::function<void(void*)>& initFresh, const std::string& kind) {
  Close();
  if (name.empty() || size == 0) return false;
  const std::string path = detail::NamedObjectPath(kind, name);
  const std::string guardPath = path + ".guard";
  int guard = LockGuard(guardPath);
  if (guard < 0) return false;

  auto fail = [&](int fd, bool removeFiles) {
    if (fd >= 0) close(fd);
    if (removeFiles) {
      unlink(path.c_str());
      unlink(guardPath.c_str());
    }
    UnlockGuard(guard);
    return false;
  };

  int flags = O_RDWR | O_CLOEXEC | (mode == TMode::CreateOrOpen ? O_CREAT : 0);
  int fd = open(path.c_str(), flags, 0600);
  if (fd < 0) return fail(-1, mode == TMode::OpenExisting);

  const bool fresh = Flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (fresh) {
    if (mode == TMode::OpenExisting) return fail(fd, true);  // left by a dead party
    if (ftruncate(fd, 0) != 0 || ftruncate(fd, off_t(size)) != 0) return fail(fd, true);
  } else {
    struct stat st{};
    if (fstat(fd, &st) != 0 || size_t(st.st_size) < size) return fail(fd, false);
  }
  void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (data == MAP_FAILED) return fail(fd, fresh);
  if (fresh && initFresh) initFresh(data);
  if (Flock(fd, LOCK_SH) != 0) {
    munmap(data, size);
    return fail(fd, fresh);
  }
  UnlockGuard(guard);

  path_ = path;
  fd_ = fd;
  data_ = data;
  size_ = size;
  existed_ = !fresh;
  return true;
}

void TSharedMemory::Close() {
  if (!data_) return;
  const std::string guardPath = path_ + ".guard";
  int guard = LockGuard(guardPath);
  munmap(data_, size_);
  if (guard >= 0 && Flock(fd_, LOCK_EX | LOCK_NB) == 0) {
    unlink(path_.c_str());
    unlink(guardPath.c_str());
  }
  close(fd_);
  if (guard >= 0) UnlockGuard(guard);
  fd_ = -1;
  data_ = nullptr;
  size_ = 0;
  path_.clear();
}

}  // namespace win
