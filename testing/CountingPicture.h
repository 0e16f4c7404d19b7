#pragma once
// A video renderer that takes RGB32 pictures and only counts them: the end
// of a channel switch for tests and benchmarks. Header only: for programs
// that link the DirectShow and media layers.
#include <mutex>
#include <string>

#include "platform/dshow/Renderer.h"
#include "platform/media/VideoFormat.h"

namespace testing_support {

class TCountingPicture final : public dshow::TBCBaseRenderer {
public:
  TCountingPicture(const std::string& name, const com::CLSID& clsid) : TBCBaseRenderer(name, clsid) {}
  dshow::HRESULT CheckMediaType(const dshow::MediaType& mt) override {
    const auto target = media::ReadVideoTarget(mt);
    return target && target->Layout == media::TPixelLayout::RGB32 ? com::S_OK : com::VFW_E_TYPE_NOT_ACCEPTED;
  }
  dshow::HRESULT DoRenderSample(dshow::IMediaSample*) override {
    std::lock_guard guard(lock_);
    ++count_;
    return com::S_OK;
  }
  int Count() {
    std::lock_guard guard(lock_);
    return count_;
  }

private:
  std::mutex lock_;
  int count_ = 0;
};

}  // namespace testing_support
