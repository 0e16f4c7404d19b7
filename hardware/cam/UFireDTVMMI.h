#pragma once
// The MMI objects the FireDTV library hands over: an EN 50221 MMI APDU tag and
// its body (the bytes after the APDU's length field) in the caller's buffer.
#include <cstdint>
#include <span>

#include "hardware/cam/UMMIObject.h"

namespace hardware {

constexpr uint32_t kMMITagCloseMMI = 0x9F8800, kMMITagTextLast = 0x9F8803, kMMITagTextMore = 0x9F8804,
                   kMMITagEnq = 0x9F8807, kMMITagMenuLast = 0x9F8809, kMMITagMenuMore = 0x9F880A,
                   kMMITagListLast = 0x9F880C, kMMITagListMore = 0x9F880D;

enum class TFireMMIAction { None, Close, Show };

// Applies one object to `object`: an enquiry and the *_more objects keep what
// they do not overwrite, menu_last and list_last start from an empty object.
// Reads stay inside the reported length and the buffer, whichever ends first.
TFireMMIAction ReadFireDTVMMIObject(uint32_t tag, uint32_t length, std::span<const uint8_t> buffer, TMMIObject& object);

}  // namespace hardware
