#include <cstddef>
#include <cstdint>
#include <vector>

#include "camlib/HostResources.h"
#include "camlib/ResourceEvent.h"

// What a module sends on an open session of one of the four resources (first
// byte), as APDUs: application_info, ca_info, date_time_enq, MMI objects.
// Without a proxy task the answers go nowhere.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using Routine = int (*)(const uint8_t*, size_t);
  static const Routine routines[] = {ai_on_message, cas_on_message, dt_on_message, mmi_on_message};
  static const bool opened = [] {
    ai_init();
    cas_init();
    mmi_init();
    for (Routine r : routines) {
      const auto open = RE_OpenRequest(1, 1);
      r(open.data(), open.size());
    }
    return true;
  }();
  (void)opened;
  if (size < 1) return 0;
  const auto record = RE_Build(RE_APDU, 1, std::span(data + 1, size - 1));
  routines[data[0] % 4](record.data(), record.size());
  return 0;
}
