#pragma once
// A recording stand-in of the CAM library, built as libKavlet.so for the
// binding's tests: it answers with scripted replies and keeps every call.
// Tests reach its state through the extra export KavletStandIn.
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace standin {

using Reply = std::array<uint8_t, 1024>;

struct TKavletStandIn {
  // ---- Script
  void* startResult = reinterpret_cast<void*>(0x4B41);
  uint8_t available = 1;
  // Per command, the replies in order; without one the plain empty header.
  std::map<uint8_t, std::deque<Reply>> replies;

  // ---- Record: "start <name>", "exit <handle>", "available", "mmi <command>", "pmt"
  std::vector<std::string> calls;
  std::vector<std::vector<uint8_t>> mmiRequests;  // all 512 bytes
  std::vector<std::vector<uint8_t>> pmtRequests;  // as long as the length said
  void* lastFilter = nullptr;

  void Reset() { *this = TKavletStandIn{}; }
};

}  // namespace standin

extern "C" standin::TKavletStandIn* KavletStandIn();
