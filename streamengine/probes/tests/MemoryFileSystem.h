#pragma once
// Files held in memory for the probes' tests and fuzz target. Reads can be
// made to return fewer bytes than asked, as a pipe or a network share may.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/FileSystem.h"

namespace streamengine::test {

class TMemoryFileSystem : public rtl::IFileSystem {
public:
  void Add(const std::string& name, std::vector<uint8_t> bytes) { files_[name] = std::move(bytes); }
  // Each read returns at most this many bytes.
  void SetReadLimit(size_t bytes) { readLimit_ = std::max<size_t>(bytes, 1); }

  std::unique_ptr<rtl::IFile> Create(const std::string&, int& error) override {
    error = EROFS;
    return nullptr;
  }
  std::unique_ptr<rtl::IFile> OpenRead(const std::string& path, int& error) override {
    const auto it = files_.find(path);
    if (it == files_.end()) {
      error = ENOENT;
      return nullptr;
    }
    error = 0;
    return std::make_unique<TMemoryFile>(it->second, readLimit_);
  }

private:
  class TMemoryFile : public rtl::IFile {
  public:
    TMemoryFile(const std::vector<uint8_t>& bytes, size_t readLimit) : bytes_(bytes), readLimit_(readLimit) {}
    size_t Write(const void*, size_t) override { return 0; }
    size_t Read(void* data, size_t count) override {
      const size_t n = std::min({count, readLimit_, bytes_.size() - std::min(position_, bytes_.size())});
      if (n > 0) std::memcpy(data, bytes_.data() + position_, n);
      position_ += n;
      return n;
    }
    int64_t Seek(int64_t offset) override {
      if (offset < 0) return -1;
      position_ = size_t(offset);
      return offset;
    }
    int64_t Size() override { return int64_t(bytes_.size()); }
    bool SetSize(int64_t) override { return false; }
    int Error() const override { return 0; }

  private:
    const std::vector<uint8_t>& bytes_;
    size_t readLimit_;
    size_t position_ = 0;
  };

  std::map<std::string, std::vector<uint8_t>> files_;
  size_t readLimit_ = SIZE_MAX;
};

}  // namespace streamengine::test
