/*
 * Builds transport-stream test data in layers: sections and PES packets become byte vectors, which
 * TsWriter cuts into 188-byte packets. Packets made by the writer go through TsWriter::Packet,
 * which sets the continuity counter and hands the spec to BuildTsPacket for the byte layout. The
 * counters live in the writer, so consecutive calls for one PID continue its sequence, and the
 * order of calls decides the numbers.
 */
#include "testing/TsBuilder.h"

#include <algorithm>

namespace testing_support {

uint32_t ReferenceCrc32Mpeg2(const uint8_t* data, size_t size) {
  uint32_t crc = 0xFFFFFFFFu;
  for (size_t i = 0; i < size; ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      const bool in = ((data[i] >> bit) & 1u) != 0;
      const bool top = (crc & 0x80000000u) != 0;
      crc <<= 1;
      // The register shifts left, most significant bit first; the polynomial is applied when the
      // incoming bit differs from the bit just shifted out. There is no reflection and no final
      // XOR.
      if (in != top) crc ^= 0x04C11DB7u;
    }
  }
  return crc;
}

namespace {

// Must run last, because the checksum covers everything already in the vector, header included. It
// is stored big-endian.
void AppendCrc(std::vector<uint8_t>& s) {
  const uint32_t crc = ReferenceCrc32Mpeg2(s.data(), s.size());
  for (int shift = 24; shift >= 0; shift -= 8) s.push_back(uint8_t(crc >> shift));
}

// The length counts the bytes after these three, CRC included, and only its low 12 bits fit. 0x30
// sets the two reserved bits.
void SectionHeader(std::vector<uint8_t>& s, uint8_t tableId, bool syntax, bool privateIndicator, size_t length) {
  s.push_back(tableId);
  s.push_back(uint8_t((syntax ? 0x80 : 0) | (privateIndicator ? 0x40 : 0) | 0x30 | ((length >> 8) & 0x0F)));
  s.push_back(uint8_t(length));
}

// Size of the adaptation field (length byte included) before any growth for filling.
size_t NaturalAdaptationSize(const std::optional<AdaptationSpec>& a) {
  if (!a) return 0;
  // The flags byte exists only if something needs it. A PCR gives 1 + 6 = 7, so the field takes 8
  // bytes with its length byte. The cap of 183 keeps the whole field within the 184 bytes after
  // the packet header.
  size_t length = (a->discontinuity || a->randomAccess || a->pcr) ? 1 + (a->pcr ? 6 : 0) : 0;
  length = std::max(length, a->minLength);
  return 1 + std::min<size_t>(length, 183);
}

}  // namespace

std::vector<uint8_t> BuildLongSection(const LongSectionSpec& spec) {
  std::vector<uint8_t> s;
  // Five bytes from the extension to the last section number, then the body and four CRC bytes: an
  // empty body gives length 9 and a 12-byte section.
  SectionHeader(s, spec.tableId, true, spec.privateIndicator, 5 + spec.body.size() + 4);
  s.push_back(uint8_t(spec.extension >> 8));
  s.push_back(uint8_t(spec.extension));
  s.push_back(uint8_t(0xC0 | (spec.version & 0x1F) << 1 | (spec.currentNext ? 1 : 0)));
  s.push_back(spec.sectionNumber);
  s.push_back(spec.lastSectionNumber);
  s.insert(s.end(), spec.body.begin(), spec.body.end());
  AppendCrc(s);
  return s;
}

std::vector<uint8_t> BuildShortSection(uint8_t tableId, std::span<const uint8_t> body, bool withCrc,
                                       bool privateIndicator) {
  std::vector<uint8_t> s;
  SectionHeader(s, tableId, false, privateIndicator, body.size() + (withCrc ? 4 : 0));
  s.insert(s.end(), body.begin(), body.end());
  if (withCrc) AppendCrc(s);
  return s;
}

void UpdateSectionCrc(std::vector<uint8_t>& section) {
  // Too short to hold a CRC, so it is left untouched. Otherwise the size stays the same and the
  // length field needs no update.
  if (section.size() < 4) return;
  section.resize(section.size() - 4);
  AppendCrc(section);
}

std::array<uint8_t, 5> EncodeTimestamp(uint8_t prefix, uint64_t ts) {
  // The 33 bits are split 3, 15 and 15, each group followed by a marker bit of 1. Prefix 2 with
  // 90000 gives 21 00 05 BF 21 in hex.
  return {uint8_t(prefix << 4 | ((ts >> 29) & 0x0E) | 1), uint8_t(ts >> 22), uint8_t(((ts >> 14) & 0xFE) | 1),
          uint8_t(ts >> 7), uint8_t(((ts << 1) & 0xFE) | 1)};
}

std::vector<uint8_t> BuildPesPacket(const PesSpec& spec) {
  std::vector<uint8_t> p = {0x00, 0x00, 0x01, spec.streamId, 0, 0};
  if (spec.optionalHeader) {
    const bool pts = spec.pts.has_value();
    const bool dts = pts && spec.dts.has_value();
    p.push_back(0x80);
    p.push_back(uint8_t(pts ? (dts ? 0xC0 : 0x80) : 0));
    p.push_back(uint8_t(pts ? (dts ? 10 : 5) : 0));
    if (pts) {
      auto t = EncodeTimestamp(dts ? 3 : 2, *spec.pts);
      p.insert(p.end(), t.begin(), t.end());
    }
    if (dts) {
      auto t = EncodeTimestamp(1, *spec.dts);
      p.insert(p.end(), t.begin(), t.end());
    }
  }
  p.insert(p.end(), spec.payload.begin(), spec.payload.end());
  // The length excludes the six bytes up to and including the length field itself. Those two bytes
  // were pushed as zero and stay so when the size is unbounded or doesn't fit 16 bits.
  const size_t length = p.size() - 6;
  if (!spec.unboundedLength && length <= 0xFFFF) {
    p[4] = uint8_t(length >> 8);
    p[5] = uint8_t(length);
  }
  return p;
}

TsPacket BuildTsPacket(const TsPacketSpec& spec) {
  TsPacket p;
  // Whatever is not written later remains 0xFF, which serves as stuffing both in the adaptation
  // field and after a short payload.
  p.fill(0xFF);
  p[0] = 0x47;
  p[1] = uint8_t((spec.transportError ? 0x80 : 0) | (spec.unitStart ? 0x40 : 0) | (spec.priority ? 0x20 : 0) |
                 ((spec.pid >> 8) & 0x1F));
  p[2] = uint8_t(spec.pid);

  std::optional<AdaptationSpec> adaptation = spec.adaptation;
  size_t afSize = NaturalAdaptationSize(adaptation);
  if (!spec.payloadPresent) {
    if (!adaptation) adaptation.emplace();
    afSize = 184;
  } else if (spec.fill == TsFill::Adaptation && spec.payload.size() < 184 - afSize) {
    if (!adaptation) adaptation.emplace();
    afSize = 184 - spec.payload.size();
  }
  p[3] = uint8_t((spec.scrambling & 3) << 6 | (adaptation ? 0x20 : 0) | (spec.payloadPresent ? 0x10 : 0) |
                 (spec.continuity & 0x0F));

  size_t pos = 4;
  if (adaptation) {
    const size_t length = afSize - 1;
    p[pos++] = uint8_t(length);
    // A 183-byte payload leaves room for the length byte alone, which is then 0 with no flags byte
    // after it.
    if (length > 0) {
      p[pos++] = uint8_t((adaptation->discontinuity ? 0x80 : 0) | (adaptation->randomAccess ? 0x40 : 0) |
                         (adaptation->pcr ? 0x10 : 0));
      if (adaptation->pcr) {
        // The 27 MHz value is split into a 33-bit 90 kHz base and a remainder of 0 to 299:
        // 27000000 gives base 90000 and extension 0.
        const uint64_t base = (*adaptation->pcr / 300) & 0x1FFFFFFFFull;
        const uint32_t ext = uint32_t(*adaptation->pcr % 300);
        p[pos++] = uint8_t(base >> 25);
        p[pos++] = uint8_t(base >> 17);
        p[pos++] = uint8_t(base >> 9);
        p[pos++] = uint8_t(base >> 1);
        p[pos++] = uint8_t((base & 1) << 7 | 0x7E | ext >> 8);
        p[pos++] = uint8_t(ext);
      }
    }
    pos = 4 + afSize;  // the rest of the field stays 0xFF stuffing
  }
  if (spec.payloadPresent) {
    const size_t take = std::min(spec.payload.size(), TsPacketSize - pos);
    std::copy_n(spec.payload.begin(), take, p.begin() + pos);
  }
  return p;
}

uint8_t TsWriter::TakeContinuity(uint16_t pid) {
  // A PID seen for the first time gets a zero-initialised entry, so its counter starts at 0.
  uint8_t& next = next_[pid];
  const uint8_t cc = next;
  next = (next + 1) & 0x0F;
  return cc;
}

TsPacket TsWriter::Packet(TsPacketSpec spec) {
  if (spec.payloadPresent)
    spec.continuity = TakeContinuity(spec.pid);
  else
    spec.continuity = uint8_t((next_[spec.pid] + 15) & 0x0F);  // repeats the last counter
  return BuildTsPacket(spec);
}

std::vector<TsPacket> TsWriter::Sections(uint16_t pid, const std::vector<std::vector<uint8_t>>& sections,
                                         bool packed) {
  std::vector<TsPacket> out;
  if (!packed) {
    for (const auto& s : sections) {
      // One section per call makes a fresh run, so its last packet is padded instead of shared.
      auto part = Sections(pid, {s}, true);
      out.insert(out.end(), part.begin(), part.end());
    }
    return out;
  }
  std::vector<uint8_t> stream;
  std::vector<size_t> starts;
  for (const auto& s : sections) {
    if (s.empty()) continue;
    starts.push_back(stream.size());
    stream.insert(stream.end(), s.begin(), s.end());
  }
  size_t pos = 0;
  size_t next = 0;
  while (pos < stream.size()) {
    while (next < starts.size() && starts[next] < pos) ++next;
    TsPacketSpec spec{.pid = pid};
    size_t room = 184;
    if (next < starts.size() && starts[next] - pos < 183) {
      spec.unitStart = true;
      // The pointer counts the bytes of the earlier section that come before the new start, and
      // takes one byte of room itself. With two 200-byte sections, the first packet carries 183
      // bytes and the second has pointer 17.
      spec.payload.push_back(uint8_t(starts[next] - pos));
      room = 183;
    }
    const size_t take = std::min(room, stream.size() - pos);
    spec.payload.insert(spec.payload.end(), stream.begin() + pos, stream.begin() + pos + take);
    pos += take;
    out.push_back(Packet(std::move(spec)));
  }
  return out;
}

std::vector<TsPacket> TsWriter::Pes(uint16_t pid, std::span<const uint8_t> pes, std::optional<uint64_t> pcr) {
  std::vector<TsPacket> out;
  size_t pos = 0;
  // Runs at least once, so an empty PES still yields one packet.
  do {
    TsPacketSpec spec{.pid = pid, .unitStart = pos == 0, .fill = TsFill::Adaptation};
    if (pos == 0 && pcr) spec.adaptation = AdaptationSpec{.randomAccess = true, .pcr = pcr};
    // With a PCR the first packet holds 184 - 8 = 176 bytes. A 400-byte PES then splits into 176,
    // 184 and 40.
    const size_t take = std::min(184 - NaturalAdaptationSize(spec.adaptation), pes.size() - pos);
    spec.payload.assign(pes.begin() + pos, pes.begin() + pos + take);
    pos += take;
    out.push_back(Packet(std::move(spec)));
  } while (pos < pes.size());
  return out;
}

std::vector<uint8_t> Concat(const std::vector<TsPacket>& packets) {
  std::vector<uint8_t> out;
  out.reserve(packets.size() * TsPacketSize);
  for (const auto& p : packets) out.insert(out.end(), p.begin(), p.end());
  return out;
}

size_t PacketPayloadOffset(const TsPacket& p) {
  const unsigned control = (p[3] >> 4) & 3;
  // Bit 0 of the control field marks a payload, bit 1 an adaptation field, whose length byte
  // doesn't count itself.
  if ((control & 1) == 0) return TsPacketSize;
  size_t offset = 4;
  if (control & 2) offset += 1 + p[4];
  return std::min(offset, TsPacketSize);
}

}  // namespace testing_support
