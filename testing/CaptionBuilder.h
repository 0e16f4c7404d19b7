#pragma once
// EIA-608 caption pairs and their carriage in MPEG-2 video as ATSC "GA94"
// user data: pop-on captions written pair by pair, with odd parity.
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_cc {

using Pair = std::pair<uint8_t, uint8_t>;

uint8_t OddParity(uint8_t b);
// A pop-on caption on `row` (1-15), channel 1: resume loading, address,
// the text two characters a pair, end of caption; controls are sent twice.
std::vector<Pair> PopOn(std::string_view text, int row = 15);
// A null pair (nothing to show), with parity.
inline Pair NullPair() { return {0x80, 0x80}; }

// user_data with "GA94" cc_data carrying one field-1 pair.
std::vector<uint8_t> Ga94UserData(Pair pair);
// The picture with the user data placed before its first slice; the picture
// unchanged when it has no slice.
std::vector<uint8_t> InsertBeforeFirstSlice(const std::vector<uint8_t>& picture, const std::vector<uint8_t>& userData);

}  // namespace testing_cc
