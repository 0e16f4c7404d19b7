#pragma once
// Replacing files without ever leaving a mix of old and new: the update tool's
// installs and its update.db. New contents go to temporary files beside their
// targets (named "<target>.tmp" and 8 hex digits, the names the start-up
// clean-up of stale temporary files knows) and are renamed over the targets
// only when all of them are written.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/FileSystem.h"

namespace updater {

// Writes bytes to a temporary file beside path, syncs it and renames it over
// path. On failure path is as it was, no temporary file is left and error
// says what failed (file and reason).
bool ReplaceFileContents(rtl::IFileSystem& fs, const std::string& path, std::string_view bytes, std::string& error);

// Several files replaced as one. Add* write the new contents to temporary
// files (and make missing folders); Commit renames them over their targets,
// keeping each old file under a temporary name until every new one is in
// place. When anything fails, and when a swap is dropped without a Commit,
// what was written is removed, the folders made are removed, and every old
// file is back as it was.
class TFileSwap {
public:
  explicit TFileSwap(rtl::IFileSystem& fs) : fs_(fs) {}
  ~TFileSwap() { Rollback(); }
  TFileSwap(const TFileSwap&) = delete;
  TFileSwap& operator=(const TFileSwap&) = delete;

  // Makes folder and its missing parents.
  bool AddFolder(const std::string& folder, std::string& error);
  bool Add(const std::string& target, std::string_view bytes, std::string& error);
  // The new content is the file source (streamed, never held whole).
  bool AddFromFile(const std::string& target, const std::string& source, std::string& error);
  bool Commit(std::string& error);
  void Rollback();

private:
  struct TItem {
    std::string Target;
    std::string Temp;
    std::string Backup;  // the old file while the swap runs; empty when there was none
    bool Placed = false;
  };
  // A fresh temporary file beside target, open for writing.
  std::unique_ptr<rtl::IFile> CreateTemp(const std::string& target, std::string& temp, std::string& error);
  bool Finish(const std::string& target, const std::string& temp, std::string& error);

  rtl::IFileSystem& fs_;
  std::vector<TItem> items_;
  std::vector<std::string> madeFolders_;  // in the order made
  bool done_ = false;
};

}  // namespace updater
