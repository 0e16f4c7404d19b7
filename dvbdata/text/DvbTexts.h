#pragma once
// User-visible texts of component descriptors and parental ratings.
#include <cstdint>
#include <string>

namespace dvb {

// Text of a component descriptor's (stream_content, component_type); empty when none applies.
std::string ComponentText(uint8_t streamContent, uint8_t componentType);
// "undefined", "minimum age: N" or "defined by broadcaster".
std::string RatingText(uint8_t rating);

}  // namespace dvb
