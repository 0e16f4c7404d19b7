// The media-file probes on streams built field by field.
#include "streamengine/probes/UMPEG2Reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

#include "streamengine/probes/UAudioESReader.h"
#include "streamengine/probes/UPSReader.h"
#include "streamengine/probes/UTSReader.h"
#include "streamengine/probes/tests/MemoryFileSystem.h"
#include "streamengine/probes/tests/ProbeStreams.h"
#include "testing/TempDir.h"

using namespace streamengine;
using namespace streamengine::test;

namespace {

constexpr uint64_t kStart = 900000;      // 10 s
constexpr uint64_t kFrame = 3600;        // 25 fps
constexpr uint64_t kAudioFrame = 2160;   // 1152 samples at 48 kHz

// Language is three characters without a terminator, so the length is passed explicitly. Three
// zero characters mean that no language was found.
std::string Lang(const TElement& e) { return e.Language == std::array<char, 3>{} ? "" : std::string(e.Language.data(), 3); }

// PAT, PMT (MPEG-2 video, MPEG audio "deu", teletext "ger"), optionally an SDT
// in front, and two PES packets of each stream 0.24 s apart.
Bytes ThreeStreamTs(bool withSdt) {
  TsFile ts;
  if (withSdt) ts.Sections(0x11, {SdtSection({{0x10, "Orvanta Test"}})});
  ts.Sections(0, {PatSection({{0x10, 0x1000}})});
  ts.Sections(0x1000, {PmtSection(0x10, 0x100,
                                  {{0x02, 0x100},
                                   {0x03, 0x101, LanguageDescriptor(0x0A, "deu")},
                                   {0x06, 0x102, LanguageDescriptor(0x56, "ger")}})});
  // Both steps cover the same time: 6 video frames of 3600 ticks and 10 audio frames of 2160 ticks
  // are each 21600 ticks, or 0.24 s at 90 kHz.
  for (uint64_t i : {0, 1}) {
    ts.Pes(0x100, Pes(0xE0, kStart + i * 6 * kFrame, Mpeg2VideoPayload(544, 576, 3, 3, 2100), true));
    ts.Pes(0x101, Pes(0xC0, kStart + i * 10 * kAudioFrame, Mp2Frames()));
    ts.Pes(0x102, TeletextPes(kStart + i * 6 * kFrame));
  }
  return ts.Data();
}

class Probe : public ::testing::Test {
protected:
  // The extra arguments go between the file name and the file system, which is how TAudioESReader
  // gets the kind it is asked for. The name is the same on each call, so a test that needs several
  // inputs opens them one after the other.
  template <class Reader, class... Args>
  std::unique_ptr<Reader> Open(const Bytes& bytes, Args... args) {
    files.Add("probe", bytes);
    return std::make_unique<Reader>("probe", args..., files);
  }
  // EXPECT is used because a gtest ASSERT cannot stand in a function that returns a value. After a
  // failure the caller still gets a TService, so tests check Found() or the number of elements
  // before they index into it.
  static TService Service(const TMPEG2Reader& r, int32_t index = 0) {
    TService s;
    EXPECT_TRUE(r.GetService(index, s)) << index;
    return s;
  }

  TMemoryFileSystem files;
};

}  // namespace

TEST_F(Probe, TransportStreamServiceWithItsStreams) {
  // Without an SDT the name is made from the service id in decimal, so 0x10 becomes "Service 16".
  // Everything else must come out the same in both rounds.
  for (const bool withSdt : {true, false}) {
    const Bytes file = ThreeStreamTs(withSdt);
    const auto r = Open<TTSReader>(file);
    ASSERT_EQ(r->Found(), 1);
    EXPECT_EQ(r->FileKind(), mfTransportStream);
    const TService s = Service(*r);
    EXPECT_EQ(s.ServiceId, 0x10);
    EXPECT_EQ(s.PMTPID, 0x1000);
    EXPECT_EQ(s.PCRPID, 0x100);
    // The SDT comes before the PAT and still names the service.
    EXPECT_EQ(s.Name, withSdt ? "Orvanta Test" : "Service 16");
    ASSERT_EQ(s.Elements.size(), 3u);

    const TElement& video = s.Elements[0];
    EXPECT_EQ(video.PID, 0x100);
    EXPECT_EQ(video.Kind, ekMpeg2Video);
    EXPECT_EQ(video.Width, 544);  // the sequence header's, not the defaults
    EXPECT_EQ(video.Height, 576);
    // Aspect code 3 in the sequence header stands for 16:9, and frame rate code 3 for 25 fps,
    // which is reported in thousandths as 25000.
    EXPECT_EQ(video.AspectX, 16);
    EXPECT_EQ(video.AspectY, 9);
    EXPECT_EQ(video.FrameRate, 25000);
    EXPECT_TRUE(video.Interlaced);
    EXPECT_EQ(video.Profile, 2);
    EXPECT_EQ(video.Level, 2);
    // A sequence header without quantiser matrices takes 12 bytes and the sequence extension 10,
    // together 22.
    EXPECT_EQ(video.HeaderData.size(), 22u);
    EXPECT_EQ(video.FirstPTS, int64_t(kStart));
    EXPECT_EQ(video.LastPTS, int64_t(kStart + 6 * kFrame));

    const TElement& audio = s.Elements[1];
    EXPECT_EQ(audio.Kind, ekMpegAudio);
    EXPECT_EQ(Lang(audio), "deu");
    EXPECT_EQ(audio.BitRate, 256);
    EXPECT_EQ(audio.SampleRate, 48000);
    // A Layer II frame has 144 * bit rate / sample rate bytes: 144 * 256000 / 48000 = 768.
    EXPECT_EQ(audio.FrameSize, 768);
    EXPECT_EQ(audio.AudioMode, 0);

    EXPECT_EQ(s.Elements[2].Kind, ekTeletext);
    EXPECT_EQ(Lang(s.Elements[2]), "ger");

    // The audio decides: 10 frames.
    EXPECT_DOUBLE_EQ(s.Duration, 10 * kAudioFrame / 90000.0);
    // The byte rate is taken over the whole file, tables and packet headers included, not over the
    // payload of the streams.
    EXPECT_DOUBLE_EQ(s.ByteRate, double(file.size()) / s.Duration);
  }
}

// Both streams carry data that does not fit the kind the PMT gives them. The kind must stay as
// listed, and the fields that would come from the data are filled with fixed values for that kind.
TEST_F(Probe, PmtKindWinsOverTheDataWithThatKindsDefaults) {
  TsFile ts;
  ts.Sections(0, {PatSection({{1, 0x1000}})});
  ts.Sections(0x1000, {PmtSection(1, 0x101, {{0x06, 0x101, Descriptor(0x6A, {0x00})}, {0x02, 0x102}})});
  ts.Pes(0x101, Pes(0xC0, kStart, Mp2Frames()));  // looks like MPEG audio
  ts.Pes(0x102, Pes(0xE0, kStart, Bytes(3000, 0x00), true));  // no recognisable video header
  const auto r = Open<TTSReader>(ts.Data());
  ASSERT_EQ(r->Found(), 1);
  const TService s = Service(*r);
  ASSERT_EQ(s.Elements.size(), 2u);
  EXPECT_EQ(s.Elements[0].Kind, ekAc3Audio);
  EXPECT_EQ(s.Elements[0].BitRate, 448);
  EXPECT_EQ(s.Elements[0].SampleRate, 48000);
  // A frame of 1536 samples at 48 kHz lasts 32 ms, and at 448 kbit/s that is 1792 bytes.
  EXPECT_EQ(s.Elements[0].FrameSize, 1792);
  EXPECT_EQ(s.Elements[0].AudioMode, kMpgAudioModeAc3);
  // The time stamp comes from the PES header, so it is known even though the payload was not
  // recognised as the listed kind.
  EXPECT_EQ(s.Elements[0].FirstPTS, int64_t(kStart));
  EXPECT_EQ(s.Elements[1].Kind, ekMpeg2Video);
  EXPECT_EQ(s.Elements[1].Width, 720);
  EXPECT_EQ(s.Elements[1].AspectX, 4);
  EXPECT_TRUE(s.Elements[1].HeaderData.empty());
}

// With no PAT or PMT, services are formed from the first time stamps alone. A stream joins a group
// only when it starts close enough to its members, so the order of the streams and their distances
// decide the result.
TEST_F(Probe, StreamsNoPmtListsAreGroupedByStartTime) {
  TsFile ts;
  ts.Pes(0x200, Pes(0xE0, kStart, Mpeg2VideoPayload(720, 576, 2, 3, 2100), true));
  ts.Pes(0x201, Pes(0xC0, kStart + 45000, Mp2Frames()));           // 0.5 s later: same service
  ts.Pes(0x202, Pes(0xBD, kStart + 45000 + 900000, Ac3Frames()));  // 10 s later: another one
  // Within 2 s of the group's first member but not of its last: a group of its own.
  ts.Pes(0x203, TeletextPes(kStart - 150000));
  const auto r = Open<TTSReader>(ts.Data());
  ASSERT_EQ(r->Found(), 3);
  const TService first = Service(*r, 0);
  EXPECT_EQ(first.Name, "Unknown");
  EXPECT_EQ(first.ServiceId, 0);
  // 8191 is 0x1FFF, the PID of null packets, and stands here for a PID that is not known.
  EXPECT_EQ(first.PMTPID, 8191);
  EXPECT_EQ(first.PCRPID, 8191);
  ASSERT_EQ(first.Elements.size(), 2u);
  EXPECT_EQ(first.Elements[1].PID, 0x201);
  const TService second = Service(*r, 1);
  ASSERT_EQ(second.Elements.size(), 1u);
  EXPECT_EQ(second.Elements[0].Kind, ekAc3Audio);
  EXPECT_EQ(second.Elements[0].BitRate, 448);
  EXPECT_EQ(Service(*r, 2).Elements[0].Kind, ekTeletext);
  TService none;
  // Valid indexes run from 0 to Found() - 1, so both the first index past the end and a negative
  // one are refused.
  EXPECT_FALSE(r->GetService(3, none));
  EXPECT_FALSE(r->GetService(-1, none));
}

// PES time stamps have 33 bits and start again at 0. The last one is then smaller than the first,
// and the plain difference would be negative.
TEST_F(Probe, DurationAcrossATimeStampWrap) {
  constexpr uint64_t wrap = uint64_t(1) << 33;
  TsFile ts;
  // The five stamps are wrap - 4320, wrap - 2160, 0, 2160 and 4320. FirstPTS and LastPTS keep
  // these raw values; only the duration bridges the wrap, with 4320 + 4320 = 8640 ticks, or 0.096
  // s.
  for (uint64_t i = 0; i < 5; ++i) ts.Pes(0x101, Pes(0xC0, (wrap - 2 * kAudioFrame + i * kAudioFrame) % wrap, Mp2Frames()));
  const auto r = Open<TTSReader>(ts.Data());
  ASSERT_EQ(r->Found(), 1);
  const TService s = Service(*r);
  EXPECT_EQ(s.Elements[0].FirstPTS, int64_t(wrap - 2 * kAudioFrame));
  EXPECT_EQ(s.Elements[0].LastPTS, int64_t(2 * kAudioFrame));
  EXPECT_DOUBLE_EQ(s.Duration, 4 * kAudioFrame / 90000.0);
}

TEST_F(Probe, SmallPesPacketsStartAtTheFirstAndAreTakenAtTheEnd) {
  // An H.264 stream whose pictures are tiny: less than 2048 bytes in all, in
  // unbounded PES packets that end only with the file.
  using namespace streamengine::testing;
  TsFile ts;
  ts.Sections(0, {PatSection({{5, 0x1000}})});
  ts.Sections(0x1000, {PmtSection(5, 0x100, {{0x1B, 0x100}})});
  // Picture size and frame rate can come only from this parameter set, because the rest of the
  // payload is zero bytes. It is sent once, in the first PES packet.
  const Bytes sps = H264Sps({.vuiPresent = true, .vui = {.aspectIdc = 1, .timing = true}});
  for (uint64_t i = 0; i < 4; ++i)
    ts.Pes(0x100, Pes(0xE0, kStart + i * kFrame, i == 0 ? Concat({sps, Bytes(40, 0)}) : Bytes(40, 0), true));
  const auto r = Open<TTSReader>(ts.Data());
  ASSERT_EQ(r->Found(), 1);
  // The element is copied because Service returns a temporary, and a reference into it would
  // dangle after this line. at(0) throws on an empty list and so fails the test instead of reading
  // past the end.
  const TElement video = Service(*r).Elements.at(0);
  EXPECT_EQ(video.Kind, ekH264Video);
  EXPECT_EQ(video.Width, 1920);
  EXPECT_EQ(video.Height, 1088);
  EXPECT_EQ(video.FrameRate, 25000);
  EXPECT_EQ(video.FirstPTS, int64_t(kStart));
  // Nothing follows the fourth PES packet to close it, so its time stamp counts only if the reader
  // also takes what is still open at the end of the file.
  EXPECT_EQ(video.LastPTS, int64_t(kStart + 3 * kFrame));
}

TEST_F(Probe, OtherTablesOnTheSdtPidGiveNoNames) {
  TsFile ts;
  // Neither section may name service 0x10: the first is an SDT that lists only 0x99, and the
  // second does list 0x10 but has table id 0x4A, which belongs to the bouquet table.
  ts.Sections(0x11, {SdtSection({{0x99, "Elsewhere"}}), SdtSection({{0x10, "Bouquet"}}, 0x4A)});
  ts.Sections(0, {PatSection({{0x10, 0x1000}})});
  ts.Sections(0x1000, {PmtSection(0x10, 0x101, {{0x03, 0x101}})});
  ts.Pes(0x101, Pes(0xC0, kStart, Mp2Frames()));
  const auto r = Open<TTSReader>(ts.Data());
  ASSERT_EQ(r->Found(), 1);
  EXPECT_EQ(Service(*r).Name, "Service 16");
}

TEST_F(Probe, PacketLevelDamage) {
  // A PMT over two packets; the same PMT again on a fresh counter run.
  const Bytes pmt = PmtSection(1, 0x101, {{0x03, 0x101, Descriptor(0x0A, Bytes(200, 'x'))}});
  testing_support::TsWriter w;
  const auto pmtPackets = w.Sections(0x1000, {pmt});
  ASSERT_EQ(pmtPackets.size(), 2u);
  // The packets are built once and shared by the cases, which differ only in what stands between
  // the PAT and the audio.
  const auto audio = w.Pes(0x101, Pes(0xC0, kStart, Mp2Frames()));
  const auto pat = w.Sections(0, {PatSection({{1, 0x1000}})});

  // Without its PMT the audio stream is no listed service's.
  struct Case {
    const char* name;
    std::vector<TsPacket> packets;
    Bytes junk;  // between the PAT and the PMT
    const char* service;
  };
  const Case cases[] = {
      {"clean", {pmtPackets[0], pmtPackets[1]}, {}, "Service 1"},
      {"duplicate packet skipped", {pmtPackets[0], pmtPackets[0], pmtPackets[1]}, {}, "Service 1"},
      {"lost packet abandons the section", {pmtPackets[1]}, {}, "Unknown"},
      {"gap in the counters abandons the section", {pmtPackets[0], pmtPackets[0], pmtPackets[1]}, {}, "Unknown"},
      {"resynchronised after junk", {pmtPackets[0], pmtPackets[1]}, {0x00, 0x47, 0x12, 0x47, 0x47}, "Service 1"},
  };
  for (const Case& c : cases) {
    std::vector<TsPacket> packets = c.packets;
    // The low four bits of byte 3 are the continuity counter; the upper four hold other flags and
    // are kept. With a new counter the repeated packet is no longer a duplicate. The case is found
    // by the start of its name: renamed, it would be the same input as the duplicate case, which
    // expects "Service 1".
    if (std::string(c.name).starts_with("gap")) packets[1][3] = uint8_t((packets[1][3] & 0xF0) | 0x07);
    TsFile ts;
    // Only the last case has junk. It moves the packets after it by five bytes, and its three 0x47
    // bytes look like packet starts, so the reader has to find the real packet grid again.
    ts.Add(pat).Raw(c.junk).Add(packets).Add(audio);
    const auto r = Open<TTSReader>(ts.Data());
    ASSERT_EQ(r->Found(), 1) << c.name;
    EXPECT_EQ(Service(*r).Name, c.service) << c.name;
  }
}

TEST_F(Probe, LostPacketsInsidePesData) {
  // One frame per PES packet: a frame is confirmed only by the next one.
  testing_support::TsWriter w;
  std::vector<std::vector<TsPacket>> pes;
  // A frame of 768 bytes with its PES header needs five packets. Taking out index 2 leaves two
  // packets before the gap, which hold less than half of the frame.
  for (uint64_t i = 0; i < 3; ++i) pes.push_back(w.Pes(0x101, Pes(0xC0, kStart + i * kAudioFrame, Mp2Frames(1))));
  auto join = [](std::vector<std::vector<TsPacket>> parts) {
    TsFile ts;
    for (const auto& part : parts) ts.Add(part);
    return ts.Data();
  };
  // The packets come in by value, so the list in pes stays whole for the other case.
  auto without = [](std::vector<TsPacket> packets, size_t index) {
    packets.erase(packets.begin() + ptrdiff_t(index));
    return packets;
  };
  const std::pair<const char*, Bytes> cases[] = {
      // The first frame and the start of the second are held at the gap: recognised there.
      {"gap in the second packet", join({pes[0], without(pes[1], 2)})},
      // What is held at the gap is half a frame: the collector starts again and
      // the next two packets are recognised.
      {"gap in the first packet", join({without(pes[0], 2), pes[1], pes[2]})},
  };
  for (const auto& [name, bytes] : cases) {
    const auto r = Open<TTSReader>(bytes);
    ASSERT_EQ(r->Found(), 1) << name;
    const TElement audio = Service(*r).Elements.at(0);
    EXPECT_EQ(audio.Kind, ekMpegAudio) << name;
    EXPECT_EQ(audio.BitRate, 256) << name;
    // The start time is that of the first PES packet in both cases, even in the second one, where
    // the data of that packet is dropped and the stream is recognised from later frames.
    EXPECT_EQ(audio.FirstPTS, int64_t(kStart)) << name;
  }
}

TEST_F(Probe, OnlyFirstPassPacketsAreLookedAtAndTheLastPassReadsTheEnd) {
  testing_support::TsWriter w;
  TsFile ts;
  ts.Sections(0, {PatSection({{1, 0x1000}})});
  ts.Sections(0x1000, {PmtSection(1, 0x101, {{0x03, 0x101}, {0x03, 0x102}})});
  ts.Pes(0x101, Pes(0xC0, kStart, Mp2Frames()));
  const testing_support::TsPacket null = testing_support::BuildTsPacket({.pid = 0x1FFF});
  // Fills the file with null packets up to the given total and adds nothing if it is already that
  // long. Null packets belong to no stream but take up room, which places the audio at chosen
  // distances from both ends of the file.
  auto padTo = [&](size_t packets) {
    while (ts.Data().size() < packets * 188) ts.Add({null});
  };
  padTo(24500);
  ts.Pes(0x102, Pes(0xC0, kStart, Mp2Frames()));          // beyond the first pass
  ts.Pes(0x101, Pes(0xC0, kStart + 100 * kAudioFrame, Mp2Frames()));  // before the last pass
  padTo(49990);
  ts.Pes(0x101, Pes(0xC0, kStart + 900 * kAudioFrame, Mp2Frames()));
  padTo(50000);
  const auto r = Open<TTSReader>(ts.Data());
  ASSERT_EQ(r->Found(), 1);
  const TService s = Service(*r);
  // PID 0x102 is listed in the PMT, but its data starts too late to be seen, and a listed stream
  // without data is left out of the service.
  ASSERT_EQ(s.Elements.size(), 1u);
  EXPECT_EQ(s.Elements[0].LastPTS, int64_t(kStart + 900 * kAudioFrame));
}

// The reads the probe makes return what they return: a last load shorter than
// the buffer, or reads that come in pieces, give the same result as one read.
TEST_F(Probe, OnlyBytesReadAreLookedAt) {
  TsFile ts;
  ts.Sections(0, {PatSection({{1, 0x1000}})});
  ts.Sections(0x1000, {PmtSection(1, 0x101, {{0x03, 0x101}})});
  uint64_t pts = kStart;
  // 100 packets fill the first load exactly; the second load holds 12.
  while (ts.Data().size() < 112 * 188) {
    ts.Pes(0x101, Pes(0xC0, pts, Mp2Frames(1)));
    pts += kAudioFrame;
  }
  // The limit stays set in the file system once given, so the round without one has to come first.
  // 187 is one byte short of a packet, so no single read delivers a whole one, and 1 delivers the
  // file byte by byte.
  for (const size_t limit : {size_t(0), size_t(4096), size_t(187), size_t(1)}) {
    if (limit > 0) files.SetReadLimit(limit);
    const auto r = Open<TTSReader>(ts.Data());
    ASSERT_EQ(r->Found(), 1) << limit;
    // After the loop pts is one frame past the last packet written.
    EXPECT_EQ(Service(*r).Elements.at(0).LastPTS, int64_t(pts - kAudioFrame)) << limit;
  }
}

TEST_F(Probe, ProgramStream) {
  auto pack = [](uint8_t stuffing) {
    // The low three bits of the last byte give the number of stuffing bytes that follow the
    // 14-byte pack header. A reader that ignored them would miss the next start code after
    // pack(3).
    Bytes p = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, uint8_t(0xF8 | stuffing)};
    p.resize(p.size() + stuffing, 0xFF);
    return p;
  };
  const Bytes system = {0x00, 0x00, 0x01, 0xBB, 0x00, 0x0F, 0x80, 0x00, 0x01, 0x04, 0xE1, 0xFF,
                        0xE0, 0xE0, 0xE8, 0xBD, 0xE0, 0x20, 0xC0, 0xC0, 0x20};
  // AC-3 in private stream 1 behind a 4-byte substream header.
  const Bytes ac3 = Pes(0xBD, kStart + 300, Concat({Bytes{0x80, 0x02, 0x00, 0x01}, Ac3Frames()}));
  const Bytes padding = {0x00, 0x00, 0x01, 0xBE, 0x00, 0x04, 0xFF, 0xFF, 0xFF, 0xFF};
  // Each kind of unit that can stand between the PES packets appears here: pack headers with and
  // without stuffing, a system header, a padding packet and the end code.
  Bytes ps = Concat({pack(0), system, Pes(0xE0, kStart, Mpeg2VideoPayload(704, 576, 3, 3, 2100)), pack(3), ac3,
                     padding, pack(0), Pes(0xC0, kStart + 100, Mp2Frames()),
                     Pes(0xE0, kStart + 5 * kFrame, Bytes(100, 0)), Pes(0xC0, kStart + 100 + 20 * kAudioFrame, Mp2Frames()),
                     Bytes{0x00, 0x00, 0x01, 0xB9}});
  const auto r = Open<TPSReader>(ps);
  ASSERT_EQ(r->Found(), 1);
  EXPECT_EQ(r->FileKind(), mfProgramStream);
  const TService s = Service(*r, 7);  // the index does not matter
  EXPECT_EQ(s.Name, "Program Stream");
  EXPECT_EQ(s.PMTPID, 0);
  ASSERT_EQ(s.Elements.size(), 3u);
  // A program stream has no PIDs, so the PES stream id takes their place. The elements stand in
  // the order in which the streams first appear in the file.
  EXPECT_EQ(s.Elements[0].PID, 0xE0);
  EXPECT_EQ(s.Elements[0].Width, 704);
  // The second video packet holds only zero bytes. It adds no picture data but still moves the
  // last time stamp.
  EXPECT_EQ(s.Elements[0].LastPTS, int64_t(kStart + 5 * kFrame));
  EXPECT_EQ(s.Elements[1].PID, 0xBD);
  EXPECT_EQ(s.Elements[1].Kind, ekAc3Audio);
  EXPECT_EQ(s.Elements[1].BitRate, 448);
  EXPECT_EQ(s.Elements[2].PID, 0xC0);
  EXPECT_EQ(s.Elements[2].Kind, ekMpegAudio);
  // The AC-3 stream has one time stamp only; the MPEG audio decides.
  EXPECT_DOUBLE_EQ(s.Duration, 20 * kAudioFrame / 90000.0);

  // A pack header that is not followed by a start code fails the probe.
  Bytes broken = ps;
  // The first pack header has no stuffing, so byte 14 is the first byte of the system header's
  // start code.
  broken[14] = 0x12;
  EXPECT_EQ(Open<TPSReader>(broken)->Found(), 0);
}

TEST_F(Probe, AudioFiles) {
  using namespace streamengine::testing;
  struct Case {
    const char* name;
    Bytes file;
    uint8_t kind;
    int32_t found;
    uint16_t pid;
    int32_t bitRate;
  };
  Bytes mp2;
  for (int i = 0; i < 40; ++i) mp2 = Concat({mp2, Mp2Frames(1)});
  // These three inputs have two frames each, so they are not turned down merely for lack of a
  // second frame; that is a case of its own. The headers differ in one field: bit rate index 0 is
  // free format, and sample rate code 3 is reserved in both formats.
  const Bytes freeFormat = Concat({MpegAudioFrame(3, 2, 0, 1, false, 0, 768), MpegAudioFrame(3, 2, 0, 1, false, 0, 768)});
  const Bytes reservedRate = Concat({MpegAudioFrame(3, 2, 12, 3, false, 0, 768), MpegAudioFrame(3, 2, 12, 3, false, 0, 768)});
  const Bytes ac3Reserved = Concat({Ac3Frame({.fscod = 3}, 1792), Ac3Frame({.fscod = 3}, 1792)});
  const Case cases[] = {
      {"MPEG audio", mp2, ekMpegAudio, 1, 0xC0, 256},
      {"AC-3", Ac3Frames(10), ekAc3Audio, 1, 0xBD, 448},
      {"AC-3 asked as MPEG audio", Ac3Frames(10), ekMpegAudio, 0, 0, 0},
      {"ADTS asked as MPEG audio", Concat({AdtsFrame(1, 3, 2, 300), AdtsFrame(1, 3, 2, 300)}), ekMpegAudio, 0, 0, 0},
      {"free format: no bit rate", freeFormat, ekMpegAudio, 0, 0, 0},
      {"reserved sample rate", reservedRate, ekMpegAudio, 0, 0, 0},
      {"reserved AC-3 sample rate", ac3Reserved, ekAc3Audio, 0, 0, 0},
      {"one frame only", Mp2Frames(1), ekMpegAudio, 0, 0, 0},
      {"not an audio kind", mp2, ekAacAudio, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const auto r = Open<TAudioESReader>(c.file, c.kind);
    ASSERT_EQ(r->Found(), c.found) << c.name;
    // With nothing found there is no service to read, so the unsuccessful cases end here.
    if (c.found == 0) continue;
    const TService s = Service(*r);
    EXPECT_EQ(s.Name, "Audio Elementary Stream");
    EXPECT_EQ(s.PMTPID, 1);
    EXPECT_EQ(r->FileKind(), c.kind == ekAc3Audio ? mfAc3Audio : mfMpegAudio);
    // One kbit/s is 125 bytes per second, so 256 kbit/s gives 32000.
    EXPECT_DOUBLE_EQ(s.ByteRate, c.bitRate * 125.0);
    EXPECT_DOUBLE_EQ(s.Duration, double(c.file.size()) / s.ByteRate);
    ASSERT_EQ(s.Elements.size(), 1u);
    EXPECT_EQ(s.Elements[0].PID, c.pid) << c.name;
    EXPECT_EQ(s.Elements[0].Kind, c.kind);
    EXPECT_EQ(s.Elements[0].BitRate, c.bitRate);
    EXPECT_EQ(s.Elements[0].FirstPTS, 0);
    // An elementary stream has no time stamps, so they are made from the duration, rounded to
    // whole seconds first. The 40 MPEG frames are 30720 bytes, or 0.96 s, and give 90000; the ten
    // AC-3 frames last 0.32 s and give 0.
    EXPECT_EQ(s.Elements[0].LastPTS, std::llround(s.Duration) * 90000);
  }
}

TEST_F(Probe, DamagedFilesFindNothing) {
  // The fixed seed makes the noise the same on every run, so a failure can be repeated.
  std::mt19937 random(58);
  Bytes noise(100000);
  for (uint8_t& b : noise) b = uint8_t(random());
  Bytes syncedNoise = noise;
  // With a sync byte every 188 bytes the noise gets past the search for packets, and the random
  // headers and payloads behind it are parsed.
  for (size_t i = 0; i < syncedNoise.size(); i += 188) syncedNoise[i] = 0x47;
  const Bytes ts = ThreeStreamTs(true);
  // The SDT, PAT and PMT take one packet each. The service is then fully described, but it has no
  // stream data and must not be counted.
  const Bytes psiOnly(ts.begin(), ts.begin() + 3 * 188);

  const std::pair<const char*, Bytes> cases[] = {
      {"empty", {}}, {"noise", noise}, {"noise in packets", syncedNoise}, {"PSI without streams", psiOnly}};
  for (const auto& [name, bytes] : cases) {
    EXPECT_EQ(Open<TTSReader>(bytes)->Found(), 0) << name;
    EXPECT_EQ(Open<TPSReader>(bytes)->Found(), 0) << name;
    EXPECT_EQ(Open<TAudioESReader>(bytes, uint8_t(ekMpegAudio))->Found(), 0) << name;
    EXPECT_EQ(Open<TAudioESReader>(bytes, uint8_t(ekAc3Audio))->Found(), 0) << name;
  }
  // Cut anywhere: never more than the whole file holds.
  for (size_t cut = 0; cut < ts.size(); cut += 97) {
    const auto r = Open<TTSReader>(Bytes(ts.begin(), ts.begin() + ptrdiff_t(cut)));
    EXPECT_LE(r->Found(), 1);
  }
}

TEST(ProbeFiles, AFileThatCannotBeOpenedFindsNothing) {
  // The folder exists and only the file in it is missing. No file system is passed here, so the
  // readers use their default one.
  testing_support::TempDir dir;
  const TTSReader ts(dir.file("missing.ts"));
  EXPECT_EQ(ts.Found(), 0);
  EXPECT_EQ(ts.FileSize(), 1);
  TService s;
  EXPECT_FALSE(ts.GetService(0, s));
  EXPECT_EQ(TPSReader(dir.str()).Found(), 0);  // a folder
  EXPECT_EQ(TAudioESReader(dir.file("missing.mp2"), ekMpegAudio).Found(), 0);
}

// Only the video has two different time stamps: 90000 ticks are 1 s, and 1000 bytes over 1 s give
// the byte rate. The other two elements must neither shorten the duration nor bring in a division
// by zero.
TEST(ProbeDuration, ElementsWithoutMovingTimeStampsGiveNone) {
  TService s;
  s.Elements.resize(3);
  s.Elements[0].Kind = ekMpeg2Video;
  s.Elements[0].FirstPTS = 1000;
  s.Elements[0].LastPTS = 1000 + 90000;
  s.Elements[1].Kind = ekMpegAudio;  // no time at all
  s.Elements[2].Kind = ekAc3Audio;   // one time stamp: nothing to divide by
  s.Elements[2].FirstPTS = s.Elements[2].LastPTS = 5000;
  SetServiceDuration(s, 1000);
  EXPECT_DOUBLE_EQ(s.Duration, 1.0);
  EXPECT_DOUBLE_EQ(s.ByteRate, 1000.0);
  EXPECT_TRUE(std::isfinite(s.ByteRate));
}

// Each family (video, audio, teletext) gives one PID to the tuning record. A selected element
// wins, as the AC-3 track does in the first case; otherwise the first of its family is taken, as
// the AAC track is in the second.
TEST(ServiceToTuningRec, FirstOrSelectedOfEachFamily) {
  auto element = [](uint16_t pid, uint8_t kind, bool selected = false) {
    TElement e;
    e.PID = pid;
    e.Kind = kind;
    e.Selected = selected;
    return e;
  };
  struct Case {
    std::vector<TElement> elements;
    uint16_t vpid, apid, tele;
    // The last two cases separate the bits expected in encrypted: video alone gives 0x08 and audio
    // alone 0x10, so both together give 0x18. In ac3, AC-3 sound gives 0x01 and H.264 with AAC
    // gives 0x12.
    uint8_t ac3, encrypted;
  };
  const Case cases[] = {
      {{element(0x100, ekMpeg2Video), element(0x101, ekMpegAudio), element(0x102, ekAc3Audio, true)},
       0x100, 0x102, 0, 0x01, 0x18},
      {{element(0x100, ekH264Video), element(0x101, ekAacAudio), element(0x102, ekMpegAudio)}, 0x100, 0x101, 0, 0x12,
       0x18},
      {{element(0x100, ekVideo), element(0x101, ekTeletext), element(0x102, ekDvbSubtitles),
        element(0x103, ekPrivateData)},
       0x100, 0, 0x101, 0x00, 0x08},
      {{element(0xC0, ekMpegAudio)}, 0, 0xC0, 0, 0x00, 0x10},
  };
  for (const Case& c : cases) {
    TService s;
    s.ServiceId = 0x1234;
    s.PMTPID = 0x1000;
    s.PCRPID = 0x100;
    s.Elements = c.elements;
    const core::TTuningRec t = ServiceToTuningRec(s);
    EXPECT_EQ(t.SID, 0x1234);
    EXPECT_EQ(t.PMTPID, 0x1000);
    EXPECT_EQ(t.PCRPID, 0x100);
    EXPECT_EQ(t.VPID, c.vpid);
    EXPECT_EQ(t.APID, c.apid);
    EXPECT_EQ(t.TelePID, c.tele);
    EXPECT_EQ(t.AC3, c.ac3);
    EXPECT_EQ(t.Encrypted, c.encrypted);
    EXPECT_EQ(t.Frequency, 0u);
  }
}
