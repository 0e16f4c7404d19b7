#pragma once
// A PMT section read field by field: the fixed header, the program
// descriptors and the elementary stream entries. Areas that run past the
// section are cut at its end (the CRC is never part of them, nor checked).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace dvb {

struct TPmtStreamEntry {
  uint8_t Type = 0;
  uint16_t Pid = 0;
  std::span<const uint8_t> Descriptors;
};

struct TPmtSection {
  static constexpr size_t MinSize = 16;  // header, PCR PID, program_info_length, CRC

  uint8_t TableId = 0;
  uint16_t ProgramNumber = 0;
  uint8_t VersionByte = 0;  // as sent, reserved bits included
  uint8_t Version = 0;
  bool Current = false;
  uint16_t PcrPid = 0;
  std::span<const uint8_t> ProgramInfo;
  std::vector<TPmtStreamEntry> Streams;  // every entry whose five header bytes are inside

  // Null when the section is shorter than the fixed fields.
  static std::optional<TPmtSection> Read(std::span<const uint8_t> section);
};

// section_length + 3 as the section's header declares it; 0 when it has no header.
inline size_t DeclaredSectionSize(std::span<const uint8_t> section) {
  return section.size() < 3 ? 0 : size_t((section[1] & 0x0F) << 8 | section[2]) + 3;
}

// Calls f(tag, body) for each descriptor lying wholly inside the area; a
// descriptor running past it ends the walk.
template <class F>
void ForEachDescriptor(std::span<const uint8_t> area, F&& f) {
  size_t pos = 0;
  while (pos + 2 <= area.size()) {
    const size_t length = area[pos + 1];
    if (pos + 2 + length > area.size()) break;
    f(area[pos], area.subspan(pos + 2, length));
    pos += 2 + length;
  }
}

}  // namespace dvb
