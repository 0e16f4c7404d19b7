#pragma once
// A file system over real files whose disk can fill up, refuse writes or
// stall, for tests of the units that stream to disk:
//
//   FaultyFileSystem fs;
//   fs.SetCapacity(10 * 188 + 100);   // the disk is full after that
//   fs.Stall();  ...  fs.Release();    // a slow disk
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rtl/FileSystem.h"

namespace testing_support {

class FaultyFileSystem : public rtl::IFileSystem {
public:
  std::unique_ptr<rtl::IFile> Create(const std::string& path, int& error) override;
  std::unique_ptr<rtl::IFile> OpenRead(const std::string& path, int& error) override;
  // With a capacity set: what is left of it; otherwise the real disk's.
  int64_t FreeSpace(const std::string& folder) override;

  // Files whose names end with suffix cannot be created afterwards.
  void FailCreate(const std::string& suffix, int error = EACCES);
  // All files created here together hold at most bytes; a write past that is
  // cut short with ENOSPC. Negative: no limit.
  void SetCapacity(int64_t bytes);
  // The next n writes take nothing and fail with error.
  void FailWrites(int n, int error = EIO);
  // While stalled, every write waits until Release.
  void Stall();
  void Release();
  int StalledWrites();   // writes waiting now
  int64_t Used();        // bytes in the files created here
  std::vector<std::string> Created();  // names of the files created, in order

private:
  friend class FaultyFile;
  // How much of count a write may put on the disk; waits while stalled.
  size_t Admit(size_t count, int& error);
  void Account(int64_t delta);

  std::mutex m_;
  std::condition_variable released_;
  std::vector<std::pair<std::string, int>> failCreate_;
  std::vector<std::string> created_;
  int64_t capacity_ = -1;
  int64_t used_ = 0;
  int failWrites_ = 0;
  int failError_ = EIO;
  bool stalled_ = false;
  int waiting_ = 0;
};

}  // namespace testing_support
