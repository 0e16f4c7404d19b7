#pragma once
// A small transport stream for the demultiplexer object's tests: MPEG-2 video
// on 0x100 (open PES, a sequence header in front of each), MPEG audio layer II
// on 0x101 (bounded PES of whole frames), a PCR on 0x102 before each pair
// and one packet of PID 0 for the "Data" pin, 40 ms apart.
#include <cstdint>

#include "streamengine/headers/tests/HeaderBuilders.h"
#include "streamengine/demux/tests/PesPackets.h"
#include "testing/TsBuilder.h"

namespace streamengine::test {

constexpr uint16_t kVideoPid = 0x100, kAudioPid = 0x101, kPcrPid = 0x102;

// An adaptation-field-only packet carrying pcr (27 MHz).
inline Bytes PcrPacket(uint16_t pid, int64_t pcr) {
  const auto p = testing_support::BuildTsPacket(
      {.pid = pid, .payloadPresent = false, .adaptation = testing_support::AdaptationSpec{.pcr = uint64_t(pcr), .minLength = 183}});
  return Bytes(p.begin(), p.end());
}

struct TAvStream {
  Bytes ts;
  Bytes video;  // payload of every video PES but the last, which stays open
  Bytes audio;  // payload of every audio PES
  int64_t lastVideoPts = 0;
};

inline TAvStream AvStream(int count, size_t videoSize = 3000) {
  TAvStream s;
  uint8_t vcc = 0, acc = 0, dcc = 0;
  const Bytes sequence = testing::Mpeg2SequenceHeader({});
  for (int i = 0; i < count; ++i) {
    const int64_t pts = 900000 + 3600 * int64_t(i);
    const Bytes pcr = PcrPacket(kPcrPid, (pts - 9000) * 300);
    s.ts.insert(s.ts.end(), pcr.begin(), pcr.end());
    Bytes video = sequence;
    for (size_t j = video.size(); j < videoSize; ++j) video.push_back(uint8_t(j * 13 + i));
    const Bytes vpes = PacketBytes(Pes(0xE0, 0, pts, false, video), vcc, kVideoPid);
    s.ts.insert(s.ts.end(), vpes.begin(), vpes.end());
    if (i + 1 < count) s.video.insert(s.video.end(), video.begin(), video.end());
    s.lastVideoPts = pts;
    Bytes audio;
    for (int f = 0; f < 2; ++f) {
      Bytes frame = testing::MpegAudioFrame(3, 2, 10, 1, false, 0, 576);  // layer II, 192 kbit/s, 48 kHz
      frame[100] = uint8_t(i);
      audio.insert(audio.end(), frame.begin(), frame.end());
    }
    const Bytes apes = PacketBytes(Pes(0xC0, 0, pts, true, audio), acc, kAudioPid);
    s.ts.insert(s.ts.end(), apes.begin(), apes.end());
    s.audio.insert(s.audio.end(), audio.begin(), audio.end());
    Bytes other(188, 0xFF);
    other[0] = 0x47;
    other[3] = uint8_t(0x10 | (dcc++ & 0x0F));
    s.ts.insert(s.ts.end(), other.begin(), other.end());
  }
  return s;
}

}  // namespace streamengine::test
