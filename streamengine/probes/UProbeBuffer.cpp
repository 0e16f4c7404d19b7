/*
 * Keeps a window of file bytes between begin_ and end_ of a fixed array, with position_ as the
 * file offset of begin_. Ensure does the reading: it moves the unread rest to the front and fills
 * up the array, so a span from Held is good only until the next Ensure or Skip.
 */
#include "streamengine/probes/UProbeBuffer.h"

#include <algorithm>
#include <cstring>

namespace streamengine {

TProbeBuffer::TProbeBuffer(rtl::IFile* file, size_t capacity) : file_(file), data_(capacity) {}

bool TProbeBuffer::Seek(int64_t position) {
  begin_ = end_ = 0;
  position_ = position;
  return file_ != nullptr && file_->Seek(position) == position;
}

bool TProbeBuffer::Ensure(size_t n) {
  if (end_ - begin_ >= n) return true;
  if (file_ == nullptr || n > data_.size()) return false;
  // With 100 bytes left at the end of 8192, asking for 188 moves the 100 to the front and makes
  // room for 8092 more.
  if (begin_ > 0) {
    std::memmove(data_.data(), data_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  // A read may return less than asked before the end; only a read of nothing ends the file.
  while (end_ < data_.size()) {
    const size_t got = file_->Read(data_.data() + end_, data_.size() - end_);
    if (got == 0) break;
    end_ += std::min(got, data_.size() - end_);
  }
  return end_ >= n;
}

void TProbeBuffer::Advance(size_t n) {
  n = std::min(n, end_ - begin_);
  begin_ += n;
  position_ += int64_t(n);
}

bool TProbeBuffer::Skip(int64_t n) {
  while (n > 0) {
    if (!Ensure(1)) return false;
    const size_t step = size_t(std::min<int64_t>(n, int64_t(end_ - begin_)));
    Advance(step);
    n -= int64_t(step);
  }
  return true;
}

}  // namespace streamengine
