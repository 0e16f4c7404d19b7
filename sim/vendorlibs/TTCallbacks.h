#pragma once
// The CI callback record the simulated TechnoTrend library takes by value in
// bdaapiOpenCI: 14 {function, context} pairs, both pointer-sized (the
// driver's 32-bit fields widened). Pair 0 OnSlotStatus(context, slot, status,
// const TTSlotInfo*), 2 OnDisplayString(context, slot, text, length16),
// 3 and 4 OnDisplayMenu menu and list form (context, slot, count16, buffer,
// length16), 6 OnInputRequest(context, slot, blind, answer length, unused32).
#include <cstdint>

namespace sim::vendorlibs {

struct TTCallbackPair {
  void* function;
  void* context;
};
struct TTCallbackRecord {
  TTCallbackPair pairs[14];
};
// Slot information: its second field points at the CAM's name.
struct TTSlotInfo {
  uintptr_t slot;
  const char* name;
};

}  // namespace sim::vendorlibs
