/*
 * Moves compressed packets from the splitter's reading thread to one delivery thread per output
 * pin. The reader pushes packets, segments and end-of-stream marks into one queue, which keeps
 * them in order. The delivery thread takes the whole queue as a batch and sends it downstream
 * without holding the lock. The mutex guards the queue, its byte count and the wait flags. Active
 * starts the thread; Inactive and the destructor stop it. The input pin opens and closes the
 * container as it is connected and disconnected.
 */
#include "platform/media/SplitterPins.h"

#include <chrono>
#include <cstring>

#include "platform/dshow/AsyncInterfaces.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/media/FFmpegSplitter.h"
#include "platform/media/MediaLog.h"
#include "platform/rtl/CodePage.h"

namespace media {

namespace {

// Per output pin; together they bound the memory a file of any size takes.
constexpr size_t kQueuePackets = 200;
constexpr size_t kQueueBytes = 8 * 1024 * 1024;
constexpr int32_t kVideoBuffers = 4;
// The delivery thread is woken for this many packets, for a segment or end
// of stream, when the reader is about to wait, or after kBatchWait: waking
// it for every packet costs more than delivering it.
constexpr size_t kBatch = 32;
constexpr auto kBatchWait = std::chrono::milliseconds(10);
constexpr int32_t kAudioBuffers = 8;

}  // namespace

TSplitterInputPin::TSplitterInputPin(TFFmpegSplitter* filter, std::recursive_mutex* lock)
    : TBCBasePin("Splitter input", filter, lock, u"Input", dshow::PINDIR_INPUT), owner_(filter) {}

dshow::HRESULT TSplitterInputPin::CheckMediaType(const dshow::MediaType& mt) {
  // S_FALSE is a success code to FAILED(), so callers must compare with S_OK.
  return mt.majortype == dshow::MEDIATYPE_Stream ? com::S_OK : com::S_FALSE;
}

dshow::HRESULT TSplitterInputPin::CheckConnect(dshow::IPin* pin) {
  const dshow::HRESULT hr = TBCBasePin::CheckConnect(pin);
  if (com::FAILED(hr)) return hr;
  // Only a pull source will do.
  return com::QueryAs<dshow::IAsyncReader>(pin, dshow::IID_IAsyncReader) ? com::S_OK : com::E_NOINTERFACE;
}

dshow::HRESULT TSplitterInputPin::CompleteConnect(dshow::IPin* receive) {
  const dshow::HRESULT hr = TBCBasePin::CompleteConnect(receive);
  if (com::FAILED(hr)) return hr;
  // The container is opened as part of connecting, and a failure to open it becomes the result of
  // the connection.
  return owner_->OpenInput(receive);
}

dshow::HRESULT TSplitterInputPin::BreakConnect() {
  // The input is closed before the base class does its part of the disconnection.
  owner_->CloseInput();
  return TBCBasePin::BreakConnect();
}

TSplitterOutputPin::TSplitterOutputPin(TFFmpegSplitter* filter, std::recursive_mutex* lock, const std::u16string& name,
                                       int stream, dshow::MediaType type, int32_t bufferSize)
    : TBCBaseOutputPin("Splitter output", filter, lock, name.c_str()),
      owner_(filter),
      stream_(stream),
      type_(std::move(type)),
      bufferSize_(bufferSize),
      bag_(com::Make<com::TPropertyBag>()) {
  bag_->SetString("name", rtl::Utf16ToUtf8(name));
}

// The thread uses this object, and destroying a std::thread that is still joinable ends the
// program.
TSplitterOutputPin::~TSplitterOutputPin() { StopDelivery(); }

dshow::HRESULT TSplitterOutputPin::NonDelegatingQueryInterface(const dshow::IID& iid, void** out) {
  // The seeking interface is the filter's own, so a seek through any output pin acts on the whole
  // splitter. The property bag is a separate object with its own QueryInterface.
  if (iid == dshow::IID_IMediaSeeking) return com::GetInterface(static_cast<dshow::IMediaSeeking*>(owner_), out);
  if (iid == com::IID_IPropertyBag) return bag_->QueryInterface(iid, out);
  return TBCBaseOutputPin::NonDelegatingQueryInterface(iid, out);
}

dshow::HRESULT TSplitterOutputPin::CheckMediaType(const dshow::MediaType& mt) {
  return mt.majortype == type_.majortype && mt.subtype == type_.subtype && mt.formattype == type_.formattype
             ? com::S_OK
             : com::S_FALSE;
}

dshow::HRESULT TSplitterOutputPin::GetMediaType(int position, dshow::MediaType* mt) {
  if (position < 0) return com::E_INVALIDARG;
  // Just one type is offered, at position 0.
  if (position > 0) return com::VFW_S_NO_MORE_ITEMS;
  *mt = type_;
  return com::S_OK;
}

// Raises the downstream wishes where they are too small and never lowers them. A request for 1
// buffer on a video pin becomes 4, one for 10 stays 10, and an alignment of 0 becomes 1. The
// allocator may grant something else, so the size it reports is checked at the end.
dshow::HRESULT TSplitterOutputPin::DecideBufferSize(dshow::IMemAllocator* allocator,
                                                    dshow::ALLOCATOR_PROPERTIES* props) {
  dshow::ALLOCATOR_PROPERTIES want = *props, got{};
  const bool video = type_.majortype == dshow::MEDIATYPE_Video;
  want.cBuffers = std::max(want.cBuffers, video ? kVideoBuffers : kAudioBuffers);
  want.cbBuffer = std::max(want.cbBuffer, bufferSize_);
  if (want.cbAlign <= 0) want.cbAlign = 1;
  const dshow::HRESULT hr = allocator->SetProperties(&want, &got);
  if (com::FAILED(hr)) return hr;
  return got.cbBuffer >= bufferSize_ ? com::S_OK : com::E_FAIL;
}

dshow::HRESULT TSplitterOutputPin::Active() {
  const dshow::HRESULT hr = TBCBaseOutputPin::Active();
  if (com::FAILED(hr)) return hr;
  StartDelivery();
  return com::S_OK;
}

// The order matters. The flags go first, so that the thread doesn't begin another item. The base
// class then decommits the allocator, and only after that is the thread joined; joining earlier
// could wait forever on a delivery blocked for a buffer.
dshow::HRESULT TSplitterOutputPin::Inactive() {
  {
    std::lock_guard lock(m_);
    streaming_ = false;
    aborting_ = true;
    running_ = false;
  }
  cv_.notify_all();
  spaceCv_.notify_all();
  // Decommitting frees a delivery waiting for a buffer.
  const dshow::HRESULT hr = TBCBaseOutputPin::Inactive();
  StopDelivery();
  return hr;
}

void TSplitterOutputPin::StartDelivery() {
  // Ends a previous thread first, since assigning to a joinable std::thread ends the program. The
  // state below is reset before the new thread can see it.
  StopDelivery();
  std::lock_guard lock(m_);
  queue_.clear();
  queuedBytes_ = 0;
  streaming_ = true;
  aborting_ = false;
  failed_ = false;
  running_ = true;
  thread_ = std::thread([this] { DeliveryLoop(); });
}

// May be called again or with no thread running. The join waits for the item in hand, so a
// delivery blocked downstream must be released first. It must not be called on the delivery
// thread, which would then join itself. The mutex is free during the join because the loop needs
// it to leave.
void TSplitterOutputPin::StopDelivery() {
  {
    std::lock_guard lock(m_);
    streaming_ = false;
    aborting_ = true;
    running_ = false;
  }
  cv_.notify_all();
  spaceCv_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(m_);
  queue_.clear();
  queuedBytes_ = 0;
}

void TSplitterOutputPin::Abort() {
  {
    std::lock_guard lock(m_);
    // Stays set until StartDelivery, so later pushes are refused too.
    aborting_ = true;
  }
  spaceCv_.notify_all();
}

// Waits for room, then appends the item. An empty queue takes a packet of any size; otherwise one
// above 8 MiB would wait forever. With 8,000,000 bytes queued, a packet of 500,000 has to wait, as
// the sum passes 8,388,608. Segments and end marks count 0 bytes but take one of the 200 places.
bool TSplitterOutputPin::Push(TItem item) {
  std::unique_lock lock(m_);
  const size_t bytes = item.Data.Packet ? size_t(item.Data.Packet->size) : 0;
  const auto room = [&] {
    return !streaming_ || aborting_ || queue_.empty() ||
           (queue_.size() < kQueuePackets && queuedBytes_ + bytes <= kQueueBytes);
  };
  if (!room()) {
    if (deliveryWaits_) cv_.notify_one();
    readerWaits_ = true;
    spaceCv_.wait(lock, room);
    readerWaits_ = false;
  }
  // The wait also ends on a stop or abort, so the flags decide whether the item is still wanted.
  if (!streaming_ || aborting_) return false;
  queuedBytes_ += bytes;
  const bool control = item.Kind != TItem::Packet;
  queue_.push_back(std::move(item));
  if (deliveryWaits_ && (control || queue_.size() >= kBatch)) cv_.notify_one();
  return true;
}

bool TSplitterOutputPin::Queue(TSplitterPacket packet) {
  TItem item;
  item.Data = std::move(packet);
  return Push(std::move(item));
}

void TSplitterOutputPin::QueueNewSegment(dshow::REFERENCE_TIME start, dshow::REFERENCE_TIME stop, double rate) {
  TItem item;
  item.Kind = TItem::Segment;
  item.SegStart = start;
  item.SegStop = stop;
  item.Rate = rate;
  Push(std::move(item));
}

void TSplitterOutputPin::QueueEndOfStream() {
  TItem item;
  item.Kind = TItem::End;
  Push(std::move(item));
}

// Gathers up to 10 ms of items unless 32 are there sooner, then delivers them outside the lock so
// the reader can go on queueing.
void TSplitterOutputPin::DeliveryLoop() {
  std::deque<TItem> batch;
  for (;;) {
    {
      std::unique_lock lock(m_);
      if (streaming_ && queue_.size() < kBatch) {
        deliveryWaits_ = true;
        cv_.wait_for(lock, kBatchWait, [&] { return !streaming_ || queue_.size() >= kBatch; });
        deliveryWaits_ = false;
      }
      // Items still queued at a stop are not delivered.
      if (!streaming_) return;
      if (queue_.empty()) continue;
      // Everything queued at once: one hand-over per batch, not per packet.
      batch.swap(queue_);
      // The batch no longer counts against the limits, so 200 items can be in delivery while 200
      // more are queued.
      queuedBytes_ = 0;
      if (readerWaits_) spaceCv_.notify_one();
    }
    for (TItem& item : batch) {
      // running_ is atomic so that a stop is noticed between items without taking the lock.
      if (!running_) return;
      switch (item.Kind) {
        case TItem::Segment:
          failed_ = false;
          DeliverNewSegment(item.SegStart, item.SegStop, item.Rate);
          break;
        case TItem::End:
          // Sent even after a refusal; failed_ holds back packets only.
          DeliverEndOfStream();
          break;
        case TItem::Packet:
          if (!failed_) DeliverPacket(item.Data);
          break;
      }
    }
    batch.clear();
  }
}

// Copies one packet into a buffer from the pin's allocator, which blocks while all buffers are in
// use downstream.
void TSplitterOutputPin::DeliverPacket(const TSplitterPacket& p) {
  com::ComPtr<dshow::IMediaSample> sample;
  if (com::FAILED(GetDeliveryBuffer(sample.Put(), nullptr, nullptr, 0))) return;  // stopping
  if (p.Packet->size > sample->GetSize()) {
    MediaLog("Splitter: a packet larger than the pin's buffers was dropped");
    return;
  }
  uint8_t* data = nullptr;
  sample->GetPointer(&data);
  std::memcpy(data, p.Packet->data, size_t(p.Packet->size));
  sample->SetActualDataLength(p.Packet->size);
  // SetTime takes pointers to non-const values, so the times are copied out of the const packet.
  dshow::REFERENCE_TIME start = p.Start, stop = p.Stop;
  if (p.HasTime) sample->SetTime(&start, &stop);
  else sample->SetTime(nullptr, nullptr);
  sample->SetSyncPoint((p.Packet->flags & AV_PKT_FLAG_KEY) != 0);
  sample->SetDiscontinuity(p.Discontinuity);
  // Times count from the segment start, so a packet ending at or before 0 is needed only for
  // decoding. One from -400000 to 0 is preroll; one from -200000 to 200000 is not.
  sample->SetPreroll(p.HasTime && stop <= 0);
  const dshow::HRESULT hr = Deliver(sample.Get());
  if (hr != com::S_OK) {
    // A refusal stops this stream until the next segment (a seek); a
    // flushing renderer's S_FALSE stops it the same way.
    failed_ = true;
  }
}

}  // namespace media
