// The stream assemblers on synthetic transport packets: buffer splitting and
// marks, bounded and open PES, continuity repair, damaged and scrambled
// packets, enable switching, audio held back until its format is known, and
// the "Data" pin's packet buffers.
#include <gtest/gtest.h>

#include <vector>

#include "streamengine/demux/UTSDemuxer.h"
#include "streamengine/demux/tests/FakeDemuxHost.h"
#include "streamengine/headers/tests/HeaderBuilders.h"
#include "streamengine/demux/tests/PesPackets.h"

namespace streamengine {
namespace {

// Builds synthetic PES, cuts them into 188-byte packets and checks the buffers that reach a
// stream's queue. TPESAssembly wires a video and an audio stream to one context, clock and pool;
// Feed pushes packets in and Drain takes buffers out. The fixtures derived from it put a
// transport, program or elementary stream parser in front of the same streams, so raw bytes go in
// instead. An open PES ends only when the next one starts, which is why many tests feed one PES
// more than they expect back.
constexpr uint16_t kPid = 0x100;

using test::Packets;
using test::Pes;

struct TPESAssembly : ::testing::Test {
  TPESAssembly() : timeBase(host, events), demux(host, pool, timeBase, events), video(demux), audio(demux) {
    pool.Resize(50, 8192);
    // The casts give the braced list a single element type; &video and &audio alone are different
    // pointer types and the list would not compile.
    for (TStreamData* s : {static_cast<TStreamData*>(&video), static_cast<TStreamData*>(&audio)}) {
      s->Queue().SetCapacity(50);
      s->Queue().Start();
    }
    demux.state = dsRunning;
    demux.videoKind = kindOtherVideo;
    demux.audioKind = kindMpegAudio;
    timeBase.UpdateClock(27000000);
  }
  void Feed(TPESData& s, const std::vector<uint8_t>& pes, size_t tail = 0) {
    // A failed ASSERT leaves only this helper, so the test goes on with the packets fed so far.
    // Tests that send damaged or scrambled packets call AddPacket themselves.
    for (const auto& p : Packets(pes, cc, tail)) ASSERT_TRUE(s.AddPacket(p));
  }
  // Counts before popping, so it never waits on an empty queue. The buffers are not returned to
  // the pool; a test that loops has to clear the pool itself.
  std::vector<TPESBufferPtr> Drain(TPESData& s) {
    std::vector<TPESBufferPtr> out;
    while (s.Queue().Count() > 0) out.push_back(s.Queue().Pop());
    return out;
  }

  // Members are built in this order and destroyed in reverse: the time base needs host and events,
  // the context needs those and the pool, and the streams need the context. Reordering them would
  // hand out references to objects not yet built.
  test::TFakeDemuxHost host;
  TSourceEvents events;
  TAllocator pool;
  TTimeBase timeBase;
  TDemuxContext demux;
  TVideoData video;
  TAudioData audio;
  // Packets counts this on by reference, so PES fed one after another join without a continuity
  // gap.
  uint8_t cc = 0;
};

TEST_F(TPESAssembly, OpenPesFillsBuffersAndIsDeliveredAtTheNextStart) {
  Feed(video, Pes(0xE0, 20000, 90000, false));
  EXPECT_EQ(video.Queue().Count(), 2);  // full buffers go as they fill
  Feed(video, Pes(0xE0, 100, 93600, false));
  auto got = Drain(video);
  ASSERT_EQ(got.size(), 3u);
  // 20000 payload bytes are two full buffers of 8192 and a rest of 3616, which stays open until
  // the next PES starts.
  const uint32_t lengths[] = {8192, 8192, 3616};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(got[i]->Length, lengths[i]);
    EXPECT_EQ(got[i]->Sync, i == 0);
    EXPECT_EQ(got[i]->Discontinuity, i == 0);
    EXPECT_EQ(got[i]->Pts == kNoTime, i != 0);
  }
  EXPECT_EQ(got[0]->Pts, 90000);
  EXPECT_EQ(got[0]->Data()[0], 1);
  EXPECT_EQ(got[2]->Data()[3615], uint8_t(19999 * 7 + 1));
}

TEST_F(TPESAssembly, BoundedPesIsDeliveredAtOnceAndTheRestOfItsPacketDropped) {
  // 1000 payload bytes, then 20 bytes of junk in the last packet.
  auto pes = Pes(0xE0, 1000, 1000, true);
  // 14 header bytes, 1000 payload and 20 junk make 1034: five packets of 184 and one of 114, so
  // the junk shares the last packet with the final 94 payload bytes.
  pes.resize(pes.size() + 20, 0xAB);
  Feed(video, pes, 0);
  auto got = Drain(video);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]->Length, 1000u);
}

TEST_F(TPESAssembly, ContinuityRepeatsAreSkippedAndGapsCounted) {
  // 1014 bytes make six packets, counted 0 to 5.
  auto packets = Packets(Pes(0xE0, 1000, 0, false), cc);
  struct TCase {
    const char* name;
    std::vector<int> order;  // indexes into packets
    uint32_t errors;
  } cases[] = {
      {"in order", {0, 1, 2, 3, 4, 5}, 0},
      {"repeat", {0, 1, 1, 2, 3, 4, 5}, 0},
      {"one lost", {0, 1, 3, 4, 5}, 1},
      {"two gaps", {0, 2, 4, 5}, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Forgets the last counter, since each case starts again at packet 0 after ending at 5. The
    // error count lives in the shared context and is zeroed separately.
    video.Reset();
    demux.continuityErrors = 0;
    for (int i : c.order) video.AddPacket(packets[i]);
    EXPECT_EQ(demux.continuityErrors, c.errors);
  }
}

TEST_F(TPESAssembly, DamagedPacketBreaksThePesAndMarksTheNextBuffer) {
  Feed(video, Pes(0xE0, 300, 0, false));
  auto broken = Packets(Pes(0xE0, 1000, 3600, false), cc);
  broken[2][1] |= 0x80;  // transport error
  for (const auto& p : broken) video.AddPacket(p);
  // One error in all: the damaged packet is not counted a second time for the gap it leaves.
  EXPECT_EQ(demux.continuityErrors, 1u);
  Feed(video, Pes(0xE0, 300, 7200, false));
  Feed(video, Pes(0xE0, 300, 10800, false));
  auto got = Drain(video);
  // The first PES; the broken one up to the break, then its rest marked as a
  // discontinuity; then the next PES whole.
  ASSERT_EQ(got.size(), 4u);
  EXPECT_EQ(got[1]->Pts, 3600);
  // Two packets came through before the damage; the first also carries the 14-byte PES header, so
  // 368 - 14 = 354 bytes.
  EXPECT_EQ(got[1]->Length, 2u * 184 - 14);
  EXPECT_FALSE(got[1]->Discontinuity);
  EXPECT_TRUE(got[2]->Discontinuity);
  EXPECT_FALSE(got[2]->Sync);
  // What follows the damaged packet: 1000 - 354 - 184 = 462 bytes.
  EXPECT_EQ(got[2]->Length, 1000u - (2 * 184 - 14) - 184);
  EXPECT_EQ(got[3]->Pts, 7200);
  EXPECT_EQ(got[3]->Length, 300u);
}

TEST_F(TPESAssembly, ScrambledPacketIsRefused) {
  auto p = Packets(Pes(0xE0, 100, 0, false), cc)[0];
  p[3] |= 0x80;
  EXPECT_FALSE(video.AddPacket(p));
  EXPECT_FALSE(video.PayloadSeen());
}

TEST_F(TPESAssembly, SwitchingOffAndOnWaitsForSyncMarks) {
  Feed(video, Pes(0xE0, 100, 0, false));
  Feed(video, Pes(0xE0, 100, 3600, false));
  // Takes away the PES at 0; the one at 3600 is still open and will be the first to meet the
  // switch.
  Drain(video);
  video.SetEnabled(false);
  EXPECT_EQ(video.EnableState(), TPESData::enSwitchingOff);
  Feed(video, Pes(0xE0, 100, 7200, false));  // delivers the PES at 3600, which has the sync mark
  auto got = Drain(video);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]->Length, 0u);
  EXPECT_EQ(video.EnableState(), TPESData::enOff);
  video.SetEnabled(true);
  Feed(video, Pes(0xE0, 100, 10800, false));
  got = Drain(video);
  // This is the PES at 7200, left open while the stream was off; the one at 10800 only closes it.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0]->Length, 100u);
  EXPECT_TRUE(got[0]->Discontinuity);
  EXPECT_EQ(video.EnableState(), TPESData::enOn);
}

TEST_F(TPESAssembly, AudioWithoutAFormatIsNeverQueued) {
  // The counting pattern steps by 7, so 0xFF is followed by 0x06 and never looks like a frame
  // sync. The 60000 bytes would fill more than seven buffers; the limit of two below shows that
  // held audio does not pile up.
  for (int i = 0; i < 40; ++i) Feed(audio, Pes(0xC0, 1500, 3600 * i, true));
  EXPECT_EQ(audio.Queue().Count(), 0);
  EXPECT_FALSE(audio.FormatDetected());
  EXPECT_LE(pool.Allocated(), 2);
}

TEST_F(TPESAssembly, OnceKnownAudioOfOneFramePerPesKeepsEveryPts) {
  const auto frame = testing::MpegAudioFrame(3, 2, 10, 1, false, 0, 576);
  for (int i = 0; i < 6; ++i) Feed(audio, Pes(0xC0, 0, 2160 * i, true, frame));
  auto got = Drain(audio);
  // The first frame waits for the second to confirm it; then each PES is a buffer of its own.
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0]->Length, 2u * 576);
  // Buffer 0 holds the PES at 0 and 2160, so buffer 1 is the third PES, at 4320.
  for (size_t i = 1; i < got.size(); ++i) EXPECT_EQ(got[i]->Pts, 2160 * int64_t(i + 1));
}

TEST_F(TPESAssembly, FlushQueuesTheRestAndAnEndMarker) {
  Feed(video, Pes(0xE0, 500, 0, false));
  video.Flush();
  auto got = Drain(video);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0]->Length, 500u);
  EXPECT_TRUE(got[1]->EndOfStream);
}

TEST_F(TPESAssembly, NothingIsQueuedBelowPaused) {
  demux.state = dsDetecting;
  Feed(video, Pes(0xE0, 500, 0, false));
  Feed(video, Pes(0xE0, 500, 3600, false));
  EXPECT_EQ(video.Queue().Count(), 0);
}

TEST_F(TPESAssembly, DataPinBuffersCarryFortyThreePackets) {
  TStreamData data(demux);
  data.Queue().SetCapacity(4);
  data.Queue().Start();
  std::vector<uint8_t> p(188, 0x47);
  // 43 * 188 = 8084 bytes; a 44th packet would not fit into 8192, so the buffer is queued here.
  for (int i = 0; i < 43; ++i) data.AddPacket(p);
  ASSERT_EQ(data.Queue().Count(), 1);
  EXPECT_EQ(data.Queue().Pop()->Length, 43u * 188);
  data.Reset();
}

struct TTSInputTest : TPESAssembly {
  TTSInputTest() : data(demux), input(demux, video, audio, data) {
    data.Queue().SetCapacity(50);
    data.Queue().Start();
    input.videoPid = kPid;
  }
  std::vector<uint8_t> Stream(size_t pesCount, size_t pesSize = 400) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i < pesCount; ++i)
      for (const auto& p : Packets(Pes(0xE0, pesSize, 3600 * i, false), cc)) out.insert(out.end(), p.begin(), p.end());
    return out;
  }
  TStreamData data;
  TTSInput input;
};

TEST_F(TTSInputTest, LiveInputTakesWholePacketsOnly) {
  const auto ts = Stream(2, 100);  // one packet each
  input.AddData(ts.data(), 100);
  // Neither short piece may be kept: the next call starts at the first packet again, and leftover
  // bytes would shift it out of alignment.
  input.AddData(ts.data(), 187);
  EXPECT_EQ(video.Queue().Count(), 0);
  input.AddData(ts.data(), 376);
  EXPECT_EQ(video.Queue().Count(), 1);
  EXPECT_EQ(demux.continuityErrors, 0u);
}

TEST_F(TTSInputTest, FileInputResynchronisesAfterStrayBytes) {
  for (size_t chunk : {size_t(1), size_t(188), size_t(1000), size_t(12032)}) {
    SCOPED_TRACE(chunk);
    video.Reset();
    input.Reset();
    pool.Clear();  // the drained buffers were not given back
    demux.fileMode = true;
    auto ts = Stream(30);
    ts.insert(ts.begin(), 0x00);  // a stray byte
    // The offset is the stray byte plus ten whole packets, so the junk lies between packets and
    // damages none.
    ts.insert(ts.begin() + 188 * 10 + 1, 5, 0x00);  // and junk between two packets
    for (size_t pos = 0; pos < ts.size(); pos += chunk)
      input.AddData(ts.data() + pos, std::min(chunk, ts.size() - pos));
    EXPECT_EQ(demux.continuityErrors, 0u);
    // Each PES but the last is delivered whole.
    auto got = Drain(video);
    ASSERT_EQ(got.size(), 29u);
    for (const auto& b : got) EXPECT_EQ(b->Length, 400u);
  }
}

TEST_F(TTSInputTest, OtherPidsGoToTheDataStreamAndScrambledOnesFail) {
  auto packets = Packets(Pes(0xE0, 100, 0, false), cc);
  auto other = packets[0];
  // Changes the low byte only, which makes the PID 0x155, one that is not selected.
  other[2] = 0x55;
  auto scrambled = packets[0];
  scrambled[3] |= 0xC0;
  std::vector<uint8_t> ts(other);
  ts.insert(ts.end(), scrambled.begin(), scrambled.end());
  EXPECT_FALSE(input.AddData(ts.data(), ts.size()));
  ASSERT_NE(data.Current(), nullptr);
  EXPECT_EQ(data.Current()->Length, 188u);
}

struct TPSInputTest : TPESAssembly {
  TPSInputTest() : input(demux, video, audio) {
    input.videoId = 0xE0;
    input.audioId = 0xBD;
  }
  static void Append(std::vector<uint8_t>& ps, const std::vector<uint8_t>& bytes) {
    ps.insert(ps.end(), bytes.begin(), bytes.end());
  }
  static std::vector<uint8_t> Pack() {
    return {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3, 0xF8};
  }
  static std::vector<uint8_t> Private(uint8_t sub, size_t size) {
    auto pes = Pes(0xBD, size + 4, 0, true);
    // The payload starts after the 14-byte PES header, and its first byte is the substream number;
    // the size + 4 above leaves room for a four-byte substream header.
    pes[14] = sub;
    return pes;
  }
  TPSInput input;
};

TEST_F(TPSInputTest, TakesVideoAndTheFirstSubstreamOnly) {
  std::vector<uint8_t> ps;
  for (int i = 0; i < 4; ++i) {
    Append(ps, Pack());
    Append(ps, Pes(0xE0, 500, 3600 * i, true));
    Append(ps, Private(0x80, 200));
    Append(ps, Private(0xA0, 300));
  }
  Append(ps, Pack());
  Append(ps, std::vector<uint8_t>(100, 0));
  for (size_t pos = 0; pos < ps.size(); pos += 333) input.AddData(ps.data() + pos, std::min<size_t>(333, ps.size() - pos));
  auto got = Drain(video);
  ASSERT_EQ(got.size(), 3u);  // each video PES is open and ends at the next one: the last waits
  for (const auto& b : got) EXPECT_EQ(b->Length, 500u);
  EXPECT_EQ(input.substreamId, 0x80);
  EXPECT_TRUE(audio.PayloadSeen());
}

TEST_F(TPSInputTest, LengthsFromTheInputNeverMovePastTheData) {
  // A pack with stuffing and a PES that declare more than is there, in every cut.
  std::vector<uint8_t> ps = Pack();
  // The low three bits of a pack header's last byte give its stuffing length, here raised from 0
  // to 7.
  ps[13] = 0xFF;
  Append(ps, Pes(0xE0, 100, 0, true));
  ps[14 + 7 + 4] = 0xFF;
  ps[14 + 7 + 5] = 0xFF;
  // The last cut equals the size, so the second call then passes zero bytes. No output is
  // compared; the test passes by getting through every cut.
  for (size_t cut = 1; cut <= ps.size(); ++cut) {
    input.Reset();
    input.AddData(ps.data(), cut);
    input.AddData(ps.data() + cut, ps.size() - cut);
  }
  Append(ps, Pes(0xE0, 100, 0, true));
  input.Reset();
  for (uint8_t b : ps) input.AddData(&b, 1);
  SUCCEED();
}

struct TESInputTest : TPESAssembly {
  TESInputTest() : input(demux, audio) {
    demux.input = diAudioES;
    // Undoes the clock set by the base fixture, so that the first frame gets time 0.
    timeBase.Reset();
    timeBase.SetLastPcr(0);
  }
  void FeedAll(const std::vector<uint8_t>& es, size_t chunk) {
    for (size_t pos = 0; pos < es.size(); pos += chunk) input.AddData(es.data() + pos, std::min(chunk, es.size() - pos));
  }
  TESInput input;
};

TEST_F(TESInputTest, MpegAudioFramesAdvanceTheClockByTheirDuration) {
  std::vector<uint8_t> es = {1, 2, 3};  // junk before the first frame
  for (int i = 0; i < 6; ++i) {
    auto frame = testing::MpegAudioFrame(3, 2, 10, 1, false, 0, 576);  // layer II, 192 kbit/s, 48 kHz
    es.insert(es.end(), frame.begin(), frame.end());
  }
  FeedAll(es, 100);
  // A frame of 1152 samples at 48 kHz lasts 24 ms: 648000 ticks of the 27 MHz clock, or 2160 of
  // the 90 kHz PTS.
  EXPECT_EQ(timeBase.LastPcr(), 6 * 648000);
  auto got = Drain(audio);
  ASSERT_EQ(got.size(), 6u);
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i]->Length, 576u);
    EXPECT_EQ(got[i]->Pts, int64_t(i) * 2160);
  }
}

TEST_F(TESInputTest, AFrameLargerThanTheBufferDropsSyncInsteadOfStalling) {
  demux.audioKind = kindAac;
  std::vector<uint8_t> es;
  // 8194 is two bytes more than a buffer holds, so waiting for that frame to complete would never
  // end.
  for (size_t length : {size_t(300), size_t(8194), size_t(300), size_t(300), size_t(300), size_t(300)}) {
    auto frame = testing::LatmFrame({}, length);
    es.insert(es.end(), frame.begin(), frame.end());
  }
  FeedAll(es, 1000);
  // The first frame and the ones after the large one get through.
  EXPECT_GE(audio.Queue().Count(), 3);
}

}  // namespace
}  // namespace streamengine
