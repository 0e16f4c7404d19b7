// Resource records and APDU rows as the resource manager gets them: the
// first byte picks the kind, the rest is the body after the ssnb.
#include <cstddef>
#include <cstdint>
#include <span>

#include "camlib/Proxy.h"
#include "camlib/ResourceEvent.h"
#include "camlib/ResourceManager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    TProxySetup setup;
    setup.resources = {{RID_RESOURCE_MANAGER, rm_on_message}};
    setup.steps = {{rm_init, nullptr}};
    return proxy_init(setup);
  }();
  if (!ready || size == 0) return 0;
  // The raw bytes as a record, then as APDUs on an open RM session.
  rm_on_message(data, size);
  const auto open = RE_OpenRequest(1, 1);
  rm_on_message(open.data(), open.size());
  const auto record = RE_Build(uint8_t(data[0] % 8), 1, std::span<const uint8_t>(data + 1, size - 1));
  rm_on_message(record.data(), record.size());
  TApduHeader h;
  apdu_read_tag_length(std::span<const uint8_t>(data, size), h);
  const auto gone = RE_TcDeleted(1);
  rm_on_message(gone.data(), gone.size());
  const auto closed = RE_Build(RE_SESSION_CLOSED, 1);
  rm_on_message(closed.data(), closed.size());
  return 0;
}
