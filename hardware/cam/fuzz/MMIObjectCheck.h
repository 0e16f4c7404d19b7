#pragma once
// What every MMI object a driver answer becomes must hold: a kind the dialog
// knows and an item count within the item array. (A text may fill its field
// to the last byte: fields are read up to their terminator or their end.)
#include <cstdlib>

#include "hardware/cam/UMMIObject.h"

namespace fuzz_support {

inline void CheckMMIObject(const hardware::TMMIObject& o) {
  using namespace hardware;
  if (o.ItemCount < 0 || o.ItemCount > int32_t(MMIMaxItems)) std::abort();
  if (o.Kind != mkMenu && o.Kind != mkList && o.Kind != mkEnquiry) std::abort();
}

}  // namespace fuzz_support
