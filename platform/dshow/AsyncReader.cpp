// The pull model: async output pin over a byte source, and the file source filter.
#include "platform/dshow/AsyncReader.h"

#include <algorithm>
#include <cstring>

#include "platform/com/TaskMem.h"
#include "platform/dshow/BaseAllocator.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/StreamSubtype.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/CodePage.h"

namespace dshow {

// Serves byte ranges of a file to a downstream reader, either directly or through a queue of
// finished reads. Load opens the stream, settles its media type and gives both to the pin, which
// is not listed before that. Request does its read on the caller's thread and puts the result in
// done_, where WaitForNext picks it up; the synchronous calls bypass the queue. The pin's m_
// guards its stream, queue and flush flag, but is not held during a read, so a slow read does not
// block a flush.
bool TFileAsyncStream::Open(const std::string& path) {
  std::lock_guard lock(m_);
  return file_.Open(path, rtl::TFileStream::fmOpenRead);
}

int32_t TFileAsyncStream::ReadAt(int64_t position, int32_t length, uint8_t* buffer) {
  if (position < 0 || length <= 0) return 0;
  // Seek and Read share one file position, so the lock has to cover both or parallel readers would
  // get each other's bytes.
  std::lock_guard lock(m_);
  if (file_.Seek(position, rtl::TFileStream::soBeginning) != position) return 0;
  return int32_t(file_.Read(buffer, size_t(length)));
}

int64_t TFileAsyncStream::Size(int64_t* available) {
  std::lock_guard lock(m_);
  const int64_t size = file_.Size();
  if (available) *available = size;
  return size;
}

TBCAsyncOutputPin::TBCAsyncOutputPin(TBCBaseFilter* filter, std::recursive_mutex* lock, const char16_t* name)
    : TBCBasePin("Async output pin", filter, lock, name, PINDIR_OUTPUT) {}

HRESULT TBCAsyncOutputPin::NonDelegatingQueryInterface(const IID& iid, void** out) {
  if (iid == IID_IAsyncReader) return com::GetInterface(static_cast<IAsyncReader*>(this), out);
  return TBCBasePin::NonDelegatingQueryInterface(iid, out);
}

void TBCAsyncOutputPin::SetSource(std::shared_ptr<TAsyncStream> stream, const MediaType& mt) {
  std::lock_guard lock(m_);
  stream_ = std::move(stream);
  type_ = mt;
}

// Returns a shared copy, which keeps the stream alive for a read that runs after the lock is
// released.
std::shared_ptr<TAsyncStream> TBCAsyncOutputPin::Stream() {
  std::lock_guard lock(m_);
  return stream_;
}

HRESULT TBCAsyncOutputPin::CheckMediaType(const MediaType& mt) {
  std::lock_guard lock(m_);
  if (mt.majortype != type_.majortype) return com::S_FALSE;
  // A partial subtype on our side takes any.
  return type_.subtype == com::GUID_NULL || mt.subtype == type_.subtype ? com::S_OK : com::S_FALSE;
}

HRESULT TBCAsyncOutputPin::GetMediaType(int position, MediaType* mt) {
  if (position < 0) return com::E_INVALIDARG;
  if (position > 0) return com::VFW_S_NO_MORE_ITEMS;
  std::lock_guard lock(m_);
  if (!stream_) return com::E_UNEXPECTED;
  *mt = type_;
  return com::S_OK;
}

HRESULT TBCAsyncOutputPin::CheckConnect(IPin* pin) {
  const HRESULT hr = TBCBasePin::CheckConnect(pin);
  if (com::FAILED(hr)) return hr;
  return Stream() ? com::S_OK : com::E_UNEXPECTED;
}

HRESULT TBCAsyncOutputPin::RequestAllocator(IMemAllocator* preferred, ALLOCATOR_PROPERTIES* props,
                                            IMemAllocator** actual) {
  if (!props || !actual) return com::E_POINTER;
  *actual = nullptr;
  ALLOCATOR_PROPERTIES want = *props, got{};
  // An alignment of zero or less means no demand, and 1 expresses that.
  if (want.cbAlign <= 0) want.cbAlign = 1;
  if (preferred && com::SUCCEEDED(preferred->SetProperties(&want, &got))) {
    *actual = preferred;
    // The caller receives its own reference, just as it does when Detach gives up ours below.
    preferred->AddRef();
    return com::S_OK;
  }
  auto own = com::Make<TBCMemAllocator>();
  const HRESULT hr = own->SetProperties(&want, &got);
  if (com::FAILED(hr)) return hr;
  *actual = own.Detach();
  return com::S_OK;
}

// Turns the sample's times into a byte range. Times of 100 x UNITS and 612 x UNITS give position
// 100 and 512 bytes wanted. If only 200 bytes remain, the actual length becomes 200, the stop time
// becomes 300 x UNITS and the result is S_FALSE.
HRESULT TBCAsyncOutputPin::ReadInto(IMediaSample* sample) {
  auto stream = Stream();
  if (!stream) return com::E_UNEXPECTED;
  REFERENCE_TIME start = 0, stop = 0;
  if (com::FAILED(sample->GetTime(&start, &stop))) return com::VFW_E_SAMPLE_TIME_NOT_SET;
  const int64_t position = start / UNITS;
  const int64_t wanted = (stop - start) / UNITS;
  // The upper bound keeps the read inside the sample's buffer.
  if (position < 0 || wanted < 0 || wanted > sample->GetSize()) return com::E_INVALIDARG;
  uint8_t* buffer = nullptr;
  sample->GetPointer(&buffer);
  // An empty range skips the stream and succeeds with a data length of 0.
  const int32_t read = wanted ? stream->ReadAt(position, int32_t(wanted), buffer) : 0;
  sample->SetActualDataLength(read);
  if (read < wanted) {
    // The times say what was read.
    REFERENCE_TIME end = (position + read) * UNITS;
    sample->SetTime(&start, &end);
    return com::S_FALSE;
  }
  return com::S_OK;
}

HRESULT TBCAsyncOutputPin::Request(IMediaSample* sample, uintptr_t user) {
  if (!sample) return com::E_POINTER;
  {
    std::lock_guard lock(m_);
    // Tested before the read only: a read already under way when BeginFlush arrives is still
    // queued, and its sample comes back through WaitForNext.
    if (flushing_) return com::VFW_E_WRONG_STATE;
  }
  // Read at once; WaitForNext hands the completions out in order.
  const HRESULT hr = ReadInto(sample);
  if (com::FAILED(hr)) return hr;
  {
    std::lock_guard lock(m_);
    // Holds a reference to the sample while it waits. A short read's S_FALSE is kept here for
    // WaitForNext, while Request itself reports S_OK.
    done_.push_back({com::ComPtr<IMediaSample>(sample), user, hr});
  }
  cv_.notify_all();
  return com::S_OK;
}

HRESULT TBCAsyncOutputPin::WaitForNext(uint32_t msTimeout, IMediaSample** sample, uintptr_t* user) {
  if (!sample || !user) return com::E_POINTER;
  *sample = nullptr;
  *user = 0;
  std::unique_lock lock(m_);
  // A flush ends the wait too, so a blocked reader does not sit out its timeout.
  rtl::Clock().WaitFor(lock, cv_, msTimeout, [this] { return !done_.empty() || flushing_; });
  if (done_.empty()) return flushing_ ? com::VFW_E_WRONG_STATE : com::VFW_E_TIMEOUT;
  TDone d = std::move(done_.front());
  done_.pop_front();
  *sample = d.sample.Detach();
  *user = d.user;
  // While flushing, requests still come back so their samples can be released.
  return flushing_ ? com::VFW_E_WRONG_STATE : d.result;
}

HRESULT TBCAsyncOutputPin::SyncReadAligned(IMediaSample* sample) {
  if (!sample) return com::E_POINTER;
  return ReadInto(sample);
}

HRESULT TBCAsyncOutputPin::SyncRead(int64_t position, int32_t length, uint8_t* buffer) {
  if (!buffer) return com::E_POINTER;
  if (position < 0 || length < 0) return com::E_INVALIDARG;
  auto stream = Stream();
  if (!stream) return com::E_UNEXPECTED;
  // A length of 0 gives S_OK, since 0 bytes read equals 0 asked.
  return stream->ReadAt(position, length, buffer) == length ? com::S_OK : com::S_FALSE;
}

HRESULT TBCAsyncOutputPin::Length(int64_t* total, int64_t* available) {
  if (!total || !available) return com::E_POINTER;
  auto stream = Stream();
  if (!stream) return com::E_UNEXPECTED;
  *total = stream->Size(available);
  // A file stream reports the same number for both, so it gives S_OK.
  return *available < *total ? com::VFW_S_ESTIMATED : com::S_OK;
}

HRESULT TBCAsyncOutputPin::BeginFlush() {
  {
    std::lock_guard lock(m_);
    flushing_ = true;
  }
  // Wakes readers blocked in WaitForNext, which then see flushing_.
  cv_.notify_all();
  return com::S_OK;
}

HRESULT TBCAsyncOutputPin::EndFlush() {
  std::lock_guard lock(m_);
  // Requests are accepted again; completions still in done_ stay there for WaitForNext.
  flushing_ = false;
  return com::S_OK;
}

TAsyncFileSource::TAsyncFileSource() : TBCBaseFilter("File Source (Async.)", CLSID_AsyncReader), pin_(this, &lock_, u"Output") {}

HRESULT TAsyncFileSource::NonDelegatingQueryInterface(const IID& iid, void** out) {
  if (iid == IID_IFileSourceFilter) return com::GetInterface(static_cast<IFileSourceFilter*>(this), out);
  return TBCBaseFilter::NonDelegatingQueryInterface(iid, out);
}

int TAsyncFileSource::GetPinCount() {
  std::lock_guard lock(lock_);
  // A non-empty file_ is what marks the filter as loaded, so the pin appears only after Load
  // succeeds.
  return file_.empty() ? 0 : 1;
}

TBCBasePin* TAsyncFileSource::GetPin(int n) { return n == 0 && GetPinCount() == 1 ? &pin_ : nullptr; }

HRESULT TAsyncFileSource::Load(const char16_t* fileName, const AM_MEDIA_TYPE* mt) {
  if (!fileName) return com::E_POINTER;
  std::lock_guard lock(lock_);
  if (!file_.empty()) return com::E_UNEXPECTED;  // one file per filter
  auto stream = std::make_shared<TFileAsyncStream>();
  // Failing here leaves file_ empty, so Load may be called again with another name.
  if (!stream->Open(rtl::Utf16ToUtf8(fileName))) return com::VFW_E_NOT_FOUND;
  if (mt) {
    type_ = MediaType(*mt);
  } else {
    uint8_t head[kStreamSniffBytes] = {};
    const int32_t got = stream->ReadAt(0, int32_t(sizeof head), head);
    // Only the bytes really read are sniffed; an empty file gives an empty span.
    type_ = MediaType(MEDIATYPE_Stream, SniffStreamSubtype(std::span<const uint8_t>(head, size_t(got > 0 ? got : 0))));
  }
  file_ = fileName;
  pin_.SetSource(std::move(stream), type_);
  return com::S_OK;
}

HRESULT TAsyncFileSource::GetCurFile(char16_t** fileName, AM_MEDIA_TYPE* mt) {
  if (!fileName) return com::E_POINTER;
  std::lock_guard lock(lock_);
  *fileName = nullptr;
  if (file_.empty()) return com::E_FAIL;
  *fileName = static_cast<char16_t*>(com::CoTaskMemAlloc((file_.size() + 1) * sizeof(char16_t)));
  if (!*fileName) return com::E_OUTOFMEMORY;
  // The extra element copies the terminating zero.
  std::memcpy(*fileName, file_.c_str(), (file_.size() + 1) * sizeof(char16_t));
  if (mt) CopyMediaType(mt, &type_);
  return com::S_OK;
}

}  // namespace dshow
