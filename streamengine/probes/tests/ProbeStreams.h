#pragma once
// Transport and program streams built for the media-file probe tests: PSI
// sections, PES packets of recognisable streams, and whole files.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "streamengine/headers/tests/HeaderBuilders.h"
#include "testing/TsBuilder.h"

namespace streamengine::test {

using Bytes = std::vector<uint8_t>;
using testing_support::BuildLongSection;
using testing_support::BuildPesPacket;
using testing_support::PesSpec;
using testing_support::TsPacket;
using streamengine::testing::Concat;

struct PmtStream {
  uint8_t type = 0;
  uint16_t pid = 0;
  Bytes descriptors{};
};

inline Bytes Descriptor(uint8_t tag, const Bytes& body) {
  Bytes d = {tag, uint8_t(body.size())};
  d.insert(d.end(), body.begin(), body.end());
  return d;
}

// ISO 639 language (0x0A), teletext (0x56) and subtitling (0x59) descriptors start with the code.
inline Bytes LanguageDescriptor(uint8_t tag, const std::string& code) {
  Bytes body(code.begin(), code.end());
  if (tag == 0x0A) body.push_back(0);  // audio type
  if (tag == 0x56) body.insert(body.end(), {0x09, 0x00});
  if (tag == 0x59) body.insert(body.end(), {0x10, 0x00, 0x01, 0x00, 0x01});
  return Descriptor(tag, body);
}

inline Bytes PatSection(const std::vector<std::pair<uint16_t, uint16_t>>& programs, uint8_t section = 0,
                        uint8_t last = 0) {
  Bytes body;
  for (const auto& [program, pid] : programs)
    body.insert(body.end(), {uint8_t(program >> 8), uint8_t(program), uint8_t(0xE0 | pid >> 8), uint8_t(pid)});
  return BuildLongSection({.tableId = 0x00, .extension = 1, .sectionNumber = section, .lastSectionNumber = last,
                           .privateIndicator = false, .body = body});
}

inline Bytes PmtSection(uint16_t serviceId, uint16_t pcrPid, const std::vector<PmtStream>& streams) {
  Bytes body = {uint8_t(0xE0 | pcrPid >> 8), uint8_t(pcrPid), 0xF0, 0x00};
  for (const PmtStream& s : streams) {
    body.insert(body.end(), {s.type, uint8_t(0xE0 | s.pid >> 8), uint8_t(s.pid), uint8_t(0xF0 | s.descriptors.size() >> 8),
                             uint8_t(s.descriptors.size())});
    body.insert(body.end(), s.descriptors.begin(), s.descriptors.end());
  }
  return BuildLongSection({.tableId = 0x02, .extension = serviceId, .privateIndicator = false, .body = body});
}

// Service descriptors (0x48) with a provider name; tableId 0x4A makes a BAT-shaped section instead.
inline Bytes SdtSection(const std::vector<std::pair<uint16_t, std::string>>& names, uint8_t tableId = 0x42) {
  Bytes body = {0x00, 0x01, 0xFF};
  for (const auto& [sid, name] : names) {
    Bytes d = {0x01, 3, 'O', 'r', 'v', uint8_t(name.size())};
    d.insert(d.end(), name.begin(), name.end());
    const Bytes descriptor = Descriptor(0x48, d);
    body.insert(body.end(), {uint8_t(sid >> 8), uint8_t(sid), 0xFC, uint8_t(0x80 | descriptor.size() >> 8),
                             uint8_t(descriptor.size())});
    body.insert(body.end(), descriptor.begin(), descriptor.end());
  }
  return BuildLongSection({.tableId = tableId, .extension = 1, .body = body});
}

// An MPEG-2 sequence header with its extension, padded to a picture's worth of bytes.
inline Bytes Mpeg2VideoPayload(int width, int height, int aspect, int rateCode, size_t length = 600) {
  using namespace streamengine::testing;
  Bytes b = Concat({Mpeg2SequenceHeader({.width = width, .height = height, .aspect = aspect, .rateCode = rateCode}),
                    Mpeg2SequenceExtension({})});
  b.resize(std::max(b.size(), length), 0x00);
  return b;
}

// Two MPEG-1 layer II frames, 256 kbit/s at 48 kHz (768 bytes each, 2160 ticks).
inline Bytes Mp2Frames(int count = 2) {
  using namespace streamengine::testing;
  Bytes b;
  for (int i = 0; i < count; ++i) {
    const Bytes f = MpegAudioFrame(3, 2, 12, 1, false, 0, 768);
    b.insert(b.end(), f.begin(), f.end());
  }
  return b;
}

// Two AC-3 frames, 448 kbit/s at 48 kHz, 5.1.
inline Bytes Ac3Frames(int count = 2) {
  using namespace streamengine::testing;
  Bytes b;
  for (int i = 0; i < count; ++i) {
    const Bytes f = Ac3Frame({}, 1792);
    b.insert(b.end(), f.begin(), f.end());
  }
  return b;
}

// A teletext PES packet as EN 300 472 lays it out: 184 bytes with a 36-byte header.
inline Bytes TeletextPes(uint64_t pts) {
  Bytes p = {0x00, 0x00, 0x01, 0xBD, 0x00, 178, 0x84, 0x80, 0x24};
  const auto t = testing_support::EncodeTimestamp(2, pts);
  p.insert(p.end(), t.begin(), t.end());
  p.resize(9 + 0x24, 0xFF);
  p.push_back(0x10);  // data_identifier
  for (int unit = 0; unit < 3; ++unit) {
    p.insert(p.end(), {0x02, 0x2C});
    p.resize(p.size() + 44, 0x55);
  }
  return p;
}

// A DVB subtitle PES packet with a page composition segment.
inline Bytes SubtitlePes(uint64_t pts) {
  return BuildPesPacket({.streamId = 0xBD, .pts = pts,
                         .payload = {0x20, 0x00, 0x0F, 0x10, 0x00, 0x01, 0x00, 0x02, 0x05, 0x04, 0xFF}});
}

inline Bytes Pes(uint8_t streamId, uint64_t pts, const Bytes& payload, bool unbounded = false) {
  return BuildPesPacket({.streamId = streamId, .pts = pts, .unboundedLength = unbounded, .payload = payload});
}

// A transport stream put together packet by packet.
class TsFile {
public:
  TsFile& Sections(uint16_t pid, const std::vector<Bytes>& sections) { return Add(writer_.Sections(pid, sections)); }
  TsFile& Pes(uint16_t pid, const Bytes& pes) { return Add(writer_.Pes(pid, pes)); }
  TsFile& Add(const std::vector<TsPacket>& packets) {
    for (const TsPacket& p : packets) bytes_.insert(bytes_.end(), p.begin(), p.end());
    return *this;
  }
  TsFile& Raw(const Bytes& b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
  }
  testing_support::TsWriter& Writer() { return writer_; }
  const Bytes& Data() const { return bytes_; }

private:
  testing_support::TsWriter writer_;
  Bytes bytes_;
};

}  // namespace streamengine::test
