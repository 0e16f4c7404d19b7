/*
 * Replaces a group of files in two phases. Add and AddFromFile write and sync temporary files
 * beside the targets and queue them in items_; Commit then backs up each old regular file and
 * renames the new one into place. Rollback undoes whatever has been done so far, guided by Placed
 * and Backup in each item, and the destructor calls it, so a swap dropped half way cleans up after
 * itself. The temporary and backup names share one pattern and stay in the target's folder,
 * because rename cannot cross file systems.
 */
#include "updater/UFileSwap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "platform/rtl/Files.h"
#include "platform/rtl/Strings.h"

namespace updater {

namespace {

std::string Reason(int error) { return error ? rtl::ErrorText(error) : std::string("unknown error"); }

std::string TempNameFor(const std::string& target) {
  static thread_local std::mt19937 random{std::random_device{}()};
  return target + ".tmp" + rtl::IntToHex(random(), 8);
}

// lstat does not follow links, so a dangling symbolic link also counts as a taken name.
bool Exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The data of a freshly written file reaches the disk before it is renamed
// over the old one, so a power cut leaves the old or the new file, not an
// empty one.
bool SyncFile(const std::string& path) {
  // The writer has closed the file by now; fsync acts on the file's data, whichever descriptor it
  // is given.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// A rename is a change to the folder, so the folder is synced too. Failure is ignored: the new
// files are already in place.
void SyncFolder(const std::string& file) {
  const std::string folder = rtl::ExtractFilePath(file);
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool WriteAll(rtl::IFile& f, std::string_view bytes) {
  size_t at = 0;
  // Write may take less than it is offered: of 10 bytes it may take 4, then 6, and at goes 0, 4,
  // 10. A result of 0 ends the loop as a failure, or it would spin forever.
  while (at < bytes.size()) {
    const size_t n = f.Write(bytes.data() + at, bytes.size() - at);
    if (n == 0) return false;
    at += n;
  }
  return true;
}

}  // namespace

bool ReplaceFileContents(rtl::IFileSystem& fs, const std::string& path, std::string_view bytes, std::string& error) {
  TFileSwap swap(fs);
  return swap.Add(path, bytes, error) && swap.Commit(error);
}

std::unique_ptr<rtl::IFile> TFileSwap::CreateTemp(const std::string& target, std::string& temp, std::string& error) {
  // Only a name already in use costs an attempt; when Create fails, its reason is reported at
  // once.
  for (int attempt = 0; attempt < 8; ++attempt) {
    temp = TempNameFor(target);
    if (Exists(temp)) continue;
    int code = 0;
    auto file = fs_.Create(temp, code);
    if (file) return file;
    error = "Cannot write " + target + ": " + Reason(code);
    return nullptr;
  }
  error = "Cannot write " + target + ": no free temporary name";
  return nullptr;
}

bool TFileSwap::Finish(const std::string& target, const std::string& temp, std::string& error) {
  if (!SyncFile(temp)) {
    error = "Cannot write " + target + ": " + Reason(errno);
    ::unlink(temp.c_str());
    return false;
  }
  // From here Rollback deletes temp. Until then the callers and the failure branch above must
  // unlink it themselves.
  items_.push_back({target, temp, {}, false});
  return true;
}

bool TFileSwap::AddFolder(const std::string& folder, std::string& error) {
  const std::string path = rtl::ExcludeTrailingPathDelimiter(folder);
  if (path.empty() || rtl::DirectoryExists(path)) return true;
  // The missing part of the chain, made from the top down and remembered so
  // that a failed update leaves no new empty folders behind.
  std::vector<std::string> missing;
  // With only /a present, /a/b/c collects /a/b/c and /a/b, and the loop below makes them in
  // reverse. The parent == p test stops at a path that has no shorter parent.
  for (std::string p = path; !p.empty() && !rtl::DirectoryExists(p);) {
    missing.push_back(p);
    const std::string parent = rtl::ExcludeTrailingPathDelimiter(rtl::ExtractFilePath(p));
    if (parent == p) break;
    p = parent;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0777) != 0) {
      error = "Cannot create the folder " + *it + ": " + Reason(errno);
      return false;
    }
    madeFolders_.push_back(*it);
  }
  return true;
}

bool TFileSwap::Add(const std::string& target, std::string_view bytes, std::string& error) {
  if (!AddFolder(rtl::ExtractFilePath(target), error)) return false;
  std::string temp;
  auto file = CreateTemp(target, temp, error);
  if (!file) return false;
  if (!WriteAll(*file, bytes)) {
    error = "Cannot write " + target + ": " + Reason(file->Error());
    file.reset();
    ::unlink(temp.c_str());
    return false;
  }
  // Closed before Finish, which opens the file again by name to sync it.
  file.reset();
  return Finish(target, temp, error);
}

bool TFileSwap::AddFromFile(const std::string& target, const std::string& source, std::string& error) {
  if (!AddFolder(rtl::ExtractFilePath(target), error)) return false;
  int code = 0;
  auto in = rtl::NativeFileSystem().OpenRead(source, code);
  if (!in) {
    error = "Cannot read " + source + ": " + Reason(code);
    return false;
  }
  std::string temp;
  auto out = CreateTemp(target, temp, error);
  if (!out) return false;
  std::string buffer(1 << 16, '\0');
  for (;;) {
    const size_t n = in->Read(buffer.data(), buffer.size());
    // Read returns 0 both at the end and on failure; Error() tells them apart.
    if (n == 0 && in->Error()) {
      error = "Cannot read " + source + ": " + Reason(in->Error());
      break;
    }
    if (n == 0) {
      out.reset();
      return Finish(target, temp, error);
    }
    if (!WriteAll(*out, std::string_view(buffer.data(), n))) {
      error = "Cannot write " + target + ": " + Reason(out->Error());
      break;
    }
  }
  out.reset();
  ::unlink(temp.c_str());
  return false;
}

bool TFileSwap::Commit(std::string& error) {
  for (TItem& item : items_) {
    struct stat st;
    if (::stat(item.Target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      // A second name for the old file: the target itself stays in place
      // until the rename below swaps it in one step.
      item.Backup = TempNameFor(item.Target);
      // A hard link needs no copying of data; the copy is for file systems that refuse links.
      if (::link(item.Target.c_str(), item.Backup.c_str()) != 0 && !rtl::CopyFile(item.Target, item.Backup, true)) {
        error = "Cannot keep the old " + item.Target + ": " + Reason(errno);
        item.Backup.clear();
        Rollback();
        return false;
      }
      // Keep the permission bits of the file being replaced.
      ::chmod(item.Temp.c_str(), st.st_mode & 07777);
    }
    if (::rename(item.Temp.c_str(), item.Target.c_str()) != 0) {
      error = "Cannot replace " + item.Target + ": " + Reason(errno);
      Rollback();
      return false;
    }
    item.Placed = true;
  }
  // Backups go only after the last rename, since until then a failure may still need them.
  for (const TItem& item : items_) {
    SyncFolder(item.Target);
    if (!item.Backup.empty()) ::unlink(item.Backup.c_str());
  }
  items_.clear();
  madeFolders_.clear();
  // Never reset, so Rollback does nothing from now on: one object serves one commit.
  done_ = true;
  return true;
}

void TFileSwap::Rollback() {
  if (done_) return;
  // Newest first, which matters when a target was added twice. The second backup then holds the
  // first new version, so undoing it first and the first item last brings the original back.
  for (auto it = items_.rbegin(); it != items_.rend(); ++it) {
    if (it->Placed) {
      if (!it->Backup.empty()) ::rename(it->Backup.c_str(), it->Target.c_str());
      else ::unlink(it->Target.c_str());
    } else {
      ::unlink(it->Temp.c_str());
      if (!it->Backup.empty()) ::unlink(it->Backup.c_str());
    }
  }
  items_.clear();
  // Deepest first; a folder that is not empty (something else put a file
  // there meanwhile) stays.
  for (auto it = madeFolders_.rbegin(); it != madeFolders_.rend(); ++it) ::rmdir(it->c_str());
  madeFolders_.clear();
}

}  // namespace updater
