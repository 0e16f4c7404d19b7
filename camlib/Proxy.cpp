/*
 * Carries sessions between the session task and the host's resources. proxy_init registers the
 * resources and runs their start steps, and proxy_dispatch then handles one record at a time. Each
 * host session has an entry in g_relations, which goes from REL_OPENING to REL_OPEN and back to
 * REL_FREE; messages for a session are matched against it by number and state. Deliver calls the
 * resource's routine directly, while a resource's answers come back as RESOURCE_MSG records
 * through FromResource. The table has no lock, so the calls that use it belong on one thread.
 */
#include "camlib/Proxy.h"

#include <cstring>
#include <mutex>

#include "camlib/AppApdu.h"
#include "camlib/HostResources.h"
#include "camlib/Itc.h"
#include "camlib/Log.h"
#include "camlib/ResourceEvent.h"

namespace {

struct RELATION_ENTRY {
  uint8_t state = REL_FREE;
  uint16_t ssnb = 0;
  uint8_t tcid = 0;
  uint8_t resource = 0;  // index in the resource table
};

RELATION_ENTRY g_relations[PROXY_MAX_RELATIONS];

std::mutex g_lifeMutex;  // the started steps, ended once by whoever closes first
std::vector<TProxySetup::TStep> g_started;

RELATION_ENTRY* Relation(uint16_t ssnb, uint8_t state) {
  for (RELATION_ENTRY& r : g_relations)
    if (r.state == state && r.ssnb == ssnb) return &r;
  return nullptr;
}

// The record is valid only during the call, so a routine must copy what it wants to keep.
void Deliver(const RELATION_ENTRY& r, const std::vector<uint8_t>& record) {
  const RESOURCE_ENTRY& e = RM_Resource(r.resource);
  if (e.used && e.host && e.routine) e.routine(record.data(), record.size());
}

void ToSession(ITC_MESSAGE& m, uint8_t kind, uint16_t len) {
  m.set_header(ITC_Trans(RM, SESSION), kind, len);
  if (ITC_MsgSend(m.trans(), &m) != 1) LOG_Trace("PROXY: message to the session task not delivered");
}

// Refuses with a status, passes on the tcid of a resource the host does not provide, or opens a
// relation and asks the host resource.
void OpenRequest(uint8_t tcid, uint16_t ssnb, uint32_t rid) {
  const int index = RM_FindResource(rid);
  if (index < 0) {
    proxy_open_session_response(ssnb, 0, SS_STATUS_NO_RESOURCE, rid);
    return;
  }
  const RESOURCE_ENTRY& e = RM_Resource(index);
  // If 0x00010042 is asked for and the entry found is 0x00010041, version 1 is below 2 and the
  // request is refused. Private ids skip this check.
  if (!RID_IsPrivate(rid) && RID_Version(e.id) < RID_Version(rid)) {
    proxy_open_session_response(ssnb, 0, SS_STATUS_LOW_VERSION, rid);
    return;
  }
  // No relation is made here: the response names the providing tcid, and no host routine takes
  // part.
  if (!e.host) {
    proxy_open_session_response(ssnb, uint8_t(e.tcid), SS_STATUS_OK, e.id);
    return;
  }
  // The resource answers with its own record. With no relation free the
  // module is refused at once rather than left waiting on a session that
  // would never open.
  RELATION_ENTRY* r = Relation(0, REL_FREE);  // free entries are cleared
  if (!r) {
    LOG_Trace("PROXY: no relation free");
    proxy_open_session_response(ssnb, 0, SS_STATUS_UNAVAILABLE, e.id);
    return;
  }
  *r = {REL_OPENING, ssnb, tcid, uint8_t(index)};
  // The entry is already REL_OPENING, the state FromResource looks for when the answer arrives.
  Deliver(*r, RE_OpenRequest(ssnb, tcid));
}

// A record a resource queued with proxy_send_message.
void FromResource(const uint8_t* buf, size_t size) {
  // The parsed event points into buf, which the caller frees only after this function returns.
  auto e = RE_Parse(buf, size);
  if (!e) {
    LOG_Trace("PROXY: resource record of a wrong length ignored");
    return;
  }
  switch (e->kind) {
    case RE_OPEN_SESSION_RESPONSE: {
      RELATION_ENTRY* r = Relation(e->ssnb, REL_OPENING);
      // The status is the second data byte, after the tcid, so a shorter answer is ignored.
      if (!r || e->data.size() < 2) break;
      const uint8_t status = e->data[1];
      // Read the id before the entry is cleared; afterwards r->resource would be 0 and name
      // another resource.
      const uint32_t id = RM_Resource(r->resource).id;
      if (status != SS_STATUS_OK) *r = RELATION_ENTRY{};
      // An accepted session stays REL_OPENING until RM_SS_OPENED arrives.
      proxy_open_session_response(e->ssnb, 0, status, id);
      return;
    }
    case RE_CLOSE_SESSION_REQUEST: {
      RELATION_ENTRY* r = Relation(e->ssnb, REL_OPEN);
      if (!r) break;
      ITC_MESSAGE m;
      ITC_PutU16(m, ITC_OFF_BODY, e->ssnb);
      // The relation is freed right after this, so a later RM_SS_CLOSED finds none and the
      // resource is not told of a close it asked for.
      ToSession(m, APP_CLOSE_SESSION_REQUEST, 2);
      *r = RELATION_ENTRY{};
      return;
    }
    case RE_APDU:
      if (!Relation(e->ssnb, REL_OPEN)) break;
      APP_SendApdu(ITC_Trans(RM, SESSION), e->ssnb, e->data);
      return;
    default:
      break;
  }
  LOG_Trace("PROXY: resource record ignored");
}

// Takes the list under the lock and runs the exits outside it, so an exit may itself call
// proxy_close without a deadlock. A second caller finds the list empty, and no step is ended
// twice.
void EndStarted() {
  std::vector<TProxySetup::TStep> started;
  {
    std::lock_guard g(g_lifeMutex);
    started.swap(g_started);
  }
  for (auto it = started.rbegin(); it != started.rend(); ++it)
    if (it->exit) it->exit();
}

}  // namespace

int proxy_open_session_response(uint16_t ssnb, uint8_t providerTcid, uint8_t status, uint32_t resourceId) {
  ITC_MESSAGE m;
  m.set_header(ITC_Trans(RM, SESSION), APP_OPEN_SESSION_RESPONSE, 8);
  ITC_PutU16(m, ITC_OFF_SSNB, ssnb);
  m.b[ITC_OFF_RSP_STATUS] = status;
  m.b[ITC_OFF_RSP_PROVIDER] = providerTcid;
  ITC_PutU32be(m, ITC_OFF_RESOURCE_ID, resourceId);
  return ITC_MsgSend(m.trans(), &m);
}

// The resource manager has to stay first, because RM_TC_DELETED is handed to resource 0. At the
// end mmi_exit runs first and dt_exit last.
TProxySetup PROXY_DefaultSetup() {
  return {{{RID_RESOURCE_MANAGER, rm_on_message},
           {RID_APPLICATION_INFO, ai_on_message},
           {RID_CA_SUPPORT, cas_on_message},
           {RID_DATE_TIME, dt_on_message},
           {RID_MMI, mmi_on_message}},
          {{rm_init, nullptr}, {dt_init, dt_exit}, {ai_init, ai_exit}, {cas_init, cas_exit}, {mmi_init, mmi_exit}}};
}

bool proxy_init(const TProxySetup& setup) {
  // Ends the steps of an earlier start, so that init can be called again.
  EndStarted();
  RM_ClearResources();
  for (RELATION_ENTRY& r : g_relations) r = RELATION_ENTRY{};
  for (const auto& res : setup.resources)
    if (RM_RegisterHost(res.id, res.routine) < 0) return false;
  for (const auto& step : setup.steps) {
    {
      std::lock_guard g(g_lifeMutex);
      // Listed before its init runs, so a step whose init fails has its exit called too. An exit
      // must cope with that.
      g_started.push_back(step);
    }
    if (step.init && step.init() != 0) {
      LOG_Trace("PROXY: a resource failed to start");
      EndStarted();
      return false;
    }
  }
  return true;
}

void proxy_dispatch(const ITC_RECORD& rec) {
  if (rec.type == TIMER_EVT) {
    LOG_Trace("PROXY: timer");
    return;
  }
  if (rec.type != MSG_EVT) return;
  const ITC_MESSAGE& m = rec.msg;
  switch (m.type()) {
    case RM_TC_CREATED:
      return;
    case RM_OPEN_SS_REQ:
      OpenRequest(m.b[ITC_OFF_REQ_TCID], ITC_GetU16(m, ITC_OFF_REQ_SSNB), ITC_GetU32be(m, ITC_OFF_RESOURCE_ID));
      return;
    case RM_SS_OPENED: {
      const uint16_t ssnb = ITC_GetU16(m, ITC_OFF_SSNB);
      // A session without an opening relation, such as one a module provides, is passed over
      // silently.
      if (RELATION_ENTRY* r = Relation(ssnb, REL_OPENING)) {
        const uint8_t tcid = r->tcid;
        r->state = REL_OPEN;
        Deliver(*r, RE_Build(RE_SESSION_OPENED, ssnb, std::span<const uint8_t>(&tcid, 1)));
      }
      return;
    }
    case APP_APDU: {
      auto* buf = static_cast<uint8_t*>(ITC_GetPtr(m, ITC_OFF_BUF));
      const uint16_t ssnb = ITC_GetU16(m, ITC_OFF_SSNB);
      const RELATION_ENTRY* r = Relation(ssnb, REL_OPEN);
      if (r && buf) {
        size_t n = ITC_GetU16(m, ITC_OFF_BUF_LEN);
        // An APDU field of 5000 bytes reaches the resource as its first 4104.
        if (n > PROXY_MAX_APDU) n = PROXY_MAX_APDU;
        Deliver(*r, RE_Build(RE_APDU, ssnb, std::span<const uint8_t>(buf, n)));
      }
      // RE_Build copied the bytes, so the buffer is released here whether or not anyone received
      // them.
      ITC_Free(buf);
      return;
    }
    case RM_SS_CLOSED: {
      const uint16_t ssnb = ITC_GetU16(m, ITC_OFF_SSNB);
      if (RELATION_ENTRY* r = Relation(ssnb, REL_OPEN)) {
        // The copy keeps the tcid and resource for Deliver, as the entry is freed before the
        // resource is told.
        const RELATION_ENTRY closed = *r;
        *r = RELATION_ENTRY{};
        Deliver(closed, RE_Build(RE_SESSION_CLOSED, ssnb, std::span<const uint8_t>(&closed.tcid, 1)));
      }
      return;
    }
    case RM_TC_DELETED: {
      const uint8_t tcid = m.b[ITC_OFF_BODY];
      for (RELATION_ENTRY& r : g_relations) {
        // Relations still opening are closed as well, unlike for RM_SS_CLOSED, which needs
        // REL_OPEN.
        if (r.state == REL_FREE || r.tcid != tcid) continue;
        const RELATION_ENTRY closed = r;
        r = RELATION_ENTRY{};
        Deliver(closed, RE_Build(RE_SESSION_CLOSED, closed.ssnb, std::span<const uint8_t>(&tcid, 1)));
      }
      // The manager hears of the lost connection after the single sessions have been closed, and
      // needs no session of its own for it.
      const RESOURCE_ENTRY& rm = RM_Resource(0);
      if (rm.used && rm.host && rm.routine) {
        const auto record = RE_TcDeleted(tcid);
        rm.routine(record.data(), record.size());
      }
      return;
    }
    case RESOURCE_MSG: {
      auto* buf = static_cast<uint8_t*>(ITC_GetPtr(m, ITC_OFF_RESOURCE_BUF));
      if (buf) FromResource(buf, m.len());
      ITC_Free(buf);
      return;
    }
    default:
      LOG_Trace("PROXY: message ignored");
      // An unknown message may still carry a buffer, so it is released rather than just dropped.
      ITC_FreeRecordBuffer(rec);
      return;
  }
}

TRelationInfo PROXY_Relation(uint16_t ssnb) {
  for (const RELATION_ENTRY& r : g_relations)
    if (r.state != REL_FREE && r.ssnb == ssnb) return {r.state, r.tcid, r.resource};
  return {};
}

int PROXY_RelationsInUse() {
  int n = 0;
  for (const RELATION_ENTRY& r : g_relations) n += r.state != REL_FREE;
  return n;
}

// May run again after an earlier close: the flag is simply cleared once more and EndStarted finds
// nothing left.
void proxy_close() {
  ITC_RunFlag(RM) = false;
  EndStarted();
}

void proxy_task() {
  // No close is needed on failure, since proxy_init has already ended the steps it began.
  if (!proxy_init(PROXY_DefaultSetup())) return;
  ITC_RunTask(RM, true, proxy_dispatch);
  proxy_close();
}
