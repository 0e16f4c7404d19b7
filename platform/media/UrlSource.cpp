/*
 * Serves the body of an http or https address as a stream that can be read at any position.
 * THttpAsyncStream keeps one open request and a window of the bytes last read from it; a read is
 * copied out of the window after the body has been read on, or requested anew, as far as needed.
 * Its mutex covers the request and window together. TUrlSource opens such a stream in Load,
 * settles the media type and hands both to its output pin, which stays hidden until then.
 */
#include "platform/media/UrlSource.h"

#include <algorithm>
#include <cstring>

#include "platform/com/TaskMem.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/StreamSubtype.h"
#include "platform/media/MediaLog.h"
#include "platform/rtl/CodePage.h"

namespace media {

namespace {

// Size of one network read, and also the slack above kWindow that Fill allows before it trims, so
// that the window is not shifted after every read.
constexpr uint32_t kReadChunk = 64 * 1024;

// The total of "Content-Range: bytes a-b/total"; -1 when absent or "*".
int64_t RangeTotal(inet::THttpRequest& r) {
  std::string value;
  if (!r.QueryHeader("Content-Range", value)) return -1;
  const size_t slash = value.rfind('/');
  if (slash == std::string::npos) return -1;
  // An unknown total, written as "*", makes stoll throw.
  try {
    return std::stoll(value.substr(slash + 1));
  } catch (...) {
    return -1;
  }
}

}  // namespace

bool THttpAsyncStream::Open(const std::string& url) {
  std::lock_guard lock(m_);
  url_ = url;
  if (!Request(0)) return false;
  // Decided once, by the first answer; later requests rely on it.
  ranges_ = request_->StatusCode() == 206;
  if (ranges_) size_ = RangeTotal(*request_);
  // Without a total, the length of this body serves, as the body starts at byte 0.
  if (size_ < 0) size_ = request_->ContentLength().value_or(-1);
  return true;
}

// Drops the old body and window before asking, so a failure leaves no request and an empty window
// at from. The caller must hold m_, which is not recursive.
bool THttpAsyncStream::Request(int64_t from) {
  if (request_) request_->Abort();
  request_.reset();
  ended_ = false;
  window_.clear();
  windowStart_ = from;
  ++requests_;
  uint32_t error = 0;
  // The first request asks for a range too: a 206 tells that the server has them.
  const std::string headers = ranges_ || from == 0 ? "Range: bytes=" + std::to_string(from) + "-\r\n" : std::string();
  request_ = session_.OpenUrl(url_, headers, inet::INTERNET_FLAG_RELOAD, &error);
  if (!request_) {
    MediaLog("URL source: cannot open " + url_ + " (" + std::to_string(error) + ")");
    return false;
  }
  const int status = request_->StatusCode();
  // A 200 carries the body from its first byte. Accepting it for a later position would file the
  // bytes under wrong offsets.
  if (status == 206 || (status == 200 && from == 0)) return true;
  MediaLog("URL source: " + url_ + " answers " + std::to_string(status));
  request_.reset();
  return false;
}

bool THttpAsyncStream::Fill(int64_t upTo) {
  // The window's end is the position of the next byte in the body, so reading on is the only way
  // to move it forward.
  while (windowStart_ + int64_t(window_.size()) < upTo) {
    if (!request_ || ended_) return false;
    const size_t have = window_.size();
    window_.resize(have + kReadChunk);
    uint32_t read = 0;
    const bool ok = request_->Read(window_.data() + have, kReadChunk, read);
    // Cuts the unfilled tail before any return, so the window holds only bytes that arrived.
    window_.resize(have + read);
    if (!ok) {
      MediaLog("URL source: reading " + url_ + " failed: " + request_->LastErrorText());
      ended_ = true;
      return false;
    }
    if (read == 0) {
      ended_ = true;
      return false;
    }
    if (window_.size() > kWindow + kReadChunk) {
      // Keep only the latest bytes.
      const size_t drop = window_.size() - kWindow;
      window_.erase(window_.begin(), window_.begin() + long(drop));
      windowStart_ += int64_t(drop);
    }
  }
  return true;
}

int32_t THttpAsyncStream::ReadAt(int64_t position, int32_t length, uint8_t* buffer) {
  if (position < 0 || length <= 0) return 0;
  std::lock_guard lock(m_);
  // With a known size the read is cut at the end: 500 bytes at 900 of 1000 become 100.
  if (size_ >= 0) {
    if (position >= size_) return 0;
    length = int32_t(std::min<int64_t>(length, size_ - position));
  }
  const int64_t end = windowStart_ + int64_t(window_.size());
  const bool behind = position < windowStart_;
  // Skipping a short gap by reading costs less than a new request. With the window ending at
  // 1000000, a read at 2000000 reads on, while one at 3000000 opens a range if the server has
  // them.
  const bool farAhead = position > end + kReadOnLimit;
  if (behind || (farAhead && ranges_)) {
    // A new range where one can be had, else the body from its start.
    if (!Request(ranges_ ? position : 0)) return -1;
  }
  // The result is not needed: what the window now holds decides, and a short read is a valid
  // answer.
  Fill(position + length);
  const int64_t avail = windowStart_ + int64_t(window_.size()) - position;
  if (avail <= 0) return ended_ && request_ ? 0 : -1;
  const int32_t n = int32_t(std::min<int64_t>(avail, length));
  std::memcpy(buffer, window_.data() + (position - windowStart_), size_t(n));
  return n;
}

int64_t THttpAsyncStream::Size(int64_t* available) {
  std::lock_guard lock(m_);
  // With an unknown size, only what has been read so far counts as available.
  if (available) *available = size_ >= 0 ? size_ : windowStart_ + int64_t(window_.size());
  return size_;
}

TUrlSource::TUrlSource() : TBCBaseFilter("File Source (URL)", CLSID_URLReader), pin_(this, &lock_, u"Output") {}

dshow::HRESULT TUrlSource::NonDelegatingQueryInterface(const dshow::IID& iid, void** out) {
  if (iid == dshow::IID_IFileSourceFilter) return com::GetInterface(static_cast<dshow::IFileSourceFilter*>(this), out);
  return TBCBaseFilter::NonDelegatingQueryInterface(iid, out);
}

// An empty url_ means that nothing is loaded; the pin exists from construction but is not shown
// before then.
int TUrlSource::GetPinCount() {
  std::lock_guard lock(lock_);
  return url_.empty() ? 0 : 1;
}

dshow::TBCBasePin* TUrlSource::GetPin(int n) { return n == 0 && GetPinCount() == 1 ? &pin_ : nullptr; }

// A filter loads once, and a second call gets E_UNEXPECTED. A failed attempt leaves url_ empty, so
// another may follow.
dshow::HRESULT TUrlSource::Load(const char16_t* fileName, const dshow::AM_MEDIA_TYPE* mt) {
  if (!fileName) return com::E_POINTER;
  std::lock_guard lock(lock_);
  if (!url_.empty()) return com::E_UNEXPECTED;
  const std::string url = rtl::Utf16ToUtf8(fileName);
  std::string scheme = url.substr(0, url.find("://"));
  std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  if (url.find("://") == std::string::npos || (scheme != "http" && scheme != "https")) return com::VFW_E_NOT_FOUND;
  auto stream = std::make_shared<THttpAsyncStream>();
  if (!stream->Open(url)) return com::VFW_E_NOT_FOUND;
  if (mt) {
    type_ = dshow::MediaType(*mt);
  } else {
    uint8_t head[dshow::kStreamSniffBytes] = {};
    // The bytes stay in the stream's window, so the pin can read the start again without a new
    // request.
    const int32_t got = stream->ReadAt(0, int32_t(sizeof head), head);
    type_ = dshow::MediaType(dshow::MEDIATYPE_Stream,
                             dshow::SniffStreamSubtype(std::span<const uint8_t>(head, size_t(std::max(got, 0)))));
  }
  url_ = fileName;
  pin_.SetSource(std::move(stream), type_);
  return com::S_OK;
}

// The caller frees the string with CoTaskMemFree. It is set to null first, so the failures after
// that leave no stray pointer.
dshow::HRESULT TUrlSource::GetCurFile(char16_t** fileName, dshow::AM_MEDIA_TYPE* mt) {
  if (!fileName) return com::E_POINTER;
  std::lock_guard lock(lock_);
  *fileName = nullptr;
  if (url_.empty()) return com::E_FAIL;
  *fileName = static_cast<char16_t*>(com::CoTaskMemAlloc((url_.size() + 1) * sizeof(char16_t)));
  if (!*fileName) return com::E_OUTOFMEMORY;
  std::memcpy(*fileName, url_.c_str(), (url_.size() + 1) * sizeof(char16_t));
  if (mt) dshow::CopyMediaType(mt, &type_);
  return com::S_OK;
}

}  // namespace media
