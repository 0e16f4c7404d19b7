/*
 * A DirectShow source filter that serves a network address through one output pin. Load creates a
 * TDataCollector for the address and chooses the pin by its size: a known size gets a pull pin,
 * which the downstream filter reads at positions of its choice, an unknown one a push pin, which
 * sends the data in order with time stamps. Both pins take bytes from the shared reader_ and leave
 * media types to the filter. The filter lock guards reader_, pin_ and the push position and time,
 * while the pull pin's queue has a lock of its own. Waits for data happen outside both locks.
 */
#include "playback/net/VodFilter.h"

#include <cmath>
#include <cstring>

#include "platform/com/TaskMem.h"
#include "platform/dshow/BaseAllocator.h"
#include "platform/dshow/GraphInterfaces.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/StreamSubtype.h"
#include "platform/rtl/CodePage.h"
#include "playback/net/UWebStreams.h"

namespace playback {

namespace {

// Null becomes an empty string, so optional texts from COM callers need no check.
std::string VodText(const char16_t* s) { return s ? rtl::Utf16ToUtf8(s) : std::string(); }

}  // namespace

// ---- push pin

TPushPin::TPushPin(TAsyncFileSource* filter) : TBCSourceStream("VOD push pin", filter, u"Output"), owner_(filter) {}

TPushPin::~TPushPin() = default;

com::HRESULT TPushPin::GetMediaType(int position, dshow::MediaType* mt) { return owner_->PinMediaType(position, mt); }

com::HRESULT TPushPin::CheckMediaType(const dshow::MediaType& mt) { return owner_->PinCheckMediaType(mt); }

com::HRESULT TPushPin::DecideBufferSize(dshow::IMemAllocator* allocator, dshow::ALLOCATOR_PROPERTIES* props) {
  if (!allocator || !props) return com::E_POINTER;
  // One buffer of kBufferSize bytes, no special alignment, no prefix.
  dshow::ALLOCATOR_PROPERTIES want{1, kBufferSize, 1, 0};
  dshow::ALLOCATOR_PROPERTIES got{};
  const com::HRESULT hr = allocator->SetProperties(&want, &got);
  if (com::FAILED(hr)) return hr;
  // The allocator may grant something other than was asked. More is fine, because FillBuffer goes
  // by the sample's own size; less is refused.
  return got.cbBuffer >= kBufferSize ? com::S_OK : com::E_FAIL;
}

// Takes reader and position together under the lock, reads without it, then takes it again to
// store the progress. The shared_ptr keeps the collector alive even if Load replaces it during the
// read.
com::HRESULT TPushPin::FillBuffer(dshow::IMediaSample* sample) {
  std::shared_ptr<TDataCollector> reader;
  int64_t position;
  {
    std::lock_guard l(*lock_);
    reader = owner_->reader_;
    position = owner_->pushPosition_;
  }
  if (!reader) return com::E_FAIL;
  uint8_t* buffer = nullptr;
  sample->GetPointer(&buffer);
  const int32_t size = sample->GetSize();
  // Read outside the filter lock, so a stop never waits for the server; a
  // pending stop or pause ends the wait.
  const int32_t n = reader->ReadAt(buffer, size, position, [this] {
    uint32_t cmd = 0;
    return CheckRequest(&cmd);
  });
  if (n <= 0) return com::S_FALSE;  // the reader closed or stopped: end of stream, position kept

  const TAudioInfo info = reader->GetAudioInfo();
  double bitRate = reader->HasAudioInfo() ? double(info.BitRate) * 1000.0 : 0.0;
  // Without a usable bit rate 128 kbit/s is assumed: a buffer of 16000 bytes then lasts 16000 * 8
  // / 128000 = 1 second, or 10000000 units of 100 ns.
  if (bitRate <= 0) bitRate = 128000.0;
  const dshow::REFERENCE_TIME duration = dshow::REFERENCE_TIME(std::llround(size * 8.0 / bitRate * 10000000.0));
  dshow::REFERENCE_TIME start, stop;
  {
    std::lock_guard l(*lock_);
    // Load has reset position and time for the new address; storing the values of the old read
    // would overwrite them.
    if (owner_->reader_ != reader) return com::S_FALSE;  // a new load meanwhile
    start = owner_->pushTime_;
    stop = start + duration;
    owner_->pushTime_ = stop;
    owner_->pushPosition_ = position + n;
  }
  sample->SetTime(&start, &stop);
  sample->SetActualDataLength(n);
  return com::S_OK;
}

// ---- pull pin

TPullPin::TPullPin(TAsyncFileSource* filter)
    : TBCBasePin("VOD pull pin", filter, &filter->FilterLock(), u"Output", dshow::PINDIR_OUTPUT), owner_(filter) {}

// IAsyncReader is what a downstream filter asks for to find out that it can pull; the push pin
// does not offer it.
com::HRESULT TPullPin::NonDelegatingQueryInterface(const com::IID& iid, void** out) {
  if (iid == dshow::IID_IAsyncReader) return com::GetInterface(static_cast<dshow::IAsyncReader*>(this), out);
  return TBCBasePin::NonDelegatingQueryInterface(iid, out);
}

com::HRESULT TPullPin::GetMediaType(int position, dshow::MediaType* mt) { return owner_->PinMediaType(position, mt); }

com::HRESULT TPullPin::CheckMediaType(const dshow::MediaType& mt) { return owner_->PinCheckMediaType(mt); }

// Settles on an allocator with alignment 1, trying the caller's first and then one of its own.
// Either way the caller receives a reference it must release.
com::HRESULT TPullPin::RequestAllocator(dshow::IMemAllocator* preferred, dshow::ALLOCATOR_PROPERTIES* props,
                                        dshow::IMemAllocator** actual) {
  if (!props || !actual) return com::E_POINTER;
  *actual = nullptr;
  props->cbAlign = 1;
  dshow::ALLOCATOR_PROPERTIES got{};
  if (preferred && com::SUCCEEDED(preferred->SetProperties(props, &got)) && got.cbAlign == 1) {
    // The preferred allocator still belongs to the caller, so the returned pointer needs its own
    // reference; Detach below hands over the one already held.
    preferred->AddRef();
    *actual = preferred;
    return com::S_OK;
  }
  auto own = com::Make<dshow::TBCMemAllocator>();
  const com::HRESULT hr = own->SetProperties(props, &got);
  if (com::SUCCEEDED(hr) && got.cbAlign == 1) {
    *actual = own.Detach();
    return com::S_OK;
  }
  return com::SUCCEEDED(hr) ? com::VFW_E_BADALIGN : hr;
}

bool TPullPin::Flushing() {
  std::lock_guard l(queueLock_);
  return flushing_;
}

// Turns a sample's times into a byte range. In IAsyncReader the times are byte offsets multiplied
// by UNITS, so both are divided by it.
com::HRESULT TPullPin::SampleRange(dshow::IMediaSample* sample, int64_t& position, int64_t& length) {
  dshow::REFERENCE_TIME start = 0, stop = 0;
  const com::HRESULT hr = sample->GetTime(&start, &stop);
  if (com::FAILED(hr)) return hr;
  position = start / dshow::UNITS;
  length = (stop - start) / dshow::UNITS;
  if (position < 0 || length < 0) return com::E_INVALIDARG;
  int64_t total = 0;
  if (auto reader = owner_->Reader()) total = reader->GetSize();
  bool cut = false;
  if (position + length > total) {
    // With 1000 bytes in total, a request for 200 at 900 is cut to 100; one that starts beyond the
    // end becomes empty.
    length = std::max<int64_t>(0, total - position);
    cut = true;
  }
  // Never more than the sample holds.
  if (length > sample->GetSize()) {
    length = sample->GetSize();
    cut = true;
  }
  if (cut) {
    // The shortened range is written back in the same scaled form, so the downstream filter sees
    // how much it will really get.
    stop = (position + length) * dshow::UNITS;
    sample->SetTime(&start, &stop);
  }
  return com::S_OK;
}

com::HRESULT TPullPin::ReadInto(dshow::IMediaSample* sample, int64_t position, int64_t length) {
  uint8_t* buffer = nullptr;
  sample->GetPointer(&buffer);
  length = std::min<int64_t>(length, sample->GetSize());
  const com::HRESULT hr = SyncRead(position, int32_t(length), buffer);
  if (hr == com::S_OK) sample->SetActualDataLength(int32_t(length));
  return hr;
}

// Only checks and queues the request. The read itself happens in WaitForNext, on the thread that
// calls it.
com::HRESULT TPullPin::Request(dshow::IMediaSample* sample, uintptr_t user) {
  if (!sample) return com::E_POINTER;
  if (Flushing()) return com::VFW_E_WRONG_STATE;
  TQueueEntry entry;
  const com::HRESULT hr = SampleRange(sample, entry.position, entry.length);
  if (com::FAILED(hr)) return hr;
  // The queue holds its own reference, so the sample lives until WaitForNext hands it back.
  entry.sample = com::ComPtr<dshow::IMediaSample>(sample);
  entry.user = user;
  {
    std::lock_guard l(queueLock_);
    queue_.push_back(std::move(entry));
  }
  queueChanged_.notify_all();
  return com::S_OK;
}

// Takes the oldest request and performs its read. The caller gets the sample back even when the
// read fails or a flush is on, so it must look at *sample as well as the result and release it.
com::HRESULT TPullPin::WaitForNext(uint32_t msTimeout, dshow::IMediaSample** sample, uintptr_t* user) {
  if (!sample || !user) return com::E_POINTER;
  *sample = nullptr;
  *user = 0;
  TQueueEntry entry;
  bool flushing;
  {
    std::unique_lock l(queueLock_);
    rtl::Clock().WaitFor(l, queueChanged_, msTimeout, [this] { return flushing_ || !queue_.empty(); });
    flushing = flushing_;
    // An empty queue means either a flush or a timeout. During a flush, queued samples are still
    // handed out one by one, unread, until this point is reached.
    if (queue_.empty()) return flushing ? com::VFW_E_WRONG_STATE : com::VFW_E_TIMEOUT;
    entry = std::move(queue_.front());
    queue_.pop_front();
  }
  com::HRESULT hr = com::VFW_E_WRONG_STATE;
  if (!flushing) {
    // Done after queueLock_ is released: a read can wait for the server, and Request and
    // BeginFlush must get through meanwhile.
    hr = ReadInto(entry.sample.Get(), entry.position, entry.length);
    // A flush that began during the read makes its data stale, even if the read succeeded.
    if (Flushing()) hr = com::VFW_E_WRONG_STATE;
  }
  *sample = entry.sample.Detach();
  *user = entry.user;
  return hr;
}

com::HRESULT TPullPin::SyncReadAligned(dshow::IMediaSample* sample) {
  if (!sample) return com::E_POINTER;
  int64_t position = 0, length = 0;
  const com::HRESULT hr = SampleRange(sample, position, length);
  if (com::FAILED(hr)) return hr;
  return ReadInto(sample, position, length);
}

// Blocks until the bytes are there, the reader gives up or a flush begins. S_FALSE means fewer
// bytes than asked, or no reader at all.
com::HRESULT TPullPin::SyncRead(int64_t position, int32_t length, uint8_t* buffer) {
  auto reader = owner_->Reader();
  if (!reader) return com::S_FALSE;
  if (Flushing()) return com::VFW_E_WRONG_STATE;
  if (length <= 0) return length == 0 ? com::S_OK : com::E_INVALIDARG;
  if (!buffer) return com::E_POINTER;
  // A flush ends a wait for bytes that have not come yet.
  const int32_t n = reader->ReadAt(buffer, length, position, [this] { return Flushing(); });
  return n < length ? com::S_FALSE : com::S_OK;
}

// Reports the full size as available even while data is still arriving; a read ahead of the
// download waits in ReadAt instead.
com::HRESULT TPullPin::Length(int64_t* total, int64_t* available) {
  if (!total || !available) return com::E_POINTER;
  std::lock_guard l(*lock_);
  if (!owner_->reader_) return com::E_FAIL;
  *total = *available = owner_->reader_->GetSize();
  return com::S_OK;
}

com::HRESULT TPullPin::BeginFlush() {
  {
    std::lock_guard l(queueLock_);
    // Set under queueLock_ before the notify, so a waiter cannot test the flag, miss the change
    // and then sleep on.
    flushing_ = true;
  }
  queueChanged_.notify_all();
  return com::S_OK;
}

com::HRESULT TPullPin::EndFlush() {
  std::lock_guard l(queueLock_);
  flushing_ = false;
  return com::S_OK;
}

// ---- filter

TAsyncFileSource::TAsyncFileSource() : TBCSource(kVodSourceName, CLSID_VodSource) {}

TAsyncFileSource::~TAsyncFileSource() {
  // The pin goes first: it reaches back into this filter, reader_ included, through owner_.
  pin_.reset();
  reader_.reset();
}

com::HRESULT TAsyncFileSource::NonDelegatingQueryInterface(const com::IID& iid, void** out) {
  if (iid == dshow::IID_IFileSourceFilter) return com::GetInterface(static_cast<dshow::IFileSourceFilter*>(this), out);
  if (iid == dshow::IID_ISpecifyPropertyPages)
    return com::GetInterface(static_cast<dshow::ISpecifyPropertyPages*>(this), out);
  // The three control ids share one interface pointer.
  if (iid == IID_IVodSourceControl || iid == IID_IVodSourceControl2 || iid == IID_IVodSourceControl3)
    return com::GetInterface(static_cast<IVodSourceControl*>(this), out);
  if (iid == dshow::IID_IAMMediaContent) return com::GetInterface(static_cast<dshow::IAMMediaContent*>(this), out);
  return TBCSource::NonDelegatingQueryInterface(iid, out);
}

int TAsyncFileSource::GetPinCount() {
  std::lock_guard l(lock_);
  // There is no pin until the first Load, so a graph sees none before an address is given.
  return pin_ ? 1 : 0;
}

dshow::TBCBasePin* TAsyncFileSource::GetPin(int n) {
  std::lock_guard l(lock_);
  return n == 0 ? pin_.get() : nullptr;
}

// Returns a shared_ptr copy, so callers can go on using the collector without the lock while Load
// puts another in its place.
std::shared_ptr<TDataCollector> TAsyncFileSource::Reader() {
  std::lock_guard l(lock_);
  return reader_;
}

int64_t TAsyncFileSource::PushPosition() {
  std::lock_guard l(lock_);
  return pushPosition_;
}

// Replaces the reader and, if needed, the pin, all under the filter lock. Even when the collector
// reports failure, reader and pin stay in place; the media type methods then refuse through
// Failed().
com::HRESULT TAsyncFileSource::Load(const char16_t* address, const dshow::AM_MEDIA_TYPE*) {
  if (!address) return com::E_POINTER;
  std::lock_guard l(lock_);
  pushPosition_ = 0;
  pushTime_ = 0;
  reader_.reset();
  com::HRESULT hr = com::E_FAIL;
  reader_ = std::make_shared<TDataCollector>(rtl::Utf16ToUtf8(address), hr);
  const bool known = reader_->GetSize() != 0;
  // A pin of the right kind is kept for the next address. On the first Load pin_ is null, both
  // casts give null, and a pin is created.
  const bool fits = known ? dynamic_cast<TPullPin*>(pin_.get()) != nullptr : dynamic_cast<TPushPin*>(pin_.get()) != nullptr;
  if (!fits) {
    pin_.reset();
    try {
      if (known)
        pin_ = std::make_unique<TPullPin>(this);
      else
        pin_ = std::make_unique<TPushPin>(this);
    } catch (...) {
      // pin_ was emptied before the attempt, so the filter is left without a pin rather than with
      // one of the wrong kind.
      return com::E_FAIL;
    }
  }
  // The set of pins may have changed, so the graph is told to look again.
  if (com::SUCCEEDED(hr)) NotifyEvent(dshow::EC_GRAPH_CHANGED, 0, 0);
  return hr;
}

com::HRESULT TAsyncFileSource::GetCurFile(char16_t** name, dshow::AM_MEDIA_TYPE*) {
  if (!name) return com::E_POINTER;
  *name = nullptr;
  auto reader = Reader();
  if (!reader) return com::E_FAIL;
  return AllocOleStr(reader->Address(), name);
}

// Serves both pins. Known audio gives exactly one type, at position 0; otherwise positions 0 to 2
// offer a byte stream as AVI, as WAVE and with no subtype.
com::HRESULT TAsyncFileSource::PinMediaType(int position, dshow::MediaType* mt) {
  if (!mt) return com::E_POINTER;
  auto reader = Reader();
  if (!reader || reader->Failed()) return com::E_FAIL;
  if (position < 0) return com::E_INVALIDARG;
  if (reader->HasAudioInfo()) {
    // A success code, not an error: callers must compare with S_OK to know that mt was filled.
    if (position > 0) return com::VFW_S_NO_MORE_ITEMS;
    BuildAudioMediaType(reader->GetAudioInfo(), *mt);
    return com::S_OK;
  }
  static const dshow::GUID kSubtypes[] = {dshow::MEDIASUBTYPE_Avi, dshow::MEDIASUBTYPE_WAVE, com::GUID_NULL};
  if (position > 2) return com::VFW_S_NO_MORE_ITEMS;
  *mt = dshow::MediaType(dshow::MEDIATYPE_Stream, kSubtypes[position]);
  return com::S_OK;
}

com::HRESULT TAsyncFileSource::PinCheckMediaType(const dshow::MediaType& mt) {
  auto reader = Reader();
  if (!reader || reader->Failed()) return com::E_FAIL;
  // Without audio information any subtype of a byte stream is accepted, leaving it to the
  // downstream filter to recognise the content.
  if (!reader->HasAudioInfo()) return mt.majortype == dshow::MEDIATYPE_Stream ? com::S_OK : com::S_FALSE;
  if (mt.majortype != dshow::MEDIATYPE_Audio) return com::S_FALSE;
  dshow::GUID want;
  switch (reader->GetAudioInfo().Format) {
    case afMpegAudio: want = dshow::MEDIASUBTYPE_MP3; break;
    case afPcmWave: want = dshow::MEDIASUBTYPE_PCM; break;
    case afAc3: want = dshow::MEDIASUBTYPE_DOLBY_AC3; break;
    // Every format not named above shares this one subtype.
    default: want = com::FourCCGUID(0x00FF); break;
  }
  return mt.subtype == want ? com::S_OK : com::S_FALSE;
}

com::HRESULT TAsyncFileSource::GetPages(dshow::CAUUID* pages) {
  if (!pages) return com::E_POINTER;
  // The array passes to the caller, who frees it with CoTaskMemFree.
  pages->pElems = static_cast<dshow::GUID*>(com::CoTaskMemAlloc(sizeof(dshow::GUID)));
  if (!pages->pElems) {
    pages->cElems = 0;
    return com::E_OUTOFMEMORY;
  }
  pages->cElems = 1;
  pages->pElems[0] = CLSID_VodSourcePropertyPage;
  return com::S_OK;
}

com::HRESULT TAsyncFileSource::GetStatistics(TVodStatistics* stats) {
  if (!stats) return com::E_POINTER;
  std::lock_guard l(lock_);
  if (!reader_) return com::E_FAIL;
  reader_->GetStatistics(*stats);
  return com::S_OK;
}

com::HRESULT TAsyncFileSource::StartRecording(const char16_t* fileName) {
  std::lock_guard l(lock_);
  if (!reader_) return com::E_FAIL;
  return reader_->StartRecording(VodText(fileName));
}

com::HRESULT TAsyncFileSource::StopRecording() {
  std::lock_guard l(lock_);
  if (!reader_) return com::E_FAIL;
  return reader_->StopRecording();
}

com::HRESULT TAsyncFileSource::GetLyrics(const char16_t* text1, const char16_t* text2, char16_t** lyrics) {
  if (!lyrics) return com::E_POINTER;
  // Blocks for the web request, so no lock is taken. It needs no loaded address either.
  return AllocOleStr(FetchLyrics(VodText(text1), VodText(text2)), lyrics);
}

com::HRESULT TAsyncFileSource::SetRecordNamePattern(const char16_t* pattern) {
  if (!pattern) return com::E_FAIL;
  std::lock_guard l(lock_);
  // A static call: the pattern belongs to no single collector and can be set before Load.
  TDataCollector::SetRecordNamePattern(rtl::Utf16ToUtf8(pattern));
  return com::S_OK;
}

com::HRESULT TAsyncFileSource::SetNotifyWindow(win::HWND hwnd) {
  std::lock_guard l(lock_);
  // The window is handed to the current collector, so this fails until an address has been loaded.
  if (!reader_) return com::E_FAIL;
  reader_->SetNotifyWindow(hwnd);
  return com::S_OK;
}

com::HRESULT TAsyncFileSource::GetNotifyWindow(win::HWND* hwnd) {
  if (!hwnd) return com::E_POINTER;
  std::lock_guard l(lock_);
  if (!reader_) return com::E_FAIL;
  *hwnd = reader_->NotifyWindow();
  return com::S_OK;
}

com::HRESULT TAsyncFileSource::GetRecordFileName(char16_t** name) {
  if (!name) return com::E_POINTER;
  *name = nullptr;
  auto reader = Reader();
  if (!reader) return com::E_FAIL;
  return AllocOleStr(reader->RecordFileName(), name);
}

com::HRESULT TAsyncFileSource::GetContentType(char16_t** type) {
  if (!type) return com::E_POINTER;
  *type = nullptr;
  std::lock_guard l(lock_);
  if (!reader_) return com::E_FAIL;
  return AllocOleStr(reader_->ContentType(), type);
}

com::HRESULT TAsyncFileSource::Tag(int kind, com::BSTR* value) {
  if (!value) return com::E_POINTER;
  *value = nullptr;
  auto reader = Reader();
  if (!reader) return com::E_FAIL;
  *value = com::SysAllocString(rtl::Utf8ToUtf16(reader->GetTag(kind)).c_str());
  return *value ? com::S_OK : com::E_OUTOFMEMORY;
}

// Registers the class and then the filter entry under the same CLSID, so that a graph which picks
// the entry can create the object. Both results are returned together.
TNetworkSourceRegistration RegisterNetworkSource() {
  TNetworkSourceRegistration r;
  r.classObject = com::RegisterComClass<TAsyncFileSource>(CLSID_VodSource);
  dshow::TRegFilter filter;
  filter.Clsid = CLSID_VodSource;
  filter.Name = kVodSourceName;
  filter.Merit = kVodSourceMerit;
  filter.Category = dshow::CLSID_LegacyAmFilterCategory;
  dshow::TRegFilterPin out;
  out.Direction = dshow::PINDIR_OUTPUT;
  // GUID_NULL stands for any subtype. The pin is announced here although a new filter has none
  // until Load.
  out.Types.push_back({dshow::MEDIATYPE_Stream, com::GUID_NULL});
  filter.Pins.push_back(out);
  r.filter = dshow::RegisterFilter(std::move(filter));
  return r;
}

}  // namespace playback
