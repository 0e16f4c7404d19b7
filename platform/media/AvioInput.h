#pragma once
// TAvioInput: libavformat reading a container through our own byte source
// (a custom AVIOContext) instead of a file name: the splitter's upstream
// IAsyncReader, or bytes in memory. Positions are absolute byte offsets, so
// libavformat seeks by asking for other positions.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/com/ComPtr.h"
#include "platform/dshow/AsyncInterfaces.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace media {

class TByteSource {
public:
  virtual ~TByteSource() = default;
  // Reads up to length bytes at position: the count read, 0 at the end, < 0 on an error.
  virtual int32_t ReadAt(int64_t position, int32_t length, uint8_t* buffer) = 0;
  // The total size, -1 when unknown.
  virtual int64_t Size() = 0;
};

// Over an upstream pin's IAsyncReader.
class TAsyncReaderSource final : public TByteSource {
public:
  explicit TAsyncReaderSource(dshow::IAsyncReader* reader) : reader_(reader) {}
  int32_t ReadAt(int64_t position, int32_t length, uint8_t* buffer) override;
  int64_t Size() override;

private:
  com::ComPtr<dshow::IAsyncReader> reader_;
  int64_t complete_ = -1;  // the size once the source has all of it
};

// Over bytes the caller keeps alive.
class TMemorySource final : public TByteSource {
public:
  explicit TMemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  int32_t ReadAt(int64_t position, int32_t length, uint8_t* buffer) override;
  int64_t Size() override { return int64_t(bytes_.size()); }

private:
  std::span<const uint8_t> bytes_;
};

class TAvioInput {
public:
  TAvioInput() = default;
  TAvioInput(const TAvioInput&) = delete;
  TAvioInput& operator=(const TAvioInput&) = delete;
  ~TAvioInput() { Close(); }

  // Opens the container and reads its stream information; false (logged)
  // when libavformat cannot make it out.
  bool Open(std::shared_ptr<TByteSource> source);
  void Close();
  AVFormatContext* Format() const { return format_; }
  // Reads errors of the source so far (the container's own errors aside).
  uint64_t ReadErrors() const { return readErrors_; }

private:
  static int Read(void* opaque, uint8_t* buffer, int size);
  static int64_t Seek(void* opaque, int64_t offset, int whence);

  std::shared_ptr<TByteSource> source_;
  int64_t position_ = 0;
  uint64_t readErrors_ = 0;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
};

}  // namespace media
