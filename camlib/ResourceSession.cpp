/*
 * Turns one RESOURCE_EVENT record into a call of the matching step in the resource's
 * TResourceCalls, keeping no state of its own between records.
 */
#include "camlib/ResourceSession.h"

#include <string>

#include "camlib/Log.h"
#include "camlib/ResourceEvent.h"
#include "camlib/ResourceSend.h"

int RE_Dispatch(const uint8_t* record, size_t size, const TResourceCalls& calls) {
  if (!record) return -1;
  const auto e = RE_Parse(record, size);
  // A record that cannot be parsed returns 0 just like a handled one, so the result only tells a
  // null record apart.
  if (!e) return 0;
  switch (e->kind) {
    case RE_OPEN_SESSION_REQUEST: {
      // A resource without an open step refuses the session, so the module gets an answer either
      // way.
      const uint8_t status = calls.open ? calls.open(e->ssnb, e->tcid) : SS_STATUS_UNAVAILABLE;
      proxy_send_message(RE_OpenResponse(e->ssnb, e->tcid, status));
      break;
    }
    case RE_SESSION_OPENED:
      if (calls.opened) calls.opened(e->ssnb);
      break;
    case RE_SESSION_CLOSED:
      if (calls.closed) calls.closed(e->ssnb);
      break;
    case RE_APDU:
      if (!calls.apdu) break;
      if (!apdu_for_each(e->data,
                         [&](uint32_t tag, std::span<const uint8_t> body) { calls.apdu(e->ssnb, tag, body); }))
        LOG_Trace((std::string(calls.name) + ": APDU runs past its record").c_str());
      break;
    case RE_TC_DELETED:
      if (calls.tcDeleted) calls.tcDeleted(e->tcid);
      break;
    default:
      break;
  }
  return 0;
}
