#include <cstddef>
#include <cstdint>
#include <vector>

#include "camlib/Mmi.h"

// A menu_last body read and handed out again in a buffer of the size the
// first two bytes ask for: nothing may be written past it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t capacity = size_t(data[0] | data[1] << 8) % 1100;
  TMmiMenu menu;
  const bool complete = mmi_read_menu(std::span(data + 2, size - 2), menu);
  if (!complete && (!menu.items.empty() || !menu.title.empty())) __builtin_trap();
  if (menu.items.size() > MMI_MAX_ITEMS) __builtin_trap();
  std::vector<uint8_t> out(capacity);
  const size_t n = mmi_encode_menu(menu, out.data(), capacity);
  if (n > capacity || (n > 0 && out[0] > menu.items.size())) __builtin_trap();
  return 0;
}
