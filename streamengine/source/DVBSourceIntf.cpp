/*
 * Turns an event code into text held in string literals, so the returned view never dangles.
 */
#include "streamengine/source/DVBSourceIntf.h"

namespace streamengine {

std::string_view SourceEventText(uint32_t code) {
  switch (code) {
    case seBufferOverflow: return "Buffer overflow";
    case seAudioMissing: return "Audio missing";
    case sePcrPtsGap: return "PCR/PTS Gap";
    case seGraphTooLate: return "Graph too late";
    default: return "None";
  }
}

}  // namespace streamengine
