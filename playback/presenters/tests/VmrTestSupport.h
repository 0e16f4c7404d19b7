#pragma once
// What the VMR9 allocator-presenter's tests share: a scene on a recording
// sink under a machine profile and the virtual clock, a frame source that
// can hold its streaming thread at a chosen frame, a graph around the mixer,
// and the debug log's lines.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/ULog.h"
#include "platform/d3d9/RecordingSink.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/GraphInterfaces.h"
#include "platform/dshow/PinUtil.h"
#include "platform/evr/Evr.h"
#include "platform/evr/tests/VideoTestSupport.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Files.h"
#include "playback/presenters/UVMRAllocator.h"
#include "playback/scene/tests/SceneTestSupport.h"
#include "playback/scene/tests/VideoFilterTestSupport.h"

namespace playback::vmr_test {

using com::ComPtr;
using com::HRESULT;
using com::IID;
using com::FAILED;
using com::SUCCEEDED;

// A scene with a device on a recording sink, made after the profile is in
// place (the device reads its caps when it is created), without its render
// thread.
class TVmrScene {
public:
  explicit TVmrScene(const evr::TVideoProfile& profile) : profile_(profile) {
    evr::RegisterVideoRenderers();
    scene_ = std::make_unique<TD3DScene>(false);
    scene_->NotifyWindow = resets_.Window();
    scene_->SetBackBufferSize(160, 120);
    scene_->SetVideoWindow(sink_.Window());
    scene_->SetVideoActive(true);
  }
  ~TVmrScene() { scene_.reset(); }
  TD3DScene& Scene() { return *scene_; }
  d3d9::TRecordingSink& Sink() { return sink_; }

private:
  scene_test::TScopedProfile profile_;
  rtl::VirtualClock clock_;
  rtl::ScopedClock scopedClock_{clock_};
  scene_test::TResetCounter resets_;
  d3d9::TRecordingSink sink_;
  std::unique_ptr<TD3DScene> scene_;
};

inline evr::TVideoProfile Pow2Profile(evr::TVideoProfile p = evr::TVideoProfile::Windows7()) {
  p.Caps.PowerOfTwoTextures = true;
  return p;
}

// A mixer that never joined a graph lets its allocator-presenter go (they
// hold each other until then).
inline void Unadvise(dshow::IBaseFilter* mixer) {
  if (auto n = com::QueryAs<evr::IVMRSurfaceAllocatorNotify9>(mixer, evr::IID_IVMRSurfaceAllocatorNotify9))
    n->AdviseSurfaceAllocator(kVMRAllocatorUserId, nullptr);
}

// The debug log's lines from the given source, in order.
inline std::vector<std::string> DebugLines(const std::string& source) {
  std::string log;
  rtl::ReadFileBytes(core::GetLog().Folder() + "debug.log", log);
  std::vector<std::string> out;
  const std::string padded = source + std::string(source.size() < 16 ? 16 - source.size() : 0, ' ') + " ";
  size_t at = 0;
  for (size_t end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
    std::string line = log.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t p = line.find(padded);
    if (p != std::string::npos && p > 0 && line[p - 1] == ' ') out.push_back(line.substr(p + padded.size()));
  }
  return out;
}
inline size_t DebugLineCount(const std::string& source) { return DebugLines(source).size(); }

// RGB32 frames (TopColour(frame) on top, blue below) of one size, changing
// to a second size at changeAt; the streaming thread waits before frame
// holdAt until Open.
class TGatedStream final : public dshow::TBCSourceStream {
public:
  TGatedStream(dshow::TBCSource* filter, int count, int w, int h, int changeAt, int w2, int h2, int holdAt)
      : TBCSourceStream("Frames", filter, u"Out"), count_(count), w_(w), h_(h), changeAt_(changeAt), w2_(w2), h2_(h2),
        holdAt_(holdAt) {}
  HRESULT GetMediaType(dshow::MediaType* mt) override {
    *mt = evr::test::FrameType(w_, h_);
    return com::S_OK;
  }
  HRESULT DecideBufferSize(dshow::IMemAllocator* allocator, dshow::ALLOCATOR_PROPERTIES* props) override {
    const int32_t size = int32_t(std::max(w_ * h_, w2_ * h2_) * 4);
    dshow::ALLOCATOR_PROPERTIES want{2, size, 1, 0}, got{};
    return allocator->SetProperties(&want, &got);
  }
  HRESULT OnThreadStartPlay() override {
    DeliverNewSegment(0, dshow::MAX_TIME, 1.0);
    return com::S_OK;
  }
  HRESULT FillBuffer(dshow::IMediaSample* sample) override {
    if (next_ >= count_) return com::S_FALSE;
    if (next_ == holdAt_) {
      std::unique_lock lk(m_);
      held_ = true;
      cv_.notify_all();
      cv_.wait(lk, [&] { return released_; });
    }
    evr::test::FillFrame(sample, next_++, changeAt_, w_, h_, w2_, h2_);
    return com::S_OK;
  }
  // Every frame before holdAt has been presented (no clock: a frame is
  // rendered before the next is filled).
  void WaitHeld() {
    std::unique_lock lk(m_);
    cv_.wait(lk, [&] { return held_; });
  }
  void Open() {
    std::lock_guard lk(m_);
    released_ = true;
    cv_.notify_all();
  }

private:
  const int count_, w_, h_, changeAt_, w2_, h2_, holdAt_;
  int next_ = 0;
  std::mutex m_;
  std::condition_variable cv_;
  bool held_ = false, released_ = false;
};

class TGatedSource final : public dshow::TBCSource {
public:
  TGatedSource(int count, int w, int h, int changeAt = -1, int w2 = 0, int h2 = 0, int holdAt = -1)
      : TBCSource("Gated frames", evr::test::kFrameSourceClass),
        stream_(std::make_unique<TGatedStream>(this, count, w, h, changeAt, w2, h2, holdAt)) {}
  ~TGatedSource() override { stream_.reset(); }
  dshow::IPin* Pin() { return stream_.get(); }
  TGatedStream& Stream() { return *stream_; }

private:
  std::unique_ptr<TGatedStream> stream_;
};

// Source -> mixer in a graph without a clock.
class TVmrGraph {
public:
  TVmrGraph(dshow::IBaseFilter* source, dshow::IPin* out, dshow::IBaseFilter* mixer) : source_(source), mixer_(mixer) {
    dshow::CreateFilterGraph(nullptr, dshow::IID_IGraphBuilder, reinterpret_cast<void**>(graph_.Put()));
    graph_->AddFilter(source, u"Source");
    graph_->AddFilter(mixer, u"Video Mixing Renderer 9");
    Connected = graph_->Connect(out, dshow::PinsOf(mixer, dshow::PINDIR_INPUT).at(0).Get());
    com::QueryAs<dshow::IMediaFilter>(graph_.Get(), dshow::IID_IMediaFilter)->SetSyncSource(nullptr);
    control_ = com::QueryAs<dshow::IMediaControl>(graph_.Get(), dshow::IID_IMediaControl);
    events_ = com::QueryAs<dshow::IMediaEventEx>(graph_.Get(), dshow::IID_IMediaEventEx);
  }
  ~TVmrGraph() {
    control_->Stop();
    graph_->RemoveFilter(source_);
    graph_->RemoveFilter(mixer_);
  }
  HRESULT Run() { return control_->Run(); }
  HRESULT WaitForCompletion() {
    int32_t code = 0;
    return events_->WaitForCompletion(-1, &code);  // the virtual clock would end a time-out at once
  }
  void Stop() { control_->Stop(); }
  dshow::IGraphBuilder* Graph() { return graph_.Get(); }
  HRESULT Connected = com::E_FAIL;

private:
  dshow::IBaseFilter* source_;
  dshow::IBaseFilter* mixer_;
  ComPtr<dshow::IGraphBuilder> graph_;
  ComPtr<dshow::IMediaControl> control_;
  ComPtr<dshow::IMediaEventEx> events_;
};

// The main texture's top-left and bottom-left pixels (0xRRGGBB) and its
// picture size.
struct TMainPicture {
  uint32_t Top = 0, Bottom = 0;
  int32_t Width = 0, Height = 0;
};
inline TMainPicture MainPicture(TD3DScene& scene) {
  TMainPicture p;
  TTexture& main = scene.MainTexture();
  {
    std::lock_guard lk(main.Mutex());
    p.Width = main.PictureWidth;
    p.Height = main.PictureHeight;
  }
  int tw = 0;
  const auto px = vr_test::TexturePixels(scene, main, tw);
  if (tw && p.Height > 0 && px.size() >= size_t(tw) * size_t(p.Height)) {
    p.Top = px[0];
    p.Bottom = px[size_t(p.Height - 1) * size_t(tw)];
  }
  return p;
}

}  // namespace playback::vmr_test
