#pragma once
// The splitter's pins. The input pin pulls the container through the
// upstream IAsyncReader. Each output pin carries one audio or video stream:
// the reading thread queues packets on it, and the pin's own thread
// delivers them, so a renderer that holds a sample (paused, or waiting for
// its time) stalls only its own stream until the queue is full. Output pins
// answer IMediaSeeking for the filter and an IPropertyBag with their "name".
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/com/PropertyBag.h"
#include "platform/dshow/BasePin.h"
#include "platform/dshow/OutputPin.h"
#include "platform/dshow/SeekingInterfaces.h"
#include "platform/media/FFmpegPtr.h"

namespace media {

class TFFmpegSplitter;

class TSplitterInputPin final : public dshow::TBCBasePin {
public:
  TSplitterInputPin(TFFmpegSplitter* filter, std::recursive_mutex* lock);

  dshow::HRESULT CheckMediaType(const dshow::MediaType& mt) override;
  dshow::HRESULT CheckConnect(dshow::IPin* pin) override;
  dshow::HRESULT CompleteConnect(dshow::IPin* receive) override;
  dshow::HRESULT BreakConnect() override;
  dshow::HRESULT BeginFlush() override { return com::S_OK; }
  dshow::HRESULT EndFlush() override { return com::S_OK; }

private:
  TFFmpegSplitter* const owner_;
};

// One packet on its way downstream, times relative to the segment start.
struct TSplitterPacket {
  TPacketPtr Packet;
  bool HasTime = false;
  dshow::REFERENCE_TIME Start = 0, Stop = 0;
  bool Discontinuity = false;
};

class TSplitterOutputPin final : public dshow::TBCBaseOutputPin {
public:
  TSplitterOutputPin(TFFmpegSplitter* filter, std::recursive_mutex* lock, const std::u16string& name, int stream,
                     dshow::MediaType type, int32_t bufferSize);
  ~TSplitterOutputPin() override;

  dshow::HRESULT NonDelegatingQueryInterface(const dshow::IID& iid, void** out) override;
  dshow::HRESULT CheckMediaType(const dshow::MediaType& mt) override;
  dshow::HRESULT GetMediaType(int position, dshow::MediaType* mt) override;
  dshow::HRESULT DecideBufferSize(dshow::IMemAllocator* allocator, dshow::ALLOCATOR_PROPERTIES* props) override;
  dshow::HRESULT Active() override;
  dshow::HRESULT Inactive() override;

  int Stream() const { return stream_; }

  // The reading thread's side. Queue waits while the queue is full; false
  // when the pin does not stream (or stops) and the packet was dropped.
  bool Queue(TSplitterPacket packet);
  void QueueNewSegment(dshow::REFERENCE_TIME start, dshow::REFERENCE_TIME stop, double rate);
  void QueueEndOfStream();
  // Wakes a Queue that waits (the reading thread is told to stop).
  void Abort();

  // Seeking: the delivery thread stops, the queue empties, and it starts over.
  void StopDelivery();
  void StartDelivery();

private:
  struct TItem {
    enum Kind { Packet, Segment, End } Kind = Packet;
    TSplitterPacket Data;
    dshow::REFERENCE_TIME SegStart = 0, SegStop = 0;
    double Rate = 1.0;
  };
  bool Push(TItem item);
  void DeliveryLoop();
  void DeliverPacket(const TSplitterPacket& p);

  TFFmpegSplitter* const owner_;
  const int stream_;
  const dshow::MediaType type_;
  const int32_t bufferSize_;
  com::ComPtr<com::TPropertyBag> bag_;

  std::mutex m_;
  std::condition_variable cv_;       // the delivery thread waits for items
  std::condition_variable spaceCv_;  // the reading thread waits for room
  bool deliveryWaits_ = false, readerWaits_ = false;  // who to wake; wake-ups cost more than the work
  std::deque<TItem> queue_;
  size_t queuedBytes_ = 0;
  bool streaming_ = false;   // the delivery thread runs
  bool aborting_ = false;    // a waiting Queue gives up
  std::atomic<bool> running_{false};  // the delivery thread goes on
  bool failed_ = false;      // downstream refused; drop until the next segment
  std::thread thread_;
};

}  // namespace media
