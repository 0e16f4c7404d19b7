/*
 * Turns a PMT section into a CA PMT in the caller's buffer. The section is cut to its declared
 * length and parsed, then a header and the program's CA part are written, followed by one entry
 * per stream whose type is marked InCaPmt. CA descriptors are copied whole, and what the program
 * level holds helps decide whether the streams carry theirs.
 */
#include "dvbdata/pmt/CaPmtBuilder.h"

#include <algorithm>
#include <vector>

#include "dvbdata/pmt/PmtSection.h"
#include "dvbdata/pmt/StreamTypes.h"
#include "platform/rtl/SpanWriter.h"

namespace dvb {
namespace {

constexpr uint8_t CaDescriptorTag = 0x09;
constexpr uint8_t ListManagementOnly = 3;
constexpr uint8_t CmdOkDescrambling = 1;

std::vector<uint8_t> CopyCaDescriptors(std::span<const uint8_t> area) {
  std::vector<uint8_t> out;
  ForEachDescriptor(area, [&](uint8_t tag, std::span<const uint8_t> body) {
    if (tag != CaDescriptorTag) return;
    out.push_back(tag);
    out.push_back(uint8_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
  });
  return out;
}

// The CA part of a program or stream entry: length with the four reserved
// bits, then ok_descrambling and the descriptors, or just F0 00.
void WriteCaPart(rtl::SpanWriter& w, const std::vector<uint8_t>& descriptors) {
  if (descriptors.empty()) {
    w.u16be(0xF000);
    return;
  }
  // The extra 1 counts the command byte: one descriptor of 6 bytes gives length 7, written as F0
  // 07.
  w.u16be(uint16_t(0xF000 | (descriptors.size() + 1)));
  w.u8(CmdOkDescrambling);
  w.bytes(descriptors);
}

}  // namespace

size_t BuildCaPmt(std::span<const uint8_t> pmt, std::span<uint8_t> out, bool ignoreEsCa) {
  if (out.empty()) return 0;
  const std::optional<TPmtSection> s = TPmtSection::Read(pmt.first(std::min(DeclaredSectionSize(pmt), pmt.size())));
  if (!s) return 0;

  rtl::SpanWriter w(out);
  w.u8(ListManagementOnly);
  w.u16be(s->ProgramNumber);
  w.u8(s->VersionByte);
  const std::vector<uint8_t> programCa = CopyCaDescriptors(s->ProgramInfo);
  WriteCaPart(w, programCa);
  // Without a program-level CA descriptor the streams keep theirs even under ignoreEsCa, or the
  // result would carry none.
  const bool streamCa = programCa.empty() || !ignoreEsCa;

  for (const TPmtStreamEntry& e : s->Streams) {
    const TStreamType* type = FindStreamType(e.Type);
    if (type == nullptr || !type->InCaPmt) continue;
    w.u8(e.Type);
    w.u16be(uint16_t(0xE000 | e.Pid));
    WriteCaPart(w, streamCa ? CopyCaDescriptors(e.Descriptors) : std::vector<uint8_t>{});
  }
  return w.result();
}

}  // namespace dvb
