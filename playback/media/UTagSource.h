#pragma once
// Random access to the bytes a tag or header reader looks at: a file, or
// memory (fuzz targets, tests). Reads past the end return fewer bytes.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace playback::media {

class TTagSource {
public:
  virtual ~TTagSource() = default;
  virtual uint64_t Size() const = 0;
  // Bytes read at pos, at most n.
  virtual size_t ReadAt(uint64_t pos, void* out, size_t n) = 0;
  // Exactly n bytes at pos into out; false (out untouched beyond what was read) otherwise.
  bool ReadExact(uint64_t pos, void* out, size_t n) { return pos <= Size() && n <= Size() - pos && ReadAt(pos, out, n) == n; }
};

class TFileTagSource final : public TTagSource {
public:
  explicit TFileTagSource(const std::string& path);
  ~TFileTagSource() override;
  TFileTagSource(const TFileTagSource&) = delete;
  TFileTagSource& operator=(const TFileTagSource&) = delete;
  bool IsOpen() const { return file_ != nullptr; }
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t pos, void* out, size_t n) override;

private:
  std::FILE* file_ = nullptr;
  uint64_t size_ = 0;
};

class TMemoryTagSource final : public TTagSource {
public:
  TMemoryTagSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t pos, void* out, size_t n) override;

private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace playback::media
