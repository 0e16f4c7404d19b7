#pragma once
// The ca_pmt object of EN 50221 (without APDU tag and length) for a PMT
// section: list management "only", command ok_descrambling, the streams a
// CAM is told about. Stream-level CA descriptors are left out when
// `ignoreEsCa` and the program level has one.
#include <cstddef>
#include <cstdint>
#include <span>

namespace dvb {

// Returns the bytes written; 0 when the section is malformed or the result
// does not fit `out`. Every length is bounded by the section given.
size_t BuildCaPmt(std::span<const uint8_t> pmtSection, std::span<uint8_t> out, bool ignoreEsCa);

}  // namespace dvb
