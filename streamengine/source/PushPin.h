#pragma once
// TBCPushPinMpeg: one output pin of the "DVB Source" ("Video", "Audio" or
// "Data"). Its thread pops the demultiplexer's buffers and delivers them as
// time-stamped samples that point into the pooled buffers (no copy);
// TBCAllocator hands those samples out and returns a buffer to the pool when
// its sample comes back.
#include <atomic>
#include <memory>
#include <vector>

#include "platform/dshow/BaseAllocator.h"
#include "platform/dshow/Source.h"
#include "streamengine/demux/TSDemuxer.h"

namespace streamengine {

class TBCPushSource;

// Samples without memory of their own. It keeps the demultiplexer (and so
// its pool) alive while any sample may still bring a buffer back.
class TBCAllocator final : public dshow::TBCBaseAllocator {
public:
  explicit TBCAllocator(std::shared_ptr<TTSDemuxer> demuxer) : demuxer_(std::move(demuxer)) {}

  HRESULT SetProperties(dshow::ALLOCATOR_PROPERTIES* request, dshow::ALLOCATOR_PROPERTIES* actual) override;
  HRESULT ReleaseBuffer(dshow::IMediaSample* sample) override;

protected:
  HRESULT Alloc() override;
  void Free() override {}

private:
  std::shared_ptr<TTSDemuxer> demuxer_;
};

class TBCPushPinMpeg final : public dshow::TBCSourceStream, public dshow::IAMPushSource {
public:
  TBCPushPinMpeg(TBCPushSource* filter, int32_t index);

  HRESULT QueryInterface(const com::IID& iid, void** out) override { return TBCBasePin::QueryInterface(iid, out); }
  uint32_t AddRef() override { return TBCBasePin::AddRef(); }
  uint32_t Release() override { return TBCBasePin::Release(); }
  HRESULT NonDelegatingQueryInterface(const com::IID& iid, void** out) override;

  // IAMPushSource
  HRESULT GetLatency(dshow::REFERENCE_TIME* latency) override;
  HRESULT GetPushSourceFlags(uint32_t* flags) override;
  HRESULT SetPushSourceFlags(uint32_t) override { return com::E_NOTIMPL; }
  HRESULT SetStreamOffset(dshow::REFERENCE_TIME) override { return com::E_NOTIMPL; }
  HRESULT GetStreamOffset(dshow::REFERENCE_TIME*) override { return com::E_NOTIMPL; }
  HRESULT GetMaxStreamOffset(dshow::REFERENCE_TIME*) override { return com::E_NOTIMPL; }
  HRESULT SetMaxStreamOffset(dshow::REFERENCE_TIME) override { return com::E_NOTIMPL; }

  // Media types.
  HRESULT GetMediaType(int position, dshow::MediaType* mt) override;
  HRESULT CheckMediaType(const dshow::MediaType& mt) override;
  HRESULT SetMediaType(const dshow::MediaType& mt) override;
  // IDVBSourceSet::SetMediaType: the pin's own type from now on, offered
  // with the group of related subtypes that holds it.
  HRESULT GiveMediaType(const dshow::AM_MEDIA_TYPE& mt);
  // Narrows the offered types to group when it holds the current subtype.
  bool NarrowTo(std::span<const dshow::GUID> group);

  // Allocation: always the pin's own allocator over the pool.
  HRESULT InitAllocator(dshow::IMemAllocator** allocator) override;
  HRESULT DecideAllocator(dshow::IMemInputPin* pin, dshow::IMemAllocator** allocator) override;
  HRESULT DecideBufferSize(dshow::IMemAllocator*, dshow::ALLOCATOR_PROPERTIES*) override { return com::S_OK; }

  HRESULT FillBuffer(dshow::IMediaSample*) override { return com::S_OK; }  // never reached
  HRESULT DoBufferProcessingLoop() override;

  // Rebuilds the downstream chain so it takes the pin's current type.
  HRESULT Reconnect();

  int32_t Index() const { return index_; }
  void SetSampleBufferSize(uint32_t size) { sampleBufferSize_ = size; }
  uint32_t SampleBufferSize() const { return sampleBufferSize_; }
  dshow::REFERENCE_TIME LastSampleStart() const { return lastSampleStart_; }
  bool Reconnected() const { return reconnected_; }
  // A stop: not reconnected any more, no sample time.
  void ResetAfterStop();
  std::vector<dshow::GUID> OfferedSubtypes();

private:
  // Delivers one popped buffer; false when delivery failed.
  bool DeliverBuffer(TPESBufferPtr buffer, dshow::IMediaSample* sample, uint8_t videoKind);

  TBCPushSource* const owner_;
  const int32_t index_;
  std::atomic<uint32_t> sampleBufferSize_;
  std::atomic<int64_t> lastSampleStart_;
  std::atomic<bool> reconnected_ = false;
  // Under the filter lock.
  std::vector<dshow::GUID> subtypes_;  // offered, in order
  bool typeGiven_ = false;
};

}  // namespace streamengine
