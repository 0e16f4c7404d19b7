#include "camlib/CaSupport.h"

#include <algorithm>
#include <array>
#include <mutex>

#include "camlib/CaPmt.h"
#include "camlib/HostResources.h"
#include "camlib/Log.h"
#include "camlib/ResourceSend.h"
#include "camlib/ResourceSession.h"
#include "camlib/ResourceEvent.h"

namespace {

struct TCasSession {
  bool used = false;
  uint16_t ssnb = 0;
  std::vector<uint16_t> ids;  // of its ca_info
};

struct TCasState {
  std::array<TCasSession, CAS_SESSIONS> sessions;
  bool ready = false;         // a ca_info arrived
  std::vector<uint16_t> ids;  // the CAM's list, at most CAS_MAX_IDS_KEPT
  std::vector<uint8_t> pmt;   // the current CI_PMT_REQUEST; empty: none yet
};

// Guards the CA state. The caller's thread gives PMTs while the proxy task
// takes ca_infos; a ca_pmt is built and queued under it too, so the CAM gets
// the PMTs in the order they were given and never an older one last.
std::mutex g_caM;
TCasState g_cas;

int SendToAll(const uint8_t* apdu, size_t length) {
  if (!apdu || length == 0) return -1;
  for (const TCasSession& s : g_cas.sessions) {
    if (!s.used) continue;
    // A record the proxy's mailbox refused is as unsent as one never built.
    if (proxy_send_message(RE_Build(RE_APDU, s.ssnb, std::span(apdu, length))) != 0) return -3;
  }
  return 0;
}

// Builds the current PMT's ca_pmt and sends it; the texts name the caller.
int SendCurrent(const char* errorText) {
  std::array<uint8_t, CAS_CA_PMT_BUFFER> buffer{};
  uint8_t offset = 0;
  size_t length = 0;
  const std::span<const uint16_t> ids(g_cas.ids.data(), std::min(g_cas.ids.size(), CAS_MAX_IDS_HANDED));
  if (!cas_build_ca_pmt(g_cas.pmt.data(), g_cas.pmt.size(), ids, buffer, &offset, &length)) {
    LOG_Print(" build pmt  error");
    return -1;
  }
  if (SendToAll(buffer.data() + offset, length) != 0) {
    LOG_Print("%s", errorText);
    return -1;
  }
  return 0;
}

int SendBackup() {
  if (g_cas.pmt.empty()) {
    LOG_Print(" bakup pmt length equ 0 !");
    return -1;
  }
  return SendCurrent(" resend_ca_pmt_list_to_all:  error !");
}

void OnCaInfo(uint16_t ssnb, std::span<const uint8_t> body) {
  if (body.size() % 2 != 0) return;
  std::vector<uint16_t> ids;
  for (size_t i = 0; i + 1 < body.size(); i += 2) ids.push_back(uint16_t(body[i] << 8 | body[i + 1]));
  std::lock_guard g(g_caM);
  // A second ca_info on a session replaces that session's entry, so the
  // session still gets one ca_pmt per PMT.
  auto it = std::find_if(g_cas.sessions.begin(), g_cas.sessions.end(),
                         [&](const TCasSession& s) { return s.used && s.ssnb == ssnb; });
  if (it == g_cas.sessions.end())
    it = std::find_if(g_cas.sessions.begin(), g_cas.sessions.end(), [](const TCasSession& s) { return !s.used; });
  if (it == g_cas.sessions.end()) return;
  it->used = true;
  it->ssnb = ssnb;
  it->ids = ids;
  g_cas.ready = true;
  g_cas.ids.assign(ids.begin(), ids.begin() + long(std::min(ids.size(), CAS_MAX_IDS_KEPT)));
  LOG_Print(" resent capmt ----->>>>\n");
  if (SendBackup() != 0) LOG_Print(" resent capmt error!\n");
}

}  // namespace

int cas_on_message(const uint8_t* record, size_t size) {
  return RE_Dispatch(record, size, {
      .name = "CAS",
      .open = [](uint16_t, uint8_t) {
        std::lock_guard g(g_caM);
        return FreeSlot(g_cas.sessions) ? SS_STATUS_OK : SS_STATUS_UNAVAILABLE;
      },
      .opened = [](uint16_t ssnb) { proxy_send_message(RE_Apdu(ssnb, CAS_TAG_CA_INFO_ENQ)); },
      .closed = [](uint16_t ssnb) {
        std::lock_guard g(g_caM);
        FreeSession(g_cas.sessions, ssnb);
      },
      .apdu = [](uint16_t ssnb, uint32_t tag, std::span<const uint8_t> body) {
        if (tag == CAS_TAG_CA_INFO) OnCaInfo(ssnb, body);
        else if (tag == CAS_TAG_CA_PMT_REPLY) LOG_Trace("CAS: ca_pmt_reply");
      },
  });
}

bool cas_is_ready() {
  std::lock_guard g(g_caM);
  return g_cas.ready;
}

std::vector<uint16_t> cas_get_ca_system_ids() {
  std::lock_guard g(g_caM);
  return std::vector<uint16_t>(g_cas.ids.begin(), g_cas.ids.begin() + long(std::min(g_cas.ids.size(), CAS_MAX_IDS_HANDED)));
}

int SetProgramMapSessionToApplication(const uint8_t* request, size_t length) {
  if (!request || length == 0 || length > CAS_MAX_PMT_REQUEST) return 0;
  std::lock_guard g(g_caM);
  g_cas.pmt.assign(request, request + length);
  if (!g_cas.ready) {
    LOG_Print(" cam not ready !");
    return 0;
  }
  return SendCurrent(" cas_send_ca_pmt_list_to_all:  error !") == 0 ? 1 : 0;
}

int cas_send_ca_pmt_list_to_all(const uint8_t* apdu, size_t length) {
  std::lock_guard g(g_caM);
  return SendToAll(apdu, length);
}

int cas_send_bakup_capmt() {
  std::lock_guard g(g_caM);
  return SendBackup();
}

std::vector<uint8_t> cas_current_pmt() {
  std::lock_guard g(g_caM);
  return g_cas.pmt;
}

void cas_reset() {
  std::lock_guard g(g_caM);
  g_cas = TCasState{};
}

int cas_init() {
  std::lock_guard g(g_caM);
  g_cas.sessions = {};
  return 0;
}

void cas_exit() {}
