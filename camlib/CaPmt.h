#pragma once
// The ca_pmt the CAM gets for the caller's channel: the PMT section of a
// CI_PMT_REQUEST ([0] ca_pmt_list_management, [1] ca_pmt_cmd_id, [2..] the
// section) turned into a ca_pmt whose CA descriptors are filtered by the CA
// systems the CAM listed in its ca_info.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

constexpr size_t CAS_MAX_CA_PMT = 1024;  // the largest ca_pmt the APDU framing accepts
// Working buffer: the APDU header goes in front of the body, which starts
// CAS_CA_PMT_BODY_AT bytes in with its 2-byte length.
constexpr size_t CAS_CA_PMT_BODY_AT = 6;
constexpr size_t CAS_CA_PMT_BUFFER = CAS_CA_PMT_BODY_AT + 2 + CAS_MAX_CA_PMT;
constexpr uint8_t CAS_NO_CA_PMT = 255;  // out offset of a failed build

struct TPmtDescriptor {
  uint8_t tag = 0;
  std::vector<uint8_t> bytes;  // the body, without tag and length
};
struct TPmtStream {
  uint8_t streamType = 0;
  uint8_t pid[2] = {};  // as in the section, reserved bits included
  std::vector<TPmtDescriptor> descriptors;
};
struct TParsedPmt {
  uint16_t programNumber = 0;
  uint8_t version = 0;
  uint8_t currentNext = 0;
  std::vector<TPmtDescriptor> descriptors;
  std::vector<TPmtStream> streams;
};

// Parses the section of a CI_PMT_REQUEST; false when it is no usable PMT.
// A stream that does not fit ends the stream list.
bool cas_parse_pmt(const uint8_t* request, size_t length, TParsedPmt& out);

// The descriptor steps. caSystems is the CAM's list; matched the program-level
// CA descriptors of its systems (empty unless it lists exactly one).
void SearchCADescriptor_ProgramLevel(const TParsedPmt& pmt, uint16_t caSystemId, std::vector<TPmtDescriptor>& matched);
std::vector<TPmtDescriptor> FilterCADescriptor_ProgLevel(const TParsedPmt& pmt, const std::vector<TPmtDescriptor>& matched);
std::vector<TPmtDescriptor> FilterCADescriptor(const TPmtStream& stream, std::span<const uint16_t> caSystems);
std::vector<TPmtDescriptor> AddCADescriptor_ESLevel(const TPmtStream& stream, const std::vector<TPmtDescriptor>& matched);

// Writes the 2-byte length (high first) and the ca_pmt into output; returns
// the ca_pmt's length, 0 when the PMT is unusable or the ca_pmt would pass
// CAS_MAX_CA_PMT or the output.
size_t cas_build_ca_pmt_body(const uint8_t* request, size_t length, std::span<const uint16_t> caSystems,
                             std::span<uint8_t> output);
// Builds the body CAS_CA_PMT_BODY_AT bytes into buffer and frames it as a
// ca_pmt APDU; the APDU starts at *offset (2, 3 or 4) and is *apduLength
// bytes long. On failure *offset is CAS_NO_CA_PMT and false is returned.
bool cas_build_ca_pmt(const uint8_t* request, size_t length, std::span<const uint16_t> caSystems,
                      std::span<uint8_t, CAS_CA_PMT_BUFFER> buffer, uint8_t* offset, size_t* apduLength);
