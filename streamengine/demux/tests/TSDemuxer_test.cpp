// The demultiplexer object: stream selection, the three input paths through
// AddData, the states, what the pins pop, statistics, bitrates and format
// waiting (here only its timeout; the found case needs a feeder thread).
#include "streamengine/demux/TSDemuxer.h"

#include <gtest/gtest.h>

#include <memory>

#include "platform/com/Guid.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/rtl/Clock.h"
#include "streamengine/headers/MediaTypes.h"
#include "streamengine/demux/tests/DemuxStreams.h"
#include "streamengine/demux/tests/FakeDemuxHost.h"

namespace streamengine {
namespace {

using test::Bytes;

// Drives a whole TTSDemuxer through its public calls: SetPids chooses the streams, Pause and Run
// start it, AddData brings bytes and PopBuffer hands out the result. Start, Feed and Drain wrap
// these steps and are used in that order; tests about the stopped state leave Start out.
// Everything runs on one thread, which works because the virtual clock moves by itself and a wait
// on an empty queue ends at once. Drain gives its buffers back, so the pool can be used again
// during a test.
struct TSDemuxerTest : ::testing::Test {
  TSDemuxerTest() : demux(std::make_unique<TTSDemuxer>(host)) {}

  TSourcePids Pids(uint16_t video, uint16_t audio, uint16_t pcr, uint32_t flags = 0) {
    TSourcePids p;
    p.VideoPid = video;
    p.AudioPid = audio;
    p.PcrPid = pcr;
    p.Flags = flags;
    return p;
  }
  // The selection comes first, then Pause before Run. If SetPids fails, the ASSERT leaves only
  // this helper and the demultiplexer stays unstarted.
  void Start(const TSourcePids& pids) {
    ASSERT_EQ(demux->SetPids(pids), com::S_OK);
    demux->Pause();
    demux->Run();
  }
  void Feed(const Bytes& bytes, size_t chunk) {
    // The last piece may be shorter than chunk. In live mode chunk has to be a multiple of 188, as
    // a packet cut in two is not joined again.
    for (size_t pos = 0; pos < bytes.size(); pos += chunk)
      demux->AddData(bytes.data() + pos, uint32_t(std::min(chunk, bytes.size() - pos)));
  }
  // Everything queued for a pin, buffers given back (an empty queue answers
  // at once on the auto-advancing clock).
  Bytes Drain(int32_t pin, int* buffers = nullptr, bool* ended = nullptr) {
    // The optional results are only added to or set to true, never cleared, so the caller has to
    // initialise them.
    Bytes out;
    while (TPESBufferPtr b = demux->PopBuffer(pin)) {
      if (buffers) ++*buffers;
      if (ended && b->EndOfStream) *ended = true;
      // Copied before the buffer goes back, because b is empty after the move below.
      out.insert(out.end(), b->Data(), b->Data() + b->Length);
      demux->ReturnBuffer(std::move(b));
    }
    return out;
  }

  rtl::VirtualClock time;  // auto-advancing: a pop on an empty queue returns at once
  // Stands before demux so that the virtual clock is in place when the demultiplexer is built and
  // until it is destroyed.
  rtl::ScopedClock scoped{time};
  test::TFakeDemuxHost host;
  std::unique_ptr<TTSDemuxer> demux;
};

TEST_F(TSDemuxerTest, SetPidsSelectsStreamsKindsAndPresets) {
  struct TCase {
    const char* name;
    uint16_t video, audio, pcr;
    uint32_t flags, count;
    int32_t videoPid, audioPid, pcrPid;
    uint8_t input, videoKind, audioKind;
    // The low 13 bits of a given PID are the PID itself and the bits above choose the kind: 0x8100
    // is PID 0x100 as H.264. Not selected is reported as -1, which is also what a PCR PID equal to
    // the video PID gives. With video the pool count is 1001, with audio alone 101, with neither
    // 1.
    int presets;
  } cases[] = {
      {"mpeg-2 and mpeg audio", 0x100, 0x101, 0x102, 0, 1001, 0x100, 0x101, 0x102, diTransport, kindMpeg2, kindMpegAudio, 2},
      {"h.264 and aac, pcr on video", 0x8100, 0x4101, 0x100, 0, 1001, 0x100, 0x101, -1, diTransport, kindH264, kindAac, 2},
      {"ac-3 only, ts file", 0, 0x8101, 0x1FFF, spTSFile, 101, -1, 0x101, -1, diTransport, 0, kindAc3, 1},
      {"program stream", 0xE0, 0x80BD, 0x102, spProgramStream, 1001, 0xE0, 0xBD, -1, diProgram, kindMpeg2, kindAc3, 2},
      {"audio es: pid 100", 0, 0x4000, 0, spAudioES, 101, -1, 100, -1, diAudioES, 0, kindAac, 1},
      {"other kinds, no presets", 0x2100, 0x2101, 0, 0, 1001, 0x100, 0x101, -1, diTransport, kindOtherVideo, kindNoAudio, 0},
      {"nothing given", 0x1FFF, 0, 0x1FFF, 0, 1, -1, -1, -1, diTransport, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    host.typesGiven = 0;
    // A new object for each case, since a kind equal to the previous selection's would give no new
    // preset. The host is kept, so its counter is zeroed above.
    demux = std::make_unique<TTSDemuxer>(host);
    ASSERT_EQ(demux->SetPids(Pids(c.video, c.audio, c.pcr, c.flags)), com::S_OK);
    const auto s = demux->Selection();
    EXPECT_EQ(s.VideoPid, c.videoPid);
    EXPECT_EQ(s.AudioPid, c.audioPid);
    EXPECT_EQ(s.PcrPid, c.pcrPid);
    EXPECT_EQ(s.Input, c.input);
    EXPECT_EQ(s.VideoKind, c.videoKind);
    EXPECT_EQ(s.AudioKind, c.audioKind);
    EXPECT_EQ(s.FileMode, c.flags != 0);
    EXPECT_EQ(s.BufferCount, c.count);
    EXPECT_EQ(s.BufferSize, kDefaultBufferSize);
    EXPECT_EQ(host.typesGiven, c.presets);
  }
}

TEST_F(TSDemuxerTest, KindChangesAndPresetsFollowTheNextSelection) {
  demux->SetPids(Pids(0x100, 0x101, 0));
  // A first selection has no earlier kind to differ from and is not reported as a change.
  EXPECT_FALSE(demux->Selection().VideoKindChanged);
  host.typesGiven = 0;
  demux->SetPids(Pids(0x100, 0x101, 0));  // same kinds: no new preset
  EXPECT_EQ(host.typesGiven, 0);
  TSourcePids pids = Pids(0x8100, 0x101, 0);
  pids.BufferCount = 7;
  pids.BufferSize = 1000;
  demux->SetPids(pids);
  const auto s = demux->Selection();
  EXPECT_TRUE(s.VideoKindChanged);
  EXPECT_FALSE(s.AudioKindChanged);
  // Only the video kind changed, so only the video pin gets a new preset; audio keeps its type.
  EXPECT_EQ(host.typesGiven, 1);
  EXPECT_EQ(s.BufferCount, 7u);
  EXPECT_EQ(s.BufferSize, 1000u);
  EXPECT_EQ(host.types[pinVideo].Get().subtype, com::FourCCGUID(com::MakeFourCC('H', '2', '6', '4')));
}

TEST_F(TSDemuxerTest, LiveInputRoutesWholePacketsOnly) {
  Start(Pids(0x100, 0, 0));
  uint8_t cc = 0;
  Bytes ts = test::PacketBytes(test::Pes(0xE0, 100, 3600, false), cc, 0x100);
  const Bytes second = test::PacketBytes(test::Pes(0xE0, 100, 7200, false), cc, 0x100);
  ts.insert(ts.end(), second.begin(), second.end());
  TSourceStats stats;
  // Less than one packet: accepted with S_OK but dropped, so no payload is seen.
  EXPECT_EQ(demux->AddData(ts.data(), 100), com::S_OK);
  demux->GetStatistics(stats);
  EXPECT_EQ(stats.Flags & ssVideoPayload, 0u);
  EXPECT_EQ(demux->AddData(ts.data(), 376), com::S_OK);
  demux->GetStatistics(stats);
  // The PTS of the second PES, which has started but is still open: the statistics follow the
  // input, not what was delivered.
  EXPECT_EQ(stats.VideoPTS, 7200);
  EXPECT_EQ(stats.Discontinuities, 0u);
}

TEST_F(TSDemuxerTest, TransportStreamReachesThePinsWithFormatsAndRates) {
  for (size_t chunk : {size_t(188), size_t(12032), size_t(5000)}) {
    SCOPED_TRACE(chunk);
    const auto s = test::AvStream(30);
    // 5000 is not a multiple of 188, so packets are split between calls and only file mode can
    // join them. 188 and 12032 (64 packets) run in live mode.
    Start(Pids(test::kVideoPid, test::kAudioPid, test::kPcrPid, chunk == 5000 ? spTSFile : 0));
    EXPECT_EQ(demux->FormatKnown(pinVideo), com::S_FALSE);
    // The pin's record says CIF until the stream's own format replaces it.
    host.types[pinVideo].Update([](dshow::MediaType& mt) {
      TFormatInfo cif;
      VideoTypeToFormatInfo(mt, cif);
      cif.Width = 352;
      cif.Height = 288;
      FormatInfoToVideoType(cif, mt);
    });
    Feed(s.ts, chunk);
    EXPECT_EQ(demux->FormatKnown(pinVideo), com::S_OK);
    TFormatInfo stored;
    ASSERT_TRUE(VideoTypeToFormatInfo(host.types[pinVideo].Get(), stored));
    EXPECT_EQ(stored.Width, 720);
    EXPECT_EQ(host.types[pinVideo].Get().majortype, dshow::MEDIATYPE_Video);
    EXPECT_EQ(demux->FormatKnown(pinAudio), com::S_OK);
    uint32_t videoRate = 0, audioRate = 0;
    demux->GetBitrates(&videoRate, &audioRate);
    // Rates are in bytes per second: 192 kbit/s is 24000.
    EXPECT_EQ(audioRate, 24000u);
    // 3000 bytes per picture at 25 pictures a second make 75000, with one picture of tolerance.
    EXPECT_NEAR(double(videoRate), 3000.0 * 25, 3000.0);
    TSourceStats stats;
    demux->GetStatistics(stats);
    EXPECT_EQ(stats.Flags & 0x330300u, 0x330300u);  // payload, started, detected, delivered
    EXPECT_EQ(stats.VideoFormat.Width, 720);
    EXPECT_EQ(stats.VideoPTS, s.lastVideoPts);

    EXPECT_EQ(Drain(pinVideo), s.video);
    EXPECT_EQ(Drain(pinAudio), s.audio);
    int dataBuffers = 0;
    EXPECT_EQ(Drain(pinData, &dataBuffers).size(), 0u);  // 30 packets: the buffer is not full yet
    // A null pointer with length 0 means end of stream: it pushes out the last video PES, which no
    // later start had closed, and then the end marker.
    demux->AddData(nullptr, 0);
    bool ended = false;
    const Bytes last = Drain(pinVideo, nullptr, &ended);
    EXPECT_EQ(last.size(), 3000u);
    EXPECT_TRUE(ended);
    // The same object serves the next round, whose first check expects the formats to be unknown
    // again.
    demux->Stop();
  }
}

TEST_F(TSDemuxerTest, ScrambledPacketsFailOnlyForSelectedStreams) {
  Start(Pids(0x100, 0x101, 0));
  uint8_t cc = 0;
  Bytes packet = test::Packets(test::Pes(0xE0, 100, 0, false), cc, 0, 0x100)[0];
  packet[3] |= 0x80;
  EXPECT_EQ(demux->AddData(packet.data(), 188), com::E_FAIL);
  // The PID becomes 0x155 while the scrambling bits stay set, so the same damage passes when the
  // packet is not for a selected stream.
  packet[2] = 0x55;  // another PID: the "Data" pin takes it as it is
  EXPECT_EQ(demux->AddData(packet.data(), 188), com::S_OK);
}

TEST_F(TSDemuxerTest, StoppedDropsAndNothingPopsBelowPaused) {
  const auto s = test::AvStream(5);
  ASSERT_EQ(demux->SetPids(Pids(test::kVideoPid, test::kAudioPid, test::kPcrPid)), com::S_OK);
  // S_OK although nothing is taken: dropping data while stopped is not an error to the feeder.
  EXPECT_EQ(demux->AddData(s.ts.data(), uint32_t(s.ts.size())), com::S_OK);
  TSourceStats stats;
  demux->GetStatistics(stats);
  EXPECT_EQ(stats.Flags & (ssVideoPayload | ssAudioPayload), 0u);
  EXPECT_EQ(demux->PopBuffer(pinVideo), nullptr);
  // Starting from 1 shows that both results are written, not just left alone.
  uint32_t v = 1, a = 1;
  demux->GetBitrates(&v, &a);
  EXPECT_EQ(v + a, 0u);
  // Null is an error only with a length; with length 0 it means end of stream.
  EXPECT_EQ(demux->AddData(nullptr, 10), com::E_POINTER);
}

TEST_F(TSDemuxerTest, ProgramStreamTakesTheChosenStreams) {
  Start(Pids(0xE0, 0xC0, 0, spProgramStream));
  Bytes ps;
  const Bytes pack = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3, 0xF8};
  Bytes audio;
  for (int i = 0; i < 4; ++i) {
    ps.insert(ps.end(), pack.begin(), pack.end());
    const Bytes v = test::Pes(0xE0, 500, 3600 * i, true);
    ps.insert(ps.end(), v.begin(), v.end());
    const Bytes frame = testing::MpegAudioFrame(3, 2, 10, 1, false, 0, 576);
    const Bytes frames = testing::Concat({frame, frame});
    const Bytes a = test::Pes(0xC0, 0, 3600 * i, true, frames);
    ps.insert(ps.end(), a.begin(), a.end());
    audio.insert(audio.end(), frames.begin(), frames.end());
  }
  ps.insert(ps.end(), pack.begin(), pack.end());
  ps.resize(ps.size() + 100, 0);
  Feed(ps, 333);
  int buffers = 0;
  EXPECT_EQ(Drain(pinVideo, &buffers).size(), 3u * 500);  // the last PES stays open
  EXPECT_EQ(buffers, 3);
  // All four audio PES are out, while the fourth video PES still waits for a successor.
  EXPECT_EQ(Drain(pinAudio), audio);
}

TEST_F(TSDemuxerTest, AudioElementaryStreamIsCutIntoTimedFrames) {
  Start(Pids(0, 0, 0, spAudioES));
  Bytes es = {1, 2, 3};
  for (int i = 0; i < 5; ++i) {
    Bytes frame = testing::MpegAudioFrame(3, 2, 10, 1, false, 0, 576);
    es.insert(es.end(), frame.begin(), frame.end());
  }
  // 2883 bytes in pieces of 1000, so frames of 576 are split between calls.
  Feed(es, 1000);
  TSourceStats stats;
  demux->GetStatistics(stats);
  EXPECT_EQ(stats.PCR, 5 * 648000);  // 24 ms per frame
  int buffers = 0;
  EXPECT_EQ(Drain(pinAudio, &buffers).size(), 5u * 576);
  // One buffer per frame, the last included, although no further header follows to confirm it.
  EXPECT_EQ(buffers, 5);
}

// Sync found from bytes fed one at a time lies where a search of the whole
// input finds it: ahead of the frames junk, false syncs, a header whose next
// frame does not match and a frame longer than the buffer. (Sync lost in the
// middle is searched for again only when more bytes come.)
TEST_F(TSDemuxerTest, ElementaryStreamFedByteByByteGivesTheSameFramesAsWhole) {
  struct TCase {
    const char* name;
    uint16_t audioPid;
    Bytes es;
  };
  // False syncs of every kind, each claiming a short frame that nothing follows.
  const Bytes junk = {0xFF, 0xFB, 0, 0, 0x0B, 0x77, 0, 0, 0, 0, 0, 0, 0x56, 0xE0, 0x40, 0,
                      0, 0,    0, 0, 0xFF, 0xF1, 0x4C, 0x80, 0x10, 0, 0, 0, 0xFF, 0, 1, 2};
  const Bytes mpeg = testing::MpegAudioFrame(3, 2, 10, 1, false, 0, 576);
  const Bytes mpeg44 = testing::MpegAudioFrame(3, 2, 10, 0, false, 0, 522);  // another rate: no match
  const Bytes ac3 = testing::Ac3Frame({}, 1792);
  const Bytes adts = testing::AdtsFrame(1, 3, 2, 400);
  const Bytes latm = testing::LatmFrame({}, 300);
  // The header claims 8194 bytes but only 40 are there; the three fills after it add 9000, so the
  // claimed end falls inside filler and no frame is found there.
  const Bytes hugeLatm = testing::Prefix(testing::LatmFrame({}, 8194), 40);  // longer than the buffer
  const Bytes fill(3000, 0x55);
  // PID bits of 0 select MPEG audio. ADTS and LATM are both given as AAC, so the framing has to be
  // found from the bytes.
  const TCase cases[] = {
      {"mpeg audio", 0, testing::Concat({junk, mpeg, mpeg44, junk, mpeg, junk, mpeg, mpeg, mpeg, mpeg})},
      {"ac-3", kAudioKindAc3, testing::Concat({junk, testing::Prefix(ac3, 20), junk, ac3, junk, ac3, ac3, ac3})},
      {"adts", kAudioKindAac, testing::Concat({junk, adts, fill, junk, adts, adts, adts, adts})},
      {"latm behind a frame longer than the buffer",
       kAudioKindAac,
       testing::Concat({junk, hugeLatm, fill, fill, fill, latm, junk, latm, latm, latm, latm})},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Plays the input into a fresh demultiplexer and returns the frames in order, with the final
    // clock in pcr.
    const auto run = [&](size_t chunk, int64_t& pcr) {
      demux = std::make_unique<TTSDemuxer>(host);
      Start(Pids(0, c.audioPid, 0, spAudioES));
      std::vector<Bytes> frames;
      for (size_t pos = 0; pos < c.es.size(); pos += chunk) {
        demux->AddData(c.es.data() + pos, uint32_t(std::min(chunk, c.es.size() - pos)));
        // Taken at once, so a full queue never holds the feeder up.
        for (int32_t n = demux->Queued(pinAudio); n > 0; --n) {
          TPESBufferPtr b = demux->PopBuffer(pinAudio);
          frames.emplace_back(b->Data(), b->Data() + b->Length);
          demux->ReturnBuffer(std::move(b));
        }
      }
      TSourceStats stats;
      demux->GetStatistics(stats);
      pcr = stats.PCR;
      return frames;
    };
    int64_t wholePcr = 0, bytePcr = 0;
    const std::vector<Bytes> whole = run(c.es.size(), wholePcr);
    // Without a minimum, two runs that both found nothing would compare equal and pass.
    EXPECT_GE(whole.size(), 3u);
    EXPECT_EQ(run(1, bytePcr), whole);
    EXPECT_EQ(bytePcr, wholePcr);
  }
}

TEST_F(TSDemuxerTest, BuffersComeBackToThePool) {
  TSourcePids pids = Pids(test::kVideoPid, test::kAudioPid, test::kPcrPid);
  // Far fewer buffers than the 40 pictures need, so the test only gets through if returned buffers
  // are used again.
  pids.BufferCount = 6;
  Start(pids);
  const auto s = test::AvStream(40);
  // 1880 bytes are ten whole packets, as live input requires.
  for (size_t pos = 0; pos < s.ts.size(); pos += 1880) {
    demux->AddData(s.ts.data() + pos, uint32_t(std::min<size_t>(1880, s.ts.size() - pos)));
    Drain(pinVideo);
    Drain(pinAudio);
  }
  TSourceStats stats;
  demux->GetStatistics(stats);
  EXPECT_LE(stats.Allocated, 6u);
  EXPECT_EQ(stats.LastEvent, seNone);  // never short of a buffer
  demux->Stop();
  demux->GetStatistics(stats);
  // Stop also lets go of the buffer held by the video PES that was still open.
  EXPECT_EQ(stats.Allocated, 0u);
}

TEST_F(TSDemuxerTest, WaitForFormatsWithoutDataTimesOutAndStops) {
  ASSERT_EQ(demux->SetPids(Pids(test::kVideoPid, test::kAudioPid, test::kPcrPid)), com::S_OK);
  uint32_t flags = wfVideo | wfAudio;
  const uint64_t before = time.TickCount64();
  EXPECT_EQ(demux->WaitForFormats(&flags, 200), com::S_FALSE);
  // Exactly the timeout on the virtual clock, so the wait neither gives up early nor runs over.
  EXPECT_EQ(time.TickCount64() - before, 200u);
  // The flags go in as the formats wanted and come back cleared, as none was found.
  EXPECT_EQ(flags, 0u);
  EXPECT_EQ(demux->State(), dsStopped);
}

}  // namespace
}  // namespace streamengine
