// Placeholders for the host resources until they are built: each opens its
// sessions and ignores everything else.
#include "camlib/HostResources.h"

#include "camlib/Proxy.h"
#include "camlib/ResourceEvent.h"

namespace {

int Accept(const uint8_t* record, size_t size) {
  if (!record) return -1;
  auto e = RE_Parse(record, size);
  if (e && e->kind == RE_OPEN_SESSION_REQUEST) proxy_send_message(RE_OpenResponse(e->ssnb, e->tcid, SS_STATUS_OK));
  return 0;
}

}  // namespace

int ai_on_message(const uint8_t* record, size_t size) { return Accept(record, size); }
int cas_on_message(const uint8_t* record, size_t size) { return Accept(record, size); }
int dt_on_message(const uint8_t* record, size_t size) { return Accept(record, size); }
int mmi_on_message(const uint8_t* record, size_t size) { return Accept(record, size); }
int dt_init() { return 0; }
int ai_init() { return 0; }
int cas_init() { return 0; }
int mmi_init() { return 0; }
void mmi_exit() {}
void cas_exit() {}
void ai_exit() {}
void dt_exit() {}
