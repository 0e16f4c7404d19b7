#pragma once
// The read buffer of the media-file probes: a window over the file that is
// refilled in loads, carrying the unread rest of a load into the next one.
// Only bytes that a read actually returned are ever handed out.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/rtl/FileSystem.h"

namespace streamengine {

class TProbeBuffer {
public:
  // file may be null (nothing to read).
  TProbeBuffer(rtl::IFile* file, size_t capacity);

  // Starts reading at a file position; what is held is dropped.
  bool Seek(int64_t position);
  // True when at least n bytes (n <= capacity) from the current position are
  // held, reading more as needed; false when the file ends first (what there
  // is stays held).
  bool Ensure(size_t n);
  std::span<const uint8_t> Held() const { return {data_.data() + begin_, end_ - begin_}; }
  // Drops n held bytes (at most what is held).
  void Advance(size_t n);
  // Moves n bytes on, reading through the file as needed; false at its end.
  bool Skip(int64_t n);
  // The file position of the first held byte.
  int64_t Position() const { return position_; }

private:
  rtl::IFile* file_;
  std::vector<uint8_t> data_;
  size_t begin_ = 0;
  size_t end_ = 0;
  int64_t position_ = 0;
};

}  // namespace streamengine
