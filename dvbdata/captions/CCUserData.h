#pragma once
// Finds EIA-608 byte pairs in the user data of an MPEG-2 video PES. Four
// carriages are known: the DVD "CC" block, the BB 02 99 02 block, ATSC "GA94"
// cc_data and the 05 02 block. Pure and bounds-checked: nothing outside the
// given bytes is read.
#include <cstdint>
#include <functional>
#include <span>

namespace dvb {

enum class TCCTiming : uint8_t {
  Now,     // to be handled at once, in stream order
  Queued,  // to be handled at the presentation time of its picture
};

struct TCCPair {
  uint8_t b1 = 0;  // as carried, parity bit included
  uint8_t b2 = 0;
  TCCTiming timing = TCCTiming::Now;
  bool operator==(const TCCPair&) const = default;
};

using TCCPairSink = std::function<void(const TCCPair&)>;

// Every pair of every user-data block (00 00 01 B2) in the bytes, in order.
void FindCCPairs(std::span<const uint8_t> pes, const TCCPairSink& sink);

}  // namespace dvb
