#pragma once
// Interleaves sections and PES packets into one constant-rate transport
// stream that loops cleanly: every PID's packet count is a multiple of 16, so
// continuity counters run on across the loop, and the first PCR of a pass
// carries the discontinuity indicator, so timestamps may start over.
#include <cstdint>
#include <vector>

#include "testing/TsBuilder.h"

namespace broadcast {

class Multiplexer {
public:
  // `at`: 90 kHz from the start of the pass when the data is due.
  void AddSections(uint16_t pid, int64_t at, const std::vector<std::vector<uint8_t>>& sections);
  // A PES packet; its first packet carries the PCR when `pcr` (the PCR PID of a service).
  void AddPes(uint16_t pid, int64_t at, std::vector<uint8_t> pes, bool pcr, uint8_t scrambling = 0);

  // The stream of one pass lasting `ticks` (90 kHz); PCRs start at `pcrBase` (90 kHz).
  std::vector<uint8_t> Finish(uint64_t ticks, uint64_t pcrBase);

private:
  struct Chunk {
    int64_t at;
    uint16_t pid;
    bool pes;
    bool pcr;
    uint8_t scrambling;
    bool discontinuity = false;  // the first PCR of the pass
    std::vector<uint8_t> data;  // PES packet, or the sections' packets already made
    std::vector<testing_support::TsPacket> packets{};
  };
  static std::vector<testing_support::TsPacket> PesPackets(const Chunk& c, size_t extra);
  std::vector<Chunk> chunks_;
};

}  // namespace broadcast
