#pragma once
// TBCSource and TBCSourceStream: a push source. Each output pin has its own
// worker thread, started when the filter pauses and ended when it stops;
// between the two it loops: get a free sample, FillBuffer, Deliver, until a
// stop, the end of the data (FillBuffer S_FALSE) or a failed delivery.
#include <vector>

#include "platform/dshow/AMThread.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/OutputPin.h"

namespace dshow {

class TBCSourceStream;

class TBCSource : public TBCBaseFilter {
public:
  int GetPinCount() override;
  TBCBasePin* GetPin(int n) override;

  // Pins register themselves at construction and leave at destruction.
  void AddPin(TBCSourceStream* pin);
  void RemovePin(TBCSourceStream* pin);
  // The stream lock of the filter (the filter lock).
  std::recursive_mutex* StateLock() { return &lock_; }

protected:
  TBCSource(std::string objectName, const CLSID& clsid) : TBCBaseFilter(std::move(objectName), clsid) {}

private:
  std::vector<TBCSourceStream*> pins_;
};

class TBCSourceStream : public TBCBaseOutputPin, public TBCAMThread {
public:
  enum Command : uint32_t { CMD_INIT, CMD_PAUSE, CMD_RUN, CMD_STOP, CMD_EXIT };

  TBCSourceStream(std::string objectName, TBCSource* filter, const char16_t* name);
  ~TBCSourceStream() override;

  HRESULT Active() override;
  HRESULT Inactive() override;

  // One media type: position 0 is GetMediaType(MediaType*).
  HRESULT GetMediaType(int position, MediaType* mt) override;
  virtual HRESULT GetMediaType(MediaType* mt);
  // Accepts exactly the type GetMediaType gives.
  HRESULT CheckMediaType(const MediaType& mt) override;

  // Fills a sample: S_OK to deliver it, S_FALSE at the end of the data. Runs
  // on the pin's thread; it must not wait for the filter lock, which a stop
  // holds while it waits for this thread to end.
  virtual HRESULT FillBuffer(IMediaSample* sample) = 0;
  virtual HRESULT OnThreadCreate() { return com::S_OK; }
  virtual HRESULT OnThreadDestroy() { return com::S_OK; }
  virtual HRESULT OnThreadStartPlay() { return com::S_OK; }
  // The streaming loop; returns at a stop command (S_FALSE) or when streaming ends.
  virtual HRESULT DoBufferProcessingLoop();

protected:
  uint32_t ThreadProc() override;
  // Sleeps between retries, on the platform clock.
  static void RetrySleep();

  TBCSource* const source_;

private:
  void EndThread();
};

}  // namespace dshow
