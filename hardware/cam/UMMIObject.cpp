/*
 * Gives bounds-checked access to the menu items, with ItemCount serving as both the number in use
 * and the next free slot.
 */
#include "hardware/cam/UMMIObject.h"

namespace hardware {

std::string TMMIObject::Item(int32_t i) const {
  if (i < 0 || i >= ItemCount || size_t(i) >= MMIMaxItems) return {};
  return FieldText(Items[size_t(i)]);
}

bool TMMIObject::AddItem(std::string_view text) {
  if (ItemCount < 0 || size_t(ItemCount) >= MMIMaxItems) return false;
  SetFieldText(Items[size_t(ItemCount++)], text);
  return true;
}

}  // namespace hardware
