#pragma once
// What the video stand-ins' tests share: a source of uncompressed RGB32
// frames (each the frame number's colour on top, blue below) with a format
// change at a chosen frame, a graph around it, and surface read-back.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/com/ComObject.h"
#include "platform/d3d9/D3D9Interfaces.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/GraphInterfaces.h"
#include "platform/dshow/PinUtil.h"
#include "platform/dshow/Source.h"
#include "platform/media/VideoFormat.h"

namespace evr::test {

using com::ComPtr;

inline constexpr com::CLSID kFrameSourceClass = {0x5C0000E1, 0, 0, {1, 1, 1, 1, 1, 1, 1, 9}};

inline uint32_t TopColour(int frame) { return 0xFF000000u | uint32_t(40 * (frame + 1)) << 16 | 0x20u << 8; }
inline constexpr uint32_t kBottomColour = 0xFF0000FFu;

inline dshow::MediaType FrameType(int w, int h) {
  return media::VideoOutputType(media::TVideoFormat{w, h, 4, 3, 400000}, media::TPixelLayout::RGB32, true);
}

// Frame index of an RGB32 stream into a sample: TopColour(index) on top,
// blue below, w x h until changeAt and w2 x h2 from there (the sample then
// carries the new type), 25 frames a second.
inline void FillFrame(dshow::IMediaSample* sample, int index, int changeAt, int w1, int h1, int w2, int h2) {
  const bool second = changeAt >= 0 && index >= changeAt;
  const int w = second ? w2 : w1, h = second ? h2 : h1;
  if (index == changeAt) {
    dshow::MediaType mt = FrameType(w, h);
    sample->SetMediaType(&mt);
  }
  uint8_t* p = nullptr;
  sample->GetPointer(&p);
  // Bottom-up rows: the first rows in the buffer are the picture's bottom.
  for (int y = 0; y < h; ++y) {
    const uint32_t c = y < h / 2 ? kBottomColour : TopColour(index);
    for (int x = 0; x < w; ++x) std::memcpy(p + (size_t(y) * w + x) * 4, &c, 4);
  }
  sample->SetActualDataLength(w * h * 4);
  dshow::REFERENCE_TIME start = dshow::REFERENCE_TIME(index) * 400000, stop = start + 400000;
  sample->SetTime(&start, &stop);
  sample->SetSyncPoint(true);
}

class TFrameStream final : public dshow::TBCSourceStream {
public:
  TFrameStream(dshow::TBCSource* filter, int count, int changeAt, int w, int h, int w2, int h2)
      : TBCSourceStream("Frames", filter, u"Out"), count_(count), changeAt_(changeAt), w_(w), h_(h), w2_(w2), h2_(h2) {}
  HRESULT GetMediaType(dshow::MediaType* mt) override {
    *mt = FrameType(w_, h_);
    return com::S_OK;
  }
  HRESULT DecideBufferSize(dshow::IMemAllocator* allocator, dshow::ALLOCATOR_PROPERTIES* props) override {
    const long size = long(std::max(w_ * h_, w2_ * h2_) * 4);
    dshow::ALLOCATOR_PROPERTIES want{2, int32_t(size), 1, 0}, got{};
    return allocator->SetProperties(&want, &got);
  }
  HRESULT OnThreadStartPlay() override {
    DeliverNewSegment(0, dshow::MAX_TIME, 1.0);
    return com::S_OK;
  }
  HRESULT FillBuffer(dshow::IMediaSample* sample) override {
    if (next_ >= count_) return com::S_FALSE;
    FillFrame(sample, next_++, changeAt_, w_, h_, w2_, h2_);
    return com::S_OK;
  }

private:
  const int count_, changeAt_, w_, h_, w2_, h2_;
  int next_ = 0;
};

class TFrameSource final : public dshow::TBCSource {
public:
  TFrameSource(int count, int changeAt, int w, int h, int w2 = 0, int h2 = 0)
      : TBCSource("Frame source", kFrameSourceClass),
        stream_(std::make_unique<TFrameStream>(this, count, changeAt, w, h, w2, h2)) {}
  ~TFrameSource() override { stream_.reset(); }
  dshow::IPin* Pin() { return stream_.get(); }

private:
  std::unique_ptr<TFrameStream> stream_;
};

// Source -> renderer, run without a clock to the end of the stream.
inline HRESULT RunToEnd(dshow::IBaseFilter* source, dshow::IPin* out, dshow::IBaseFilter* renderer,
                        int32_t* completion = nullptr) {
  ComPtr<dshow::IGraphBuilder> graph;
  dshow::CreateFilterGraph(nullptr, dshow::IID_IGraphBuilder, reinterpret_cast<void**>(graph.Put()));
  graph->AddFilter(source, u"Source");
  graph->AddFilter(renderer, u"Renderer");
  HRESULT hr = graph->ConnectDirect(out, dshow::PinsOf(renderer, dshow::PINDIR_INPUT).at(0).Get(), nullptr);
  if (FAILED(hr)) return hr;
  auto mf = com::QueryAs<dshow::IMediaFilter>(graph.Get(), dshow::IID_IMediaFilter);
  mf->SetSyncSource(nullptr);
  auto control = com::QueryAs<dshow::IMediaControl>(graph.Get(), dshow::IID_IMediaControl);
  auto events = com::QueryAs<dshow::IMediaEventEx>(graph.Get(), dshow::IID_IMediaEventEx);
  hr = control->Run();
  if (FAILED(hr)) return hr;
  int32_t code = 0;
  hr = events->WaitForCompletion(10000, &code);
  if (completion) *completion = code;
  control->Stop();
  graph->RemoveFilter(source);
  graph->RemoveFilter(renderer);
  return hr;
}

// The pixels of a render-target surface.
inline std::vector<uint32_t> ReadSurface(d3d9::IDirect3DSurface9* s, int w, int h) {
  std::vector<uint32_t> out;
  ComPtr<d3d9::IDirect3DDevice9> d;
  s->GetDevice(d.Put());
  ComPtr<d3d9::IDirect3DSurface9> copy;
  d3d9::D3DSURFACE_DESC desc;
  s->GetDesc(&desc);
  if (FAILED(d->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, d3d9::D3DPOOL_SYSTEMMEM, copy.Put(), nullptr)) ||
      FAILED(d->GetRenderTargetData(s, copy.Get())))
    return out;
  d3d9::D3DLOCKED_RECT lr;
  if (FAILED(copy->LockRect(&lr, nullptr, d3d9::D3DLOCK_READONLY))) return out;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t p;
      std::memcpy(&p, static_cast<uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch + 4 * size_t(x), 4);
      out.push_back(p);
    }
  copy->UnlockRect();
  return out;
}

}  // namespace evr::test
