/*
 * Serves reads at a given position from a stdio file or a caller's memory block, each cut to the
 * size fixed at construction.
 */
#include "playback/media/UTagSource.h"

#include <cstring>
#include <sys/stat.h>

namespace playback::media {

TFileTagSource::TFileTagSource(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  file_ = std::fopen(path.c_str(), "rb");
  if (file_) size_ = uint64_t(st.st_size);
}

TFileTagSource::~TFileTagSource() {
  if (file_) std::fclose(file_);
}

size_t TFileTagSource::ReadAt(uint64_t pos, void* out, size_t n) {
  if (!file_ || pos >= size_) return 0;
  // Comparing n with size_ - pos avoids a sum that could wrap; size 100, pos 90, n 20 leaves 10.
  if (n > size_ - pos) n = size_t(size_ - pos);
  if (::fseeko(file_, off_t(pos), SEEK_SET) != 0) return 0;
  return std::fread(out, 1, n, file_);
}

size_t TMemoryTagSource::ReadAt(uint64_t pos, void* out, size_t n) {
  if (pos >= size_) return 0;
  if (n > size_ - pos) n = size_t(size_ - pos);
  std::memcpy(out, data_ + pos, n);
  return n;
}

}  // namespace playback::media
