#pragma once
// A fresh temporary folder per test, removed afterwards.
#include <filesystem>
#include <string>
#include <vector>
#include <cstdint>

namespace testing_support {

class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  // Path of a name inside the folder, as a string with no trailing slash.
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  void write(const std::string& name, const std::string& content) const;
  void write(const std::string& name, const std::vector<uint8_t>& content) const;
  std::string read(const std::string& name) const;
  std::vector<uint8_t> readBytes(const std::string& name) const;

private:
  std::filesystem::path path_;
};

}  // namespace testing_support
