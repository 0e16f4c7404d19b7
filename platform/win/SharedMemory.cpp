#include "platform/win/SharedMemory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <mutex>

#include "platform/win/NamedObject.h"

// Every party holds a shared flock on the block's file for as long as it has
// the block open; the kernel drops it when a process dies. Opening and closing
// run under an exclusive flock on a guard file, so "nobody else holds the
// block" (the exclusive flock succeeds) is a stable answer there: on open it
// means the file is stale and is laid out afresh, on close that this party is
// the last one and removes the files.

namespace win {

namespace {

// Only files of this user count: names are per user, and a file another user
// placed under such a name is neither read nor written.
bool OwnedByMe(int fd) {
  struct stat st{};
  return fstat(fd, &st) == 0 && st.st_uid == geteuid() && S_ISREG(st.st_mode);
}

int Flock(int fd, int op) {
  int rc;
  do rc = flock(fd, op); while (rc != 0 && errno == EINTR);
  return rc;
}

// Exclusive lock on the guard file; retries when the file it locked was removed
// by a closing party in the meantime.
int LockGuard(const std::string& path) {
  for (;;) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    if (!OwnedByMe(fd)) {
      close(fd);
      return -1;
    }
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


// One mapping per block and process: every handle of this process shares it,
// so a block has one address here (which also lets ThreadSanitizer see the
// locks inside it as one).
struct TMapping {
  int fd = -1;
  void* data = nullptr;
  size_t size = 0;
  int users = 0;
};

std::mutex g_mappingsLock;
std::map<std::string, TMapping> g_mappings;  // by file path

bool MapFile(const std::string& path, size_t size, TSharedMemory::TMode mode,
             const std::function<void(void*)>& initFresh, TMapping& out, bool& existed) {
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

  int flags = O_RDWR | O_CLOEXEC | O_NOFOLLOW | (mode == TSharedMemory::TMode::CreateOrOpen ? O_CREAT : 0);
  int fd = open(path.c_str(), flags, 0600);
  if (fd < 0) return fail(-1, mode == TSharedMemory::TMode::OpenExisting);
  if (!OwnedByMe(fd)) return fail(fd, false);

  const bool fresh = Flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (fresh) {
    if (mode == TSharedMemory::TMode::OpenExisting) return fail(fd, true);  // left by a dead party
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
  out.fd = fd;
  out.data = data;
  out.size = size;
  existed = !fresh;
  return true;
}

void UnmapFile(const std::string& path, const TMapping& m) {
  const std::string guardPath = path + ".guard";
  int guard = LockGuard(guardPath);
  munmap(m.data, m.size);
  if (guard >= 0 && Flock(m.fd, LOCK_EX | LOCK_NB) == 0) {
    unlink(path.c_str());
    unlink(guardPath.c_str());
  }
  close(m.fd);
  if (guard >= 0) UnlockGuard(guard);
}

}  // namespace

bool TSharedMemory::Open(const std::string& name, size_t size, TMode mode,
                         const std::function<void(void*)>& initFresh, const std::string& kind) {
  Close();
  if (name.empty() || size == 0) return false;
  const std::string path = detail::NamedObjectPath(kind, name);
  std::lock_guard g(g_mappingsLock);
  auto it = g_mappings.find(path);
  if (it != g_mappings.end()) {
    if (it->second.size < size) return false;
    ++it->second.users;
    existed_ = true;
  } else {
    TMapping m;
    if (!MapFile(path, size, mode, initFresh, m, existed_)) return false;
    m.users = 1;
    it = g_mappings.emplace(path, m).first;
  }
  path_ = path;
  data_ = it->second.data;
  size_ = size;
  return true;
}

void TSharedMemory::Close() {
  if (!data_) return;
  std::lock_guard g(g_mappingsLock);
  auto it = g_mappings.find(path_);
  if (it != g_mappings.end() && --it->second.users == 0) {
    UnmapFile(path_, it->second);
    g_mappings.erase(it);
  }
  data_ = nullptr;
  size_ = 0;
  path_.clear();
}

}  // namespace win
