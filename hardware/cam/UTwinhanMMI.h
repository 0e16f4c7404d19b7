#pragma once
// The Twinhan drivers' two MMI blocks and TMMIObject: the small form (1684
// bytes, 9 items of 42) and the large one (33944 bytes, 32 item slots of 128).
#include <cstdint>
#include <span>
#include <vector>

#include "hardware/cam/UMMIObject.h"

namespace hardware {

// The object in the small or large form; the small form keeps 9 items.
std::vector<uint8_t> TwinhanMMIForm(const TMMIObject& object, bool large);
// A driver's block into an object; false (object untouched) when the block has
// not the form's size. Item counts are cut to what the form holds.
bool ReadTwinhanMMIForm(std::span<const uint8_t> form, bool large, TMMIObject& object);

}  // namespace hardware
