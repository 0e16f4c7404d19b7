#pragma once
// The media types the DVB Source's pins offer: each pin's list in offering
// order (with the preset each video and audio entry is built from) and the
// groups of related subtypes a pin narrows to when it is given a type.
#include <cstdint>
#include <span>

#include "platform/dshow/MediaType.h"

namespace streamengine {

struct TPinTypeEntry {
  dshow::GUID Subtype;
  uint8_t Kind;  // the stream kind whose preset is the template; 0 for the "Data" pin
};

// The pin's (TSourcePin) full list; empty for an unknown pin.
std::span<const TPinTypeEntry> PinTypeList(int32_t pin);
// The first group of the pin that holds subtype; empty when none does.
std::span<const dshow::GUID> PinTypeGroup(int32_t pin, const dshow::GUID& subtype);
// Groups of the AAC framings ("Audio" pin): LATM and ADTS.
std::span<const dshow::GUID> AacLatmGroup();
std::span<const dshow::GUID> AacAdtsGroup();
// The major type of every entry of a pin.
const dshow::GUID& PinMajorType(int32_t pin);
// The "Data" pin's one type: transport stream, no format block.
dshow::MediaType TransportStreamType();

}  // namespace streamengine
