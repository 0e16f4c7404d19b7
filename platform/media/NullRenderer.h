#pragma once
// The "Null Renderer": takes any type and throws the samples away at their
// time on the graph clock. Registered so that nothing inserts it by itself.
#include "platform/dshow/FilterMapper.h"
#include "platform/dshow/Renderer.h"

namespace media {

inline constexpr dshow::CLSID CLSID_NullRenderer = {0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

class TNullRenderer final : public dshow::TBCBaseRenderer {
public:
  TNullRenderer() : TBCBaseRenderer("Null renderer", CLSID_NullRenderer) {}
  static dshow::TRegFilter Registration();

  dshow::HRESULT CheckMediaType(const dshow::MediaType&) override { return com::S_OK; }
  dshow::HRESULT DoRenderSample(dshow::IMediaSample*) override { return com::S_OK; }
};

}  // namespace media
