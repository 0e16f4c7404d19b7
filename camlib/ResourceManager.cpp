/*
 * Keeps one table of resource entries, filled by host registration and by the profiles modules
 * send, and runs the sessions that carry those profiles. rm_on_message hands a record to
 * RE_Dispatch, whose steps take a session slot, ask for the module's profile once the session is
 * opened, and pass the reply to rm_on_profile. When a profile or a lost connection changes the
 * table, the sessions in use are told. Both tables are plain globals without a lock, so calls must
 * not overlap.
 */
#include "camlib/ResourceManager.h"

#include "camlib/Log.h"
#include "camlib/ResourceSend.h"
#include "camlib/ResourceSession.h"
#include "camlib/ResourceEvent.h"
#include "platform/rtl/ByteReader.h"

namespace {

RESOURCE_ENTRY g_resources[RM_MAX_RESOURCES];

struct RM_SESSION {
  bool used = false;
  uint16_t ssnb = 0;
  uint8_t tcid = 0;
};
RM_SESSION g_sessions[RM_MAX_SESSIONS];

// Masks out the low six bits and the top two, so 0x00010041 and 0x00010042 both give 0x00010040
// and compare as the same resource.
constexpr uint32_t kClassType = 0x3FFFFFC0;  // class and type bits

RESOURCE_ENTRY* FreeEntry() {
  for (RESOURCE_ENTRY& e : g_resources)
    if (!e.used) return &e;
  return nullptr;
}

// A public id of one of these classes in a module's profile is skipped, so a module can neither
// add nor replace such an entry.
bool HostClass(uint32_t cls) {
  return cls == 0x0001 || cls == 0x0002 || cls == 0x0003 || cls == 0x0024 || cls == 0x0040;
}

void Send(uint16_t ssnb, uint32_t tag, std::span<const uint8_t> body = {}) {
  if (proxy_send_message(RE_Apdu(ssnb, tag, body)) != 0) LOG_Trace("RM: APDU not queued");
}

void ProfileChangeToAll() {
  for (const RM_SESSION& s : g_sessions)
    if (s.used) Send(s.ssnb, APDU_PROFILE_CHANGE);
}

// A module resource the table already holds for that module.
bool Known(uint32_t id, uint16_t tcid) {
  for (const RESOURCE_ENTRY& e : g_resources)
    if (e.used && !e.host && e.id == id && e.tcid == tcid) return true;
  return false;
}

}  // namespace

void RM_ClearResources() {
  for (RESOURCE_ENTRY& e : g_resources) e = RESOURCE_ENTRY{};
}

int RM_RegisterHost(uint32_t id, TResourceRoutine routine) {
  RESOURCE_ENTRY* e = FreeEntry();
  if (!e) return -1;
  *e = {true, id, true, routine, 0};
  return int(e - g_resources);
}

int RM_FindResource(uint32_t id) {
  for (int i = 0; i < RM_MAX_RESOURCES; ++i) {
    const RESOURCE_ENTRY& e = g_resources[i];
    if (!e.used) continue;
    // Both tests run on each entry in turn, so for a public id an earlier entry of the same class
    // and type wins over a later exact match.
    if (e.id == id) return i;
    if (!RID_IsPrivate(id) && !RID_IsPrivate(e.id) && (e.id & kClassType) == (id & kClassType)) return i;
  }
  return -1;
}

const RESOURCE_ENTRY& RM_Resource(int index) {
  static const RESOURCE_ENTRY none;
  return index >= 0 && index < RM_MAX_RESOURCES ? g_resources[index] : none;
}

std::vector<uint32_t> RM_ResourceIds() {
  std::vector<uint32_t> ids;
  for (const RESOURCE_ENTRY& e : g_resources)
    if (e.used) ids.push_back(e.id);
  return ids;
}

int rm_init() {
  for (RM_SESSION& s : g_sessions) s = RM_SESSION{};
  return 0;
}

void rm_profile_reply(uint16_t ssnb) {
  std::vector<uint8_t> body;
  for (uint32_t id : RM_ResourceIds())
    body.insert(body.end(), {uint8_t(id >> 24), uint8_t(id >> 16), uint8_t(id >> 8), uint8_t(id)});
  Send(ssnb, APDU_PROFILE_REPLY, body);
}

void rm_on_profile(uint16_t ssnb, std::span<const uint8_t> ids) {
  // A body of 6 bytes, say, is dropped whole and gets no profile_change.
  if (ids.size() % 4 != 0) return;
  // The slot tells which module the ids belong to; its tcid goes into the entries so that
  // tcDeleted can find them again.
  const RM_SESSION* s = FindSession(g_sessions, ssnb);
  if (!s) return;
  const uint16_t tcid = s->tcid;
  bool changed = false;
  rtl::ByteReader r(ids);
  while (!r.atEnd()) {
    const uint32_t id = r.u32be();
    // A module that sends its profile again must not fill the table with copies.
    if (Known(id, tcid)) continue;
    if (RID_IsPrivate(id)) {
      RESOURCE_ENTRY* e = FreeEntry();
      if (!e) return;  // table full: no profile_change at all
      *e = {true, id, false, nullptr, tcid};
      changed = true;
      continue;
    }
    if (HostClass(RID_Class(id))) continue;
    // If the table holds version 1 of a resource and the module offers version 2, version 2 takes
    // over that entry and its index. A held version that is equal or higher leaves older null, and
    // the new id gets an entry of its own.
    RESOURCE_ENTRY* older = nullptr;
    for (RESOURCE_ENTRY& e : g_resources)
      if (e.used && !RID_IsPrivate(e.id) && (e.id & kClassType) == (id & kClassType) &&
          RID_Version(e.id) < RID_Version(id)) {
        older = &e;
        break;
      }
    if (older) {
      *older = {true, id, false, nullptr, tcid};
      changed = true;
      continue;
    }
    RESOURCE_ENTRY* e = FreeEntry();
    if (!e) break;
    *e = {true, id, false, nullptr, tcid};
    changed = true;
  }
  // With nothing new the profile_change goes to this session alone, as the other modules have
  // nothing to read again.
  if (changed) ProfileChangeToAll();
  else Send(ssnb, APDU_PROFILE_CHANGE);
}

int rm_on_message(const uint8_t* record, size_t size) {
  return RE_Dispatch(record, size, {
      .name = "RM",
      .open = [](uint16_t ssnb, uint8_t tcid) {
        RM_SESSION* s = FreeSlot(g_sessions);
        if (!s) return SS_STATUS_UNAVAILABLE;
        *s = {true, ssnb, tcid};
        return SS_STATUS_OK;
      },
      .opened = [](uint16_t ssnb) { Send(ssnb, APDU_PROFILE_ENQ); },
      .closed = [](uint16_t ssnb) { FreeSession(g_sessions, ssnb); },
      .apdu = [](uint16_t ssnb, uint32_t tag, std::span<const uint8_t> body) {
        if (tag == APDU_PROFILE_ENQ) rm_profile_reply(ssnb);
        else if (tag == APDU_PROFILE_REPLY) rm_on_profile(ssnb, body);
        else if (tag == APDU_PROFILE_CHANGE) Send(ssnb, APDU_PROFILE_ENQ);
        else LOG_Trace("RM: APDU ignored");
      },
      .tcDeleted = [](uint8_t tcid) {
        bool freed = false;
        for (RESOURCE_ENTRY& r : g_resources)
          if (r.used && !r.host && r.tcid == tcid) {
            r = RESOURCE_ENTRY{};
            freed = true;
          }
        // Sent once after the loop, so a module that provided several resources causes one
        // announcement per session.
        if (freed) ProfileChangeToAll();
      },
  });
}
