#pragma once
// What the demultiplexer needs of the filter that owns it: its pins' state and
// media types, the video renderer's readiness and the DVB clock. The filter
// implements it; tests give the demultiplexer a fake.
#include <cstdint>

#include "platform/dshow/DShowTypes.h"
#include "streamengine/source/DVBSourceIntf.h"
#include "streamengine/source/PinMediaType.h"

namespace streamengine {

class IDemuxHost {
public:
  virtual ~IDemuxHost() = default;
  // Bit i set when pin i (TSourcePin) is connected.
  virtual uint32_t ConnectedPins() = 0;
  // The media type record of a pin (TSourcePin): the demultiplexer presets it
  // and writes detected formats into it; GetMediaType hands out copies of it.
  virtual TPinMediaType& PinMediaType(int32_t pin) = 0;
  // IDVBSourceSet::SetMediaType with a preset type: the pin at position
  // offers that type (or its group) from now on.
  virtual HRESULT SetMediaType(const dshow::AM_MEDIA_TYPE& mt, int32_t position) = 0;
  // The filter is paused and its video renderer has finished pausing.
  virtual bool RendererReady() = 0;
  // Every stream-clock value of live input (27 MHz), kNoTime at each reset;
  // the filter passes it to the DVB clock when that is in use.
  virtual void FeedClock(int64_t pcr) = 0;
};

}  // namespace streamengine
