#pragma once
// Builders for transport-stream test data: long and short sections with CRC,
// PES packets, and 188-byte TS packets with continuity counters, adaptation
// fields, pointer fields, several sections per packet and stuffing.
//
//   testing_support::TsWriter ts;
//   auto eit = BuildLongSection({.tableId = 0x4E, .extension = 0x1234, .body = {...}});
//   auto packets = ts.Sections(0x12, {eit, eit2});          // packed, pointer fields set
//   std::vector<uint8_t> stream = Concat(packets);
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace testing_support {

// Bit-by-bit CRC-32/MPEG-2: slow and obviously right, an oracle for the fast one.
uint32_t ReferenceCrc32Mpeg2(const uint8_t* data, size_t size);

// ---- Sections ------------------------------------------------------------

struct LongSectionSpec {
  uint8_t tableId = 0;
  uint16_t extension = 0;  // table_id_extension: service id, program number, ...
  uint8_t version = 0;     // 5 bits
  bool currentNext = true;
  uint8_t sectionNumber = 0;
  uint8_t lastSectionNumber = 0;
  bool privateIndicator = true;
  std::vector<uint8_t> body{};  // the bytes after last_section_number, before the CRC
};

// section_syntax_indicator 1, section_length set, CRC_32 appended.
std::vector<uint8_t> BuildLongSection(const LongSectionSpec& spec);
// section_syntax_indicator 0; a CRC_32 only when asked (TOT has one, TDT none).
std::vector<uint8_t> BuildShortSection(uint8_t tableId, std::span<const uint8_t> body, bool withCrc = false,
                                       bool privateIndicator = true);
// Recomputes the last four bytes of a section after a test changed it.
void UpdateSectionCrc(std::vector<uint8_t>& section);

// ---- PES ---------------------------------------------------------------

struct PesSpec {
  uint8_t streamId = 0xE0;
  std::optional<uint64_t> pts{};  // 90 kHz, 33 bits
  std::optional<uint64_t> dts{};  // only written together with a PTS
  bool optionalHeader = true;   // false for padding and private_stream_2 style packets
  bool unboundedLength = false; // PES_packet_length 0 (video)
  std::vector<uint8_t> payload{};
};

// A PES packet; the length field is 0 when unbounded or above 65535.
std::vector<uint8_t> BuildPesPacket(const PesSpec& spec);
// The 5-byte PTS/DTS field with prefix (2 = PTS only, 3 = PTS of a pair, 1 = DTS).
std::array<uint8_t, 5> EncodeTimestamp(uint8_t prefix, uint64_t ts);

// ---- TS packets ----------------------------------------------------------

constexpr size_t TsPacketSize = 188;
using TsPacket = std::array<uint8_t, TsPacketSize>;

struct AdaptationSpec {
  bool discontinuity = false;
  bool randomAccess = false;
  std::optional<uint64_t> pcr{};  // 27 MHz
  size_t minLength = 0;         // adaptation_field_length at least this (stuffing 0xFF)
};

enum class TsFill {
  Stuffing,    // payload padded with 0xFF (sections)
  Adaptation,  // adaptation field grown so the payload ends the packet (PES)
};

struct TsPacketSpec {
  uint16_t pid = 0;
  bool unitStart = false;
  bool transportError = false;
  bool priority = false;
  uint8_t scrambling = 0;  // 2 bits
  uint8_t continuity = 0;  // 4 bits
  bool payloadPresent = true;
  std::optional<AdaptationSpec> adaptation{};
  std::vector<uint8_t> payload{};  // cut to what fits
  TsFill fill = TsFill::Stuffing;
};

TsPacket BuildTsPacket(const TsPacketSpec& spec);

// Keeps one continuity counter per PID and packetises sections and PES packets.
class TsWriter {
public:
  // The counter the next packet with payload on `pid` gets (0 unless set).
  void SetContinuity(uint16_t pid, uint8_t counter) { next_[pid] = counter & 0x0F; }
  uint8_t TakeContinuity(uint16_t pid);

  // Sections on one PID. Packed: each section follows the previous one directly,
  // a packet that contains a section start has PUSI and a pointer field to the
  // first one. Not packed: every section starts a packet of its own. The last
  // packet of a run is filled with 0xFF.
  std::vector<TsPacket> Sections(uint16_t pid, const std::vector<std::vector<uint8_t>>& sections,
                                 bool packed = true);
  // A PES packet split over packets; the last one is filled through its adaptation field.
  std::vector<TsPacket> Pes(uint16_t pid, std::span<const uint8_t> pes, std::optional<uint64_t> pcr = {});
  // One packet, its counter taken from this writer (unchanged for packets without payload).
  TsPacket Packet(TsPacketSpec spec);

private:
  std::map<uint16_t, uint8_t> next_;
};

std::vector<uint8_t> Concat(const std::vector<TsPacket>& packets);

// Small readers of a built packet's header, for test expectations.
inline uint16_t PacketPid(const TsPacket& p) { return uint16_t((p[1] & 0x1F) << 8 | p[2]); }
inline bool PacketUnitStart(const TsPacket& p) { return (p[1] & 0x40) != 0; }
inline uint8_t PacketContinuity(const TsPacket& p) { return p[3] & 0x0F; }
// Offset of the payload within the packet (188 when there is none).
size_t PacketPayloadOffset(const TsPacket& p);

}  // namespace testing_support
