#pragma once
// Test helpers around the session task and the application proxy: messages
// read back from a mailbox as bytes, and host resources that open every
// session and keep what they get.
#include <cstdint>
#include <vector>

#include "camlib/Itc.h"
#include "camlib/Proxy.h"
#include "camlib/ResourceEvent.h"

namespace camtest {

using Bytes = std::vector<uint8_t>;

// A message as bytes: its kind, then its body; for APP_APDU the ssnb and the
// buffer's bytes (the buffer is freed).
inline Bytes MessageBytes(const ITC_RECORD& rec) {
  const ITC_MESSAGE& m = rec.msg;
  Bytes out = {m.type()};
  if (m.type() == APP_APDU) {
    auto* buf = static_cast<uint8_t*>(ITC_GetPtr(m, ITC_OFF_BUF));
    out.insert(out.end(), {m.b[4], m.b[5]});
    out.insert(out.end(), buf, buf + ITC_GetU16(m, ITC_OFF_BUF_LEN));
    ITC_Free(buf);
  } else {
    out.insert(out.end(), m.b + 4, m.b + 4 + m.len());
  }
  return out;
}

// The messages waiting in a task's mailbox (the test's clock must advance by itself).
inline std::vector<Bytes> DrainMessages(uint8_t task) {
  std::vector<Bytes> out;
  ITC_RECORD rec;
  while (ITC_WaitEvt(task, 1, &rec) && rec.type == MSG_EVT) out.push_back(MessageBytes(rec));
  return out;
}

struct TGot {
  uint32_t resource;
  Bytes record;
  bool operator==(const TGot&) const = default;
};
inline std::vector<TGot> g_got;
inline uint8_t g_openStatus = SS_STATUS_OK;  // the recorders' answer to an open request

template <uint32_t Id>
int Recorder(const uint8_t* record, size_t size) {
  if (!record) return -1;
  g_got.push_back({Id, Bytes(record, record + size)});
  auto e = RE_Parse(record, size);
  if (e && e->kind == RE_OPEN_SESSION_REQUEST) proxy_send_message(RE_OpenResponse(e->ssnb, e->tcid, g_openStatus));
  return 0;
}

// The real resource manager and recorders in place of the other four.
inline TProxySetup RecordingSetup() {
  g_got.clear();
  g_openStatus = SS_STATUS_OK;
  TProxySetup setup;
  setup.resources = {{RID_RESOURCE_MANAGER, rm_on_message},
                     {RID_APPLICATION_INFO, Recorder<RID_APPLICATION_INFO>},
                     {RID_CA_SUPPORT, Recorder<RID_CA_SUPPORT>},
                     {RID_DATE_TIME, Recorder<RID_DATE_TIME>},
                     {RID_MMI, Recorder<RID_MMI>}};
  setup.steps = {{rm_init, nullptr}};
  return setup;
}

}  // namespace camtest
