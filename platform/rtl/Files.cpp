/*
 * Wraps POSIX file calls for whole-file work, folder listing and an owning descriptor stream.
 * Failures come back as false, -1, an empty result or a short count, with errno usually left for
 * the caller. The helpers at the top retry interrupted calls and finish partial writes, and the
 * functions below build on them. AtomicWriteFile leaves a recognisable temporary name if it is cut
 * short, and RemoveStaleTempFiles later collects such files by name and age.
 */
#include "platform/rtl/Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <random>

#include "platform/rtl/Strings.h"

namespace rtl {

namespace {

int OpenRetry(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do fd = ::open(path, flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

ssize_t ReadRetry(int fd, char* buf, size_t n) {
  ssize_t r;
  do r = ::read(fd, buf, n);
  while (r < 0 && errno == EINTR);
  return r;
}

bool WriteAll(int fd, const char* p, size_t n) {
  // write may accept fewer bytes than asked, so the rest is sent again from where it stopped.
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= size_t(w);
  }
  return true;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

bool Match(std::string_view n, std::string_view m) {
  // Iterative glob with single back-tracking point for the last '*'.
  size_t i = 0, j = 0, star = std::string_view::npos, mark = 0;
  while (i < n.size()) {
    if (j < m.size() && (m[j] == '?' || Lower(m[j]) == Lower(n[i]))) {
      ++i;
      ++j;
    } else if (j < m.size() && m[j] == '*') {
      star = j++;
      mark = i;
    } else if (star != std::string_view::npos) {
      // On a mismatch the last '*' takes one more character and the rest of the mask is tried
      // again. With name "abcbd" and mask "a*bd", the first 'b' fails at 'c', so '*' grows until
      // it covers "bc" and "bd" matches.
      j = star + 1;
      i = ++mark;
    } else {
      return false;
    }
  }
  while (j < m.size() && m[j] == '*') ++j;
  // The name is used up here, so whatever is left of the mask after trailing stars means no match.
  return j == m.size();
}

}  // namespace

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsReadOnly(const std::string& path) {
  struct stat st;
  // A path that cannot be examined, such as a missing file, does not count as read-only.
  if (::stat(path.c_str(), &st) != 0) return false;
  // No write bit is the read-only attribute, even for a caller (root) who could write anyway.
  return (st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
}

bool CreateDir(const std::string& path, unsigned mode) { return ::mkdir(path.c_str(), mode_t(mode)) == 0; }

bool ForceDirectories(const std::string& path, unsigned mode) {
  if (path.empty()) return false;
  std::string p = ExcludeTrailingPathDelimiter(path);
  if (DirectoryExists(p)) return true;
  const std::string parent = ExcludeTrailingPathDelimiter(ExtractFilePath(p));
  // Parents are created first, from the top down. Comparing with p ends the recursion at a path
  // that has no shorter parent, such as the root.
  if (!parent.empty() && parent != p && !ForceDirectories(parent, mode)) return false;
  // Another process may create the folder between the check and mkdir, and that still counts as
  // success.
  return ::mkdir(p.c_str(), mode_t(mode)) == 0 || DirectoryExists(p);
}

int64_t FileSize(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return int64_t(st.st_size);
}

bool CopyFile(const std::string& source, const std::string& target, bool failIfExists) {
  // Opening the target with O_TRUNC would empty the source if both were the same path.
  if (source == target) return false;
  const int in = OpenRetry(source.c_str(), O_RDONLY);
  if (in < 0) return false;
  struct stat st;
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return false;
  }
  // The new file asks for the source's permission bits, which the process umask may still reduce.
  const int out = OpenRetry(target.c_str(), O_WRONLY | O_CREAT | (failIfExists ? O_EXCL : O_TRUNC), st.st_mode & 07777);
  if (out < 0) {
    ::close(in);
    return false;
  }
  char buf[65536];
  bool ok = true;
  ssize_t r;
  while ((r = ReadRetry(in, buf, sizeof buf)) > 0)
    if (!WriteAll(out, buf, size_t(r))) break;
  // r is 0 only after reading to the end. A read error leaves it negative, and a failed write
  // leaves the loop with r still positive, so this one test catches both.
  if (r != 0) ok = false;
  ::close(in);
  // Some file systems report a delayed write error only at close.
  if (::close(out) != 0) ok = false;
  return ok;
}

bool DeleteFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool RenameFile(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without RENAME_NOREPLACE: link fails on an existing target.
  struct stat st;
  // lstat also sees a symbolic link whose target is gone, so such a name counts as taken.
  if (::lstat(to.c_str(), &st) == 0) return false;
  if (::link(from.c_str(), to.c_str()) == 0) return ::unlink(from.c_str()) == 0;
  // Reached when a hard link cannot be made, for example for a directory or on a file system
  // without links.
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// Unlike RenameFile, this replaces an existing target, and in one step, so the name never goes
// missing in between.
bool ReplaceFile(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

bool MatchesMask(std::string_view name, std::string_view mask) {
  // As on Windows, "*.*" also takes names without a dot.
  if (mask == "*.*") return true;
  return Match(name, mask);
}

std::vector<std::string> FindFiles(const std::string& folder, std::string_view mask, FindKind kind) {
  std::vector<std::string> names;
  DIR* d = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!d) return names;
  const std::string base = IncludeTrailingPathDelimiter(folder.empty() ? "." : folder);
  while (const dirent* e = ::readdir(d)) {
    const std::string_view n = e->d_name;
    if (n == "." || n == ".." || !MatchesMask(n, mask)) continue;
    struct stat st;
    // stat follows links, so a link is listed as what it points to. Dangling links and entries
    // removed meanwhile are skipped.
    if (::stat((base + e->d_name).c_str(), &st) != 0) continue;
    const bool dir = S_ISDIR(st.st_mode);
    if ((kind == FindKind::Files && (dir || !S_ISREG(st.st_mode))) || (kind == FindKind::Directories && !dir)) continue;
    names.emplace_back(n);
  }
  ::closedir(d);
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const int c = CompareText(a, b);
    // Names that CompareText finds equal are ordered by their bytes, which keeps the result
    // independent of the directory's own order.
    return c != 0 ? c < 0 : a < b;
  });
  return names;
}

bool ReadFileBytes(const std::string& path, std::string& out) {
  return ReadFileChecked(path, out) == ReadResult::Ok;
}

ReadResult ReadFileChecked(const std::string& path, std::string& out) {
  out.clear();
  const int fd = OpenRetry(path.c_str(), O_RDONLY);
  // Absent lets a caller tell a file that is not there from one that exists but cannot be read.
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ReadResult::Absent : ReadResult::Failed;
  // One read into a buffer of the file's size; a file that grows, or reports
  // no size (pipes, /proc), continues in steps of at least 64 KB.
  struct stat st;
  size_t size = 0;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) size = size_t(st.st_size);
  bool ok = true;
  size_t have = 0;
  out.resize(std::max<size_t>(size + 1, 65536));  // one spare byte tells the end without another call
  for (;;) {
    // A file of 100000 bytes gets a buffer of 100001, so the read that finds the end still has
    // room and the buffer is not doubled.
    if (have == out.size()) out.resize(out.size() * 2);
    const ssize_t r = ReadRetry(fd, out.data() + have, out.size() - have);
    if (r < 0) ok = false;
    if (r <= 0) break;
    have += size_t(r);
  }
  out.resize(have);
  ::close(fd);
  // A read that fails midway hands back nothing rather than the first part of the file.
  if (!ok) out.clear();
  return ok ? ReadResult::Ok : ReadResult::Failed;
}

bool WriteFileBytes(const std::string& path, std::string_view bytes) {
  // The file is emptied in place, so a reader may see it partly written. AtomicWriteFile avoids
  // that.
  const int fd = OpenRetry(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, bytes.data(), bytes.size());
  if (::close(fd) != 0) ok = false;
  return ok;
}

std::string SetFileAside(const std::string& path) {
  // Numbers on past every name taken; RenameFile never replaces, so a copy set
  // aside by another process meanwhile only moves this one to the next number.
  for (uint64_t n = 0;; ++n) {
    // For "a.ini" the names tried are "a.ini.bad", "a.ini.bad.1", "a.ini.bad.2" and so on.
    const std::string aside = path + ".bad" + (n ? "." + std::to_string(n) : std::string());
    struct stat st;
    if (::lstat(aside.c_str(), &st) == 0) continue;
    if (RenameFile(path, aside)) return aside;
    // The lstat below overwrites errno, so the reason for the failed rename is kept first.
    const int error = errno;  // the caller reports why
    if (::lstat(aside.c_str(), &st) != 0) {  // not a name taken meanwhile
      errno = error;
      return {};
    }
  }
}

namespace {
bool IsOurTempName(std::string_view name) {
  const size_t at = name.rfind(".tmp");
  // The name must end in ".tmp" and eight hex digits with something before them, the form
  // AtomicWriteFile creates. "a.ini.tmp0012ABCD" has at 5 and length 17, so it passes.
  if (at == std::string_view::npos || at == 0 || name.size() != at + 4 + 8) return false;
  for (char c : name.substr(at + 4))
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}
}  // namespace

namespace {
template <class Keep>
int RemoveOld(const std::string& folder, std::string_view mask, int64_t minAgeSeconds, Keep ours) {
  int removed = 0;
  const time_t now = ::time(nullptr);
  for (const std::string& name : FindFiles(folder, mask)) {
    if (!ours(name)) continue;
    const std::string path = IncludeTrailingPathDelimiter(folder) + name;
    struct stat st;
    // lstat keeps links from being removed even though FindFiles lists them by their target. The
    // age comes from the last modification, so a file still being written stays young.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || now - st.st_mtime < minAgeSeconds) continue;
    if (::unlink(path.c_str()) == 0) ++removed;
  }
  return removed;
}
}  // namespace

int RemoveStaleTempFiles(const std::string& folder, int64_t minAgeSeconds) {
  // The mask is a coarse first pass, and IsOurTempName then rejects names such as "a.tmp" or
  // "a.tmpfile".
  return RemoveOld(folder, "*.tmp*", minAgeSeconds, IsOurTempName);
}

int RemoveStaleFiles(const std::string& folder, std::string_view mask, int64_t minAgeSeconds) {
  return RemoveOld(folder, mask, minAgeSeconds, [](const std::string&) { return true; });
}

bool AtomicWriteFile(const std::string& path, std::string_view bytes) {
  const std::string folder = ExtractFilePath(path);
  std::random_device rd;
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    // The temporary file sits beside the target because rename cannot cross file systems.
    tmp = path + ".tmp" + IntToHex(rd(), 8);
    fd = OpenRetry(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    // Only a name collision is worth another random name. Other errors would repeat.
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  // Keep the permission bits of the file being replaced.
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
  // The data must reach the disk before the rename, or a crash could leave the final name on an
  // incomplete file.
  bool ok = WriteAll(fd, bytes.data(), bytes.size()) && ::fsync(fd) == 0;
  if (::close(fd) != 0) ok = false;
  if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  // Make the rename itself durable.
  const int dfd = OpenRetry(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
  // The new contents are already in place, so a failure to open or sync the folder does not change
  // the result.
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return true;
}

TFileStream::~TFileStream() { Close(); }

// The source gives up its descriptor, so only one object closes it.
TFileStream::TFileStream(TFileStream&& o) noexcept : fd_(o.fd_), path_(std::move(o.path_)) { o.fd_ = -1; }

TFileStream& TFileStream::operator=(TFileStream&& o) noexcept {
  // Without this check, assigning a stream to itself would close its own file.
  if (this != &o) {
    Close();
    fd_ = o.fd_;
    path_ = std::move(o.path_);
    o.fd_ = -1;
  }
  return *this;
}

bool TFileStream::Open(const std::string& path, Mode mode) {
  Close();
  int flags = 0;
  switch (mode) {
    case fmOpenRead: flags = O_RDONLY; break;
    case fmOpenWrite: flags = O_WRONLY; break;
    case fmOpenReadWrite: flags = O_RDWR; break;
    case fmCreate: flags = O_RDWR | O_CREAT | O_TRUNC; break;
    case fmOpenOrCreate: flags = O_RDWR | O_CREAT; break;
    // With O_APPEND each write goes to the current end of the file, wherever Seek has put the
    // position.
    case fmAppend: flags = O_WRONLY | O_APPEND | O_CREAT; break;
  }
  fd_ = OpenRetry(path.c_str(), flags, 0666);
  if (fd_ < 0) return false;
  struct stat st;
  // A directory can be opened read-only without an error, so it is turned away here.
  if (::fstat(fd_, &st) != 0 || S_ISDIR(st.st_mode)) {
    Close();
    return false;
  }
  path_ = path;
  return true;
}

void TFileStream::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

size_t TFileStream::Read(void* buffer, size_t count) {
  if (fd_ < 0) return 0;
  size_t done = 0;
  while (done < count) {
    const ssize_t r = ::read(fd_, static_cast<char*>(buffer) + done, count - done);
    if (r < 0 && errno == EINTR) continue;
    // Stops at the end of the file or at an error. The bytes read before that are still counted,
    // so the caller has to look at errno to tell the two apart.
    if (r <= 0) break;
    done += size_t(r);
  }
  return done;
}

size_t TFileStream::Write(const void* buffer, size_t count) {
  if (fd_ < 0) return 0;
  size_t done = 0;
  while (done < count) {
    const ssize_t w = ::write(fd_, static_cast<const char*>(buffer) + done, count - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += size_t(w);
  }
  return done;
}

int64_t TFileStream::Seek(int64_t offset, Origin origin) {
  if (fd_ < 0) return -1;
  const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  return int64_t(::lseek(fd_, off_t(offset), whence));
}

int64_t TFileStream::Position() const { return fd_ < 0 ? -1 : int64_t(::lseek(fd_, 0, SEEK_CUR)); }

int64_t TFileStream::Size() const {
  struct stat st;
  // fstat leaves the file position alone, which seeking to the end would not.
  return fd_ >= 0 && ::fstat(fd_, &st) == 0 ? int64_t(st.st_size) : -1;
}

// The position does not move, and a file made longer reads as zeros in the added part.
bool TFileStream::SetSize(int64_t size) { return fd_ >= 0 && size >= 0 && ::ftruncate(fd_, off_t(size)) == 0; }

bool TFileStream::Flush() { return fd_ >= 0 && ::fsync(fd_) == 0; }

}  // namespace rtl
