#pragma once
// Small transport streams for the world's tests.
#include <chrono>
#include <cstdint>
#include <optional>
#include <thread>
#include <vector>

#include "testing/TsBuilder.h"

namespace sim_test {

// `count` packets cycling through `pids`; every packet of pcrPid carries a
// PCR that advances by pcrStepMs per packet of that PID.
inline std::vector<uint8_t> CyclingStream(const std::vector<uint16_t>& pids, size_t count,
                                          std::optional<uint16_t> pcrPid = {}, uint32_t pcrStepMs = 10) {
  testing_support::TsWriter w;
  std::vector<testing_support::TsPacket> packets;
  uint64_t pcr = 0;
  for (size_t i = 0; i < count; ++i) {
    testing_support::TsPacketSpec spec{.pid = pids[i % pids.size()], .payload = {uint8_t(i)}};
    if (pcrPid && spec.pid == *pcrPid) {
      spec.adaptation = testing_support::AdaptationSpec{.pcr = pcr};
      pcr += uint64_t(pcrStepMs) * 27000;
    }
    packets.push_back(w.Packet(spec));
  }
  return testing_support::Concat(packets);
}

// Waits up to five seconds of real time for pred, for threads paced by a real clock.
template <class Pred>
bool WaitReal(Pred pred) {
  for (int i = 0; i < 5000 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return pred();
}

inline uint16_t PidAt(const uint8_t* p) { return uint16_t((p[1] & 0x1F) << 8 | p[2]); }

}  // namespace sim_test
