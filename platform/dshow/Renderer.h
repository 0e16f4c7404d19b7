#pragma once
// TBCBaseRenderer: a filter that presents each sample at its time on the
// reference clock. Receive holds the streaming thread until then: while
// paused the first sample is held (the filter is "ready" and leaves the
// intermediate state), when running it waits for the clock's advise of
// start + sample time, then DoRenderSample. Stop and flush release a
// waiting sample at once. End of stream gives EC_COMPLETE once running.
#include <condition_variable>
#include <memory>
#include <mutex>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/InputPin.h"
#include "platform/rtl/Sync.h"

namespace dshow {

class TBCBaseRenderer;

class TBCRendererInputPin final : public TBCBaseInputPin {
public:
  TBCRendererInputPin(TBCBaseRenderer* renderer, std::recursive_mutex* lock, const char16_t* name);

  HRESULT CheckMediaType(const MediaType& mt) override;
  HRESULT SetMediaType(const MediaType& mt) override;
  HRESULT CompleteConnect(IPin* receive) override;
  HRESULT BreakConnect() override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;

private:
  TBCBaseRenderer* const renderer_;
};

class TBCBaseRenderer : public TBCBaseFilter, public IAMFilterMiscFlags {
public:
  COM_DECLARE_UNKNOWN(IBaseFilter)
  HRESULT NonDelegatingQueryInterface(const IID& iid, void** out) override;

  HRESULT Stop() override;
  HRESULT Pause() override;
  HRESULT Run(REFERENCE_TIME start) override;
  // VFW_S_STATE_INTERMEDIATE while paused without a sample (after msTimeout).
  HRESULT GetState(uint32_t msTimeout, FILTER_STATE* state) override;
  uint32_t GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

  int GetPinCount() override { return 1; }
  TBCBasePin* GetPin(int n) override;
  TBCRendererInputPin* InputPin() { return pin_.get(); }

  // Hooks for the derived renderer.
  virtual HRESULT CheckMediaType(const MediaType& mt) = 0;
  virtual HRESULT SetMediaType(const MediaType& mt) { return com::S_OK; }
  virtual HRESULT CompleteConnect(IPin* receive) { return com::S_OK; }
  virtual HRESULT BreakConnect() { return com::S_OK; }
  // Presents the sample; runs on the streaming thread without the filter lock.
  virtual HRESULT DoRenderSample(IMediaSample* sample) = 0;
  virtual void OnReceiveFirstSample(IMediaSample* sample) {}
  // How long before its time a sample is presented (a sound device queues it).
  virtual REFERENCE_TIME RenderAhead() { return 0; }
  // At the start of end of stream and of a flush, without the render lock.
  virtual void OnEndOfStream() {}
  virtual void OnBeginFlush() {}

  // Called by the input pin.
  HRESULT Receive(IMediaSample* sample);
  virtual HRESULT EndOfStream();
  virtual HRESULT BeginFlush();
  HRESULT EndFlush();

protected:
  TBCBaseRenderer(std::string objectName, const CLSID& clsid, const char16_t* pinName = u"In");
  ~TBCBaseRenderer() override;

private:
  enum class TWait { Render, Abort, Paused };
  TWait WaitForRenderTime(std::unique_lock<std::mutex>& lock, IMediaSample* sample);
  void SendComplete();  // renderLock_ held

  std::unique_ptr<TBCRendererInputPin> pin_;
  std::mutex renderLock_;  // after the filter lock; never held while rendering
  std::condition_variable changed_;
  rtl::TEvent renderEvent_{false, false};
  uint64_t generation_ = 0;  // bumped by stop and flush: a waiting sample is dropped
  uint64_t pauses_ = 0;      // bumped by every pause: a scheduled sample waits again
  bool holding_ = false;     // a sample waits in Receive
  bool ready_ = false;       // paused with a sample or at end of stream
  bool endOfStream_ = false;
  bool completeSent_ = false;
  bool flushing_ = false;
};

// The video renderer of the base classes is the same scheduler.
using TBCBaseVideoRenderer = TBCBaseRenderer;

}  // namespace dshow
