#pragma once
// A filter stand-in for testing the demultiplexer's parts on their own: pins
// connected as told, media types kept, clock feeds recorded.
#include <vector>

#include "streamengine/demux/DemuxHost.h"

namespace streamengine::test {

class TFakeDemuxHost : public IDemuxHost {
public:
  uint32_t ConnectedPins() override { return connected; }
  TPinMediaType& PinMediaType(int32_t pin) override { return types[pin < 0 || pin > 2 ? 2 : pin]; }
  HRESULT SetMediaType(const dshow::AM_MEDIA_TYPE& mt, int32_t position) override {
    const int32_t pin = PinOfPosition(position);
    if (pin < 0) return com::E_INVALIDARG;
    types[pin].Set(mt);
    ++typesGiven;
    return com::S_OK;
  }
  bool RendererReady() override { return rendererReady; }
  void FeedClock(int64_t pcr) override { clockFeeds.push_back(pcr); }

  uint32_t connected = 0x7;
  bool rendererReady = false;
  int typesGiven = 0;
  TPinMediaType types[3];
  std::vector<int64_t> clockFeeds;
};

}  // namespace streamengine::test
