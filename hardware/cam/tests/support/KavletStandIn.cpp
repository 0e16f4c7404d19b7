// The stand-in's five exports (see KavletStandIn.h).
#include "hardware/cam/tests/support/KavletStandIn.h"

#include <algorithm>

namespace {

// The exports share this one object: calls from the program are logged here in order, and a test
// scripts results and reads the log through the pointer KavletStandIn() returns.
standin::TKavletStandIn g_state;

// Null gives an empty string; a surrogate pair becomes two question marks.
std::string Narrow(const char16_t* text) {
  std::string out;
  for (; text && *text; ++text) out += *text < 0x80 ? char(*text) : '?';
  return out;
}

constexpr uint8_t kEmptyReply[8] = {0x07, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0xB9};

}  // namespace

extern "C" {

standin::TKavletStandIn* KavletStandIn() { return &g_state; }

void* On_Start_CI(void* filter, const char16_t* name) {
  g_state.calls.push_back("start " + Narrow(name));
  g_state.lastFilter = filter;
  return g_state.startResult;
}

// Reads 512 bytes of request whatever the command. The empty reply goes in first, so a command
// with nothing queued under its first byte still gets a defined answer.
void Qex_ci_MMI_Process(void* handle, uint8_t* request, uint8_t* reply) {
  g_state.calls.push_back("mmi " + std::to_string(request[0]));
  g_state.mmiRequests.emplace_back(request, request + 512);
  std::copy(std::begin(kEmptyReply), std::end(kEmptyReply), reply);
  auto& queue = g_state.replies[request[0]];
  if (queue.empty()) return;
  std::copy(queue.front().begin(), queue.front().end(), reply);
  queue.pop_front();
}

// Copies exactly length bytes, unlike the fixed-size MMI request.
void Qex_ci_SendPmt(void* handle, uint8_t* request, uint16_t length) {
  g_state.calls.push_back("pmt");
  g_state.pmtRequests.emplace_back(request, request + length);
}

#ifndef STANDIN_WITHOUT_CAMAVAILABLE
uint8_t Camavailable(void* handle) {
  g_state.calls.push_back("available");
  return g_state.available;
}
#endif

// Logs a null handle under its own text, so a test can tell the two exits apart.
void On_Exit_CI(void* handle) { g_state.calls.push_back(handle ? "exit" : "exit null"); }

}  // extern "C"
