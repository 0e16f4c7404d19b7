// The MMI command buffer the program hands the library through its export:
// any request (command, length, payload) gives a framed reply inside the
// reply buffer, with resources in whatever state earlier APDUs left them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <span>

#include "camlib/HostResources.h"
#include "camlib/MmiCommand.h"
#include "camlib/ResourceEvent.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool opened = [] {
    ai_init();
    cas_init();
    mmi_init();
    const auto open = RE_OpenRequest(1, 1);
    ai_on_message(open.data(), open.size());
    cas_on_message(open.data(), open.size());
    mmi_on_message(open.data(), open.size());
    return true;
  }();
  (void)opened;
  // First byte picks how many following bytes go to the MMI resource first,
  // as APDUs from the module; the rest is the request buffer.
  size_t apdu = size ? data[0] % 64 : 0;
  if (apdu > size - (size ? 1 : 0)) apdu = size ? size - 1 : 0;
  if (apdu) {
    const auto record = RE_Build(RE_APDU, 1, std::span(data + 1, apdu));
    mmi_on_message(record.data(), record.size());
  }
  const size_t at = size ? 1 + apdu : 0;
  uint8_t request[CI_MMI_REQUEST_SIZE] = {};
  std::memcpy(request, data + at, std::min(size - at, sizeof request));
  // A canary after the reply shows a write past the buffer even without ASan.
  uint8_t reply[CI_MMI_REPLY_SIZE + 1];
  reply[CI_MMI_REPLY_SIZE] = 0xA5;
  CI_ProcessMmiCommand(nullptr, request, reply);
  if (reply[CI_MMI_REPLY_SIZE] != 0xA5) std::abort();
  return 0;
}
