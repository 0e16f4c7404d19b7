#pragma once
// The parameter blocks of the SkyStar2 driver library: fixed sizes,
// little-endian 32-bit cells, all bytes not named zero.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace hardware {

template <size_t N>
struct TSkyBlock {
  std::array<uint8_t, N> Bytes{};

  void Put32(size_t at, uint32_t v) {
    for (size_t i = 0; i < 4; ++i) Bytes.at(at + i) = uint8_t(v >> (8 * i));
  }
  void Put16(size_t at, uint16_t v) {
    Bytes.at(at) = uint8_t(v);
    Bytes.at(at + 1) = uint8_t(v >> 8);
  }
  uint32_t Get32(size_t at) const {
    return uint32_t(Bytes.at(at)) | uint32_t(Bytes.at(at + 1)) << 8 | uint32_t(Bytes.at(at + 2)) << 16 |
           uint32_t(Bytes.at(at + 3)) << 24;
  }
  uint16_t Get16(size_t at) const { return uint16_t(Bytes.at(at) | Bytes.at(at + 1) << 8); }
  std::span<uint8_t> Span() { return Bytes; }
};

// Stream sets and their stream numbers.
constexpr uint32_t SkyFilteredStream = 1024, SkyFullStream = 32768, SkyAllStreams = 65535;
constexpr uint32_t SkyFilteredStreamNr = 10, SkyFullStreamNr = 15;

// Tuner block (SkyAdapterTunerSet/Get), 128 bytes.
struct TSkyTunerBlock : TSkyBlock<128> {
  enum : size_t {
    Frequency = 0, Lnb = 4, SymbolRate = 8, Fec = 12, Polarisation = 16, Band = 20, SwitchWord = 24,
    Modulation = 28, Locked = 32, Set = 40, Bandwidth = 72, Level = 80,
  };
};
constexpr uint32_t SkyLnbOff = 10;  // polarisation value that switches the LNB supply off

// Stream block (open/close streams), 352 bytes: the set, and 0x1FFF in the
// cell of the stream number (4 x (number + 17)).
TSkyBlock<352> SkyStreamBlock(uint32_t streamSet, uint32_t streamNr);
// Stream switch block (streaming start/stop), 32 bytes.
TSkyBlock<32> SkySwitchBlock(uint32_t streamSet, bool start);
// PID list block of the filtered stream, 90 bytes: at most SkyPidListMax PIDs.
constexpr size_t SkyPidListMax = 39;
TSkyBlock<90> SkyPidListBlock(std::span<const uint16_t> pids, bool add);
std::vector<uint16_t> SkyPidListPids(const TSkyBlock<90>& block);
// PID mask block of the full stream, 160 bytes.
TSkyBlock<160> SkyPidMaskBlock();
// Register block, 32 bytes: mode 1 reads, others write.
TSkyBlock<32> SkyRegisterBlock(uint32_t reg, uint32_t mode, uint32_t value);
// DiSEqC block, 20 bytes: at most 16 message bytes.
TSkyBlock<20> SkyDiSEqCBlock(std::span<const uint8_t> message);

// One record of the adapter list (416 bytes each, up to 16).
struct TSkyAdapterRecord {
  uint32_t Key = 0;
  std::array<uint8_t, 6> Mac{};
  uint32_t Kind = 0;       // 1 cable, 2 terrestrial, 3 ATSC, other satellite
  uint32_t Filtering = 0;  // 1: the adapter needs PID filtering
  std::string Name;        // UTF-8
};
constexpr size_t SkyAdapterRecordSize = 416, SkyMaxAdapters = 16;
// The first count records of list; a count beyond what the list holds is cut.
std::vector<TSkyAdapterRecord> ReadSkyAdapterList(std::span<const uint8_t> list, uint32_t count);

}  // namespace hardware
