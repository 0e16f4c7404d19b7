#pragma once
// The PAT, PMT and SDT sections as the transport-stream probe reads them. Each
// parser takes one complete section (3 + section_length bytes) and gives
// nothing when the section's inner lengths do not fit it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "streamengine/probes/UMPEG2Reader.h"

namespace streamengine {

constexpr uint8_t kTableIdPat = 0x00;
constexpr uint8_t kTableIdPmt = 0x02;
constexpr uint8_t kTableIdSdt = 0x42;

struct TPatProgram {
  uint16_t ServiceId = 0;
  uint16_t PMTPID = 0;
};

struct TPatSection {
  uint8_t LastSectionNumber = 0;
  std::vector<TPatProgram> Programs;  // without the network PID entry and invalid PIDs
};

// Sections shorter than 16 bytes hold no program and give nothing.
std::optional<TPatSection> ParsePatSection(std::span<const uint8_t> section);

struct TPmtSection {
  uint16_t ServiceId = 0;
  uint16_t PCRPID = 0;
  std::vector<TElement> Elements;  // the streams of known types, with PID, kind and language
};

std::optional<TPmtSection> ParsePmtSection(std::span<const uint8_t> section);

struct TSdtName {
  uint16_t ServiceId = 0;
  std::string Name;  // UTF-8
};

// The service names of the section's service and multilingual service name
// descriptors; services without a name are left out.
std::optional<std::vector<TSdtName>> ParseSdtSection(std::span<const uint8_t> section);

}  // namespace streamengine
