/*
 * Builds the bodies of PAT and PMT sections byte by byte, high byte first and with the reserved
 * bits set, and passes them to BuildLongSection with their table id. Desc, Lang and Ca make single
 * descriptors, which Join can string together for a program's or a Stream's descriptor loop.
 */
#pragma once
// PAT and PMT sections for the tests of the PMT parser and the CAM library.
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/TsBuilder.h"

namespace pmt_test {

using Bytes = std::vector<uint8_t>;

struct Stream {
  uint8_t type = 0;
  uint16_t pid = 0;
  Bytes descriptors{};
};

// The length is one byte, so body may hold at most 255 bytes.
inline Bytes Desc(uint8_t tag, const Bytes& body) {
  Bytes d{tag, uint8_t(body.size())};
  d.insert(d.end(), body.begin(), body.end());
  return d;
}

inline Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// ISO 639 language descriptor with audio type 0.
inline Bytes Lang(std::string_view code) { return Desc(0x0A, {uint8_t(code[0]), uint8_t(code[1]), uint8_t(code[2]), 0}); }
// The pid must fit in 13 bits, or it spills into the reserved bits. Ca(0x0B00, 0x1234) gives 09 04
// 0B 00 F2 34.
inline Bytes Ca(uint16_t system, uint16_t pid, const Bytes& priv = {}) {
  Bytes body{uint8_t(system >> 8), uint8_t(system), uint8_t(0xE0 | pid >> 8), uint8_t(pid)};
  body.insert(body.end(), priv.begin(), priv.end());
  return Desc(0x09, body);
}

inline Bytes Pat(uint16_t tsid, uint8_t version, const std::vector<std::pair<uint16_t, uint16_t>>& programs) {
  Bytes body;
  // Program 1 on pid 0x100 becomes 00 01 E1 00; program 0 names the network PID.
  for (auto [program, pid] : programs) {
    body.push_back(uint8_t(program >> 8));
    body.push_back(uint8_t(program));
    body.push_back(uint8_t(0xE0 | pid >> 8));
    body.push_back(uint8_t(pid));
  }
  return testing_support::BuildLongSection(
      {.tableId = 0, .extension = tsid, .version = version, .privateIndicator = false, .body = body});
}

inline Bytes Pmt(uint16_t program, uint8_t version, uint16_t pcrPid, const Bytes& programDescriptors,
                 const std::vector<Stream>& streams, bool currentNext = true) {
  // Each descriptor length shares its two bytes with four reserved bits: 300 bytes, 0x12C, become
  // F1 2C.
  Bytes body{uint8_t(0xE0 | pcrPid >> 8), uint8_t(pcrPid), uint8_t(0xF0 | programDescriptors.size() >> 8),
             uint8_t(programDescriptors.size())};
  body.insert(body.end(), programDescriptors.begin(), programDescriptors.end());
  for (const Stream& s : streams) {
    body.push_back(s.type);
    body.push_back(uint8_t(0xE0 | s.pid >> 8));
    body.push_back(uint8_t(s.pid));
    body.push_back(uint8_t(0xF0 | s.descriptors.size() >> 8));
    body.push_back(uint8_t(s.descriptors.size()));
    body.insert(body.end(), s.descriptors.begin(), s.descriptors.end());
  }
  // currentNext false announces a table that is not yet in force.
  return testing_support::BuildLongSection({.tableId = 2, .extension = program, .version = version,
                                            .currentNext = currentNext, .privateIndicator = false, .body = body});
}

}  // namespace pmt_test
