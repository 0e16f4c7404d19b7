#pragma once
// TDecoderFilter: the frame of every decoder filter. One input pin takes the
// compressed samples, one output pin delivers what the FFmpeg decoder makes
// of them. The filter carries the stream through its life: a discontinuity
// forgets a half-gathered frame, a flush forgets everything, end of stream
// drains the decoder first, a stop starts over. Derived filters say which
// types they take and give, which codec a type means, and turn each decoded
// frame into an output sample (DeliverFrame).
#include <functional>
#include <memory>
#include <mutex>

#include <span>

#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/FilterMapper.h"
#include "platform/dshow/InputPin.h"
#include "platform/dshow/OutputPin.h"
#include "platform/media/FFmpegDecoder.h"

namespace media {

using dshow::CLSID;
using dshow::GUID;
using dshow::HRESULT;
using dshow::IMediaSample;
using dshow::MediaType;
using dshow::REFERENCE_TIME;

class TDecoderFilter;

// The mapper entry of a decoder: one input pin taking the given subtypes of
// a major type, one output pin giving the given subtypes.
dshow::TRegFilter DecoderRegistration(const CLSID& clsid, const char* name, const GUID& major,
                                      std::span<const GUID> inputs, std::span<const GUID> outputs,
                                      uint32_t merit = dshow::MERIT_NORMAL);
bool IsOneOf(const GUID& guid, std::span<const GUID> list);

class TDecoderInputPin final : public dshow::TBCBaseInputPin {
public:
  TDecoderInputPin(TDecoderFilter* filter, std::recursive_mutex* lock);

  HRESULT CheckMediaType(const MediaType& mt) override;
  HRESULT SetMediaType(const MediaType& mt) override;
  HRESULT Receive(IMediaSample* sample) override;
  HRESULT EndOfStream() override;
  HRESULT BeginFlush() override;
  HRESULT EndFlush() override;
  HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

private:
  TDecoderFilter* const owner_;
};

class TDecoderOutputPin final : public dshow::TBCBaseOutputPin {
public:
  TDecoderOutputPin(TDecoderFilter* filter, std::recursive_mutex* lock);

  HRESULT CheckMediaType(const MediaType& mt) override;
  HRESULT SetMediaType(const MediaType& mt) override;
  HRESULT GetMediaType(int position, MediaType* mt) override;
  HRESULT DecideBufferSize(dshow::IMemAllocator* allocator, dshow::ALLOCATOR_PROPERTIES* props) override;

private:
  TDecoderFilter* const owner_;
};

class TDecoderFilter : public dshow::TBCBaseFilter {
public:
  int GetPinCount() override { return 2; }
  dshow::TBCBasePin* GetPin(int n) override;
  HRESULT Stop() override;

  TDecoderInputPin* Input() { return input_.get(); }
  TDecoderOutputPin* Output() { return output_.get(); }

protected:
  TDecoderFilter(std::string objectName, const CLSID& clsid);
  ~TDecoderFilter() override;

  // Negotiation, under the filter lock.
  virtual HRESULT CheckInputType(const MediaType& mt) = 0;
  // The codec a (checked) input type means; false when it cannot be decoded.
  virtual bool CodecFor(const MediaType& mt, TCodecSetup& setup) = 0;
  // The input connected (or changed) with this type.
  virtual void SetInputType(const MediaType& mt) = 0;
  virtual HRESULT GetOutputType(int position, MediaType* mt) = 0;
  virtual HRESULT CheckOutputType(const MediaType& mt) = 0;
  virtual void SetOutputType(const MediaType& mt) = 0;
  virtual dshow::ALLOCATOR_PROPERTIES OutputBuffers() = 0;

  // Streaming: each decoded frame, with the stream lock held.
  virtual void DeliverFrame(AVFrame& frame) = 0;
  // Times start over: after a stop, a flush or a gap in the input.
  virtual void ResetTimes() = 0;

  // For DeliverFrame: one output sample of up to size bytes, filled by fill
  // (which returns the bytes written, 0 to drop the frame). A new type goes
  // with the sample and becomes the output pin's type.
  struct TOutput {
    size_t Size = 0;
    std::function<size_t(uint8_t* buffer, size_t capacity)> Fill;
    bool HasTime = false;
    REFERENCE_TIME Start = 0, Stop = 0;
    const MediaType* NewType = nullptr;
  };
  // True when the sample went downstream.
  bool Deliver(const TOutput& out);
  const TFFmpegDecoder& Decoder() const { return decoder_; }
  // Whether the renderer takes a type while connected.
  bool DownstreamAccepts(const MediaType& mt);

private:
  friend class TDecoderInputPin;
  friend class TDecoderOutputPin;
  HRESULT Receive(IMediaSample* sample);
  HRESULT EndOfStream();
  HRESULT EndFlush();
  HRESULT OpenFor(const MediaType& mt);
  bool EnsureBufferSize(size_t size);

  std::unique_ptr<TDecoderInputPin> input_;
  std::unique_ptr<TDecoderOutputPin> output_;
  // Held by the streaming thread while it decodes; taken before the filter lock.
  std::mutex streamLock_;
  TFFmpegDecoder decoder_;
  bool discontinuity_ = true;  // the next output sample says so
  HRESULT delivered_ = com::S_OK;  // the first failed delivery of the current input sample
};

}  // namespace media
