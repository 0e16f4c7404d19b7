#include "platform/media/AvioInput.h"

#include <algorithm>
#include <cstring>

#include "platform/media/MediaLog.h"

namespace media {

namespace {

// As libavformat's own file reading: larger packets are read past the buffer.
constexpr int kAvioBufferSize = 32 * 1024;

// Play lists and references inside a container (HLS, concat, external
// data references) would make libavformat open further files or addresses
// the data names: refused.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char* url, int, AVDictionary**) {
  MediaLog(std::string("Splitter: the data names another resource, not opened: ") + (url ? url : ""));
  return AVERROR(EPERM);
}

}  // namespace

int32_t TAsyncReaderSource::ReadAt(int64_t position, int32_t length, uint8_t* buffer) {
  const int64_t size = Size();
  if (size >= 0) {
    if (position >= size) return 0;
    length = int32_t(std::min<int64_t>(length, size - position));
  }
  if (length <= 0) return 0;
  const com::HRESULT hr = reader_->SyncRead(position, length, buffer);
  if (com::FAILED(hr)) return -1;
  // Short although the length said otherwise: the file shrank under us.
  return hr == com::S_OK ? length : -1;
}

int64_t TAsyncReaderSource::Size() {
  if (complete_ >= 0) return complete_;
  int64_t total = 0, available = 0;
  const com::HRESULT hr = reader_->Length(&total, &available);
  if (com::FAILED(hr)) return -1;
  // A source that has all its bytes keeps its size.
  if (hr == com::S_OK && available >= total) complete_ = total;
  return total;
}

int32_t TMemorySource::ReadAt(int64_t position, int32_t length, uint8_t* buffer) {
  if (position < 0 || length <= 0 || uint64_t(position) >= bytes_.size()) return 0;
  const size_t n = std::min(size_t(length), bytes_.size() - size_t(position));
  std::memcpy(buffer, bytes_.data() + position, n);
  return int32_t(n);
}

int TAvioInput::Read(void* opaque, uint8_t* buffer, int size) {
  auto* self = static_cast<TAvioInput*>(opaque);
  const int32_t n = self->source_->ReadAt(self->position_, size, buffer);
  if (n < 0) {
    ++self->readErrors_;
    return AVERROR(EIO);
  }
  if (n == 0) return AVERROR_EOF;
  self->position_ += n;
  return n;
}

int64_t TAvioInput::Seek(void* opaque, int64_t offset, int whence) {
  auto* self = static_cast<TAvioInput*>(opaque);
  const int64_t size = self->source_->Size();
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
      return size >= 0 ? size : AVERROR(ENOSYS);
    case SEEK_SET:
      break;
    case SEEK_CUR:
      offset += self->position_;
      break;
    case SEEK_END:
      if (size < 0) return AVERROR(ENOSYS);
      offset += size;
      break;
    default:
      return AVERROR(EINVAL);
  }
  if (offset < 0) return AVERROR(EINVAL);
  self->position_ = offset;
  return offset;
}

bool TAvioInput::Open(std::shared_ptr<TByteSource> source) {
  Close();
  RouteFFmpegLog();
  source_ = std::move(source);
  position_ = 0;
  auto* buffer = static_cast<uint8_t*>(av_malloc(kAvioBufferSize));
  if (!buffer) return false;
  io_ = avio_alloc_context(buffer, kAvioBufferSize, 0, this, &TAvioInput::Read, nullptr, &TAvioInput::Seek);
  if (!io_) {
    av_free(buffer);
    return false;
  }
  format_ = avformat_alloc_context();
  if (!format_) {
    Close();
    return false;
  }
  format_->pb = io_;
  format_->flags |= AVFMT_FLAG_CUSTOM_IO;
  format_->io_open = RefuseNestedOpen;
  // Lists that open their entries as inputs of their own (concat) inherit
  // this: no protocol at all, so no file or address is reached that way.
  format_->protocol_whitelist = av_strdup("none");
  char text[128];
  int ret = avformat_open_input(&format_, nullptr, nullptr, nullptr);  // frees format_ on failure
  if (ret < 0) {
    MediaLog(std::string("Splitter: no container recognised: ") + std::string(FFmpegError(ret, text)));
    Close();
    return false;
  }
  ret = avformat_find_stream_info(format_, nullptr);
  if (ret < 0) {
    MediaLog(std::string("Splitter: no stream information: ") + std::string(FFmpegError(ret, text)));
    Close();
    return false;
  }
  return true;
}

void TAvioInput::Close() {
  if (format_) avformat_close_input(&format_);
  format_ = nullptr;
  if (io_) {
    av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
  io_ = nullptr;
  source_.reset();
}

}  // namespace media
