/*
 * Holds the application layer's state in one structure that the setters fill and the exports read.
 * Each function takes the same mutex for its whole body, and getters return copies made under it,
 * so callers never hold references into the state. Request functions also append a name to a log
 * that AI_Requests returns.
 */
#include "camlib/AppState.h"

namespace {

// The two flags are separate from the data because a reported CA list may be empty, which must
// still differ from no report at all.
struct TState {
  bool caInfo = false;
  bool infoReported = false;
  TApplicationInfo info;
  std::vector<uint16_t> caIds;
  uint8_t dtInterval = 0;
  std::vector<uint8_t> pmt;
  TMmiObject pending;
  bool mmiSession = false;
  std::vector<std::string> requests;
};

// Internal to this file and distinct from the g_m in AppInfo.cpp; holding one does not guard the
// other's data.
std::mutex g_m;  // the application-table mutex
TState g_state;

}  // namespace

bool AI_CaInfoArrived() {
  std::lock_guard g(g_m);
  return g_state.caInfo;
}
TApplicationInfo AI_ApplicationInfo() {
  std::lock_guard g(g_m);
  return g_state.info;
}
std::vector<uint16_t> AI_CaSystemIds() {
  std::lock_guard g(g_m);
  return g_state.caIds;
}
uint8_t AI_DateTimeInterval() {
  std::lock_guard g(g_m);
  return g_state.dtInterval;
}
bool AI_EnterMenu() {
  std::lock_guard g(g_m);
  // Logged before the check, so the request is listed even when the call returns false.
  g_state.requests.push_back("enter_menu");
  return g_state.infoReported && g_state.mmiSession;
}
bool SetProgramMapSessionToApplication(const uint8_t* request, uint16_t length) {
  std::lock_guard g(g_m);
  g_state.pmt.assign(request, request + length);
  return true;  // sent once the CA support session is ready
}
std::vector<uint8_t> AI_CurrentPmt() {
  std::lock_guard g(g_m);
  return g_state.pmt;
}

TMmiObject MMI_PendingObject() {
  std::lock_guard g(g_m);
  return g_state.pending;
}
void MMI_ClearPending() {
  std::lock_guard g(g_m);
  g_state.pending = TMmiObject{};
}
bool MMI_SessionOpen() {
  std::lock_guard g(g_m);
  return g_state.mmiSession;
}
bool MMI_SendAnswer(uint8_t, const uint8_t*, uint16_t) {
  std::lock_guard g(g_m);
  g_state.requests.push_back("answ");
  return g_state.mmiSession;
}
bool MMI_SendMenuAnswer(uint8_t) {
  std::lock_guard g(g_m);
  g_state.requests.push_back("menu_answ");
  return g_state.mmiSession;
}
bool MMI_SendClose() {
  std::lock_guard g(g_m);
  g_state.requests.push_back("close_mmi");
  return g_state.mmiSession;
}

void AI_SetApplicationInfo(const TApplicationInfo& info) {
  std::lock_guard g(g_m);
  g_state.info = info;
  g_state.infoReported = true;
}
void AI_SetCaInfo(const std::vector<uint16_t>& ids) {
  std::lock_guard g(g_m);
  g_state.caIds = ids;
  g_state.caInfo = true;
}
void AI_SetDateTimeInterval(uint8_t seconds) {
  std::lock_guard g(g_m);
  g_state.dtInterval = seconds;
}
void MMI_SetPending(const TMmiObject& object) {
  std::lock_guard g(g_m);
  // Only one object is held; a new one replaces an unread one.
  g_state.pending = object;
}
void AI_ResetState() {
  std::lock_guard g(g_m);
  // Clears the request log and the stored PMT as well.
  g_state = TState{};
}
std::vector<std::string> AI_Requests() {
  std::lock_guard g(g_m);
  return g_state.requests;
}
