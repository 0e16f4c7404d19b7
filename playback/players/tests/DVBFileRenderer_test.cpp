/*
 * Tests the player for DVB files on two levels. The free functions that turn the chosen element of
 * a service into a DirectShow media type, an output position or a track name run on services built
 * by hand. Whole players run on small fixture files and on files written into a temporary folder.
 * Those tests create a player, which probes its file and builds the graph, then play, switch or
 * seek, and read the outcome back from the reader's byte position and the player's state. Waiting
 * for the end of a file is bounded, so a stalled reader fails a test instead of hanging it.
 */
#include "playback/players/UDVBFileRenderer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/dshow/FormatBlocks.h"
#include "platform/rtl/Files.h"
#include "platform/dshow/MediaGuids.h"
#include "playback/players/tests/FileRendererTestSupport.h"

namespace playback::players {
namespace {

using streamengine::TElement;
using streamengine::TService;

TElement MakeElement(uint8_t kind, uint16_t pid, uint8_t audioMode = 0) {
  TElement e;
  e.Kind = kind;
  e.PID = pid;
  e.AudioMode = audioMode;
  return e;
}

// The format block is 132 fixed bytes plus the sequence header padded to a multiple of four, with
// at least one word of room. A header of 5 bytes pads to 8 and gives 140, one of 140 bytes needs
// no padding and gives 272, and an empty one still gives 136.
TEST(DVBFileMediaTypes, Mpeg2BlockCarriesTheHeaderRoundedToWholeWords) {
  struct Case {
    size_t header;
    size_t size;
  } cases[] = {{0, 136}, {1, 136}, {4, 136}, {5, 140}, {140, 272}};
  for (const Case& c : cases) {
    TService s;
    TElement v = MakeElement(streamengine::ekMpeg2Video, 0x100);
    v.Width = 544;
    v.Height = 576;
    v.AspectX = 16;
    v.AspectY = 9;
    // The rate counts frames per 1000 seconds, so 25000 is 25 frames a second, or 10000000 / 25 =
    // 400000 units of 100 ns for each frame.
    v.FrameRate = 25000;
    v.Interlaced = true;
    v.HeaderData.assign(c.header, 0xB3);
    s.Elements.push_back(v);
    dshow::MediaType mt;
    // Starting at -1 makes a function that forgets to set the position visible, since 0 is a valid
    // result.
    int32_t position = -1;
    ASSERT_TRUE(FileVideoMediaType(s, mt, position));
    EXPECT_EQ(position, 0);
    EXPECT_EQ(mt.subtype, dshow::MEDIASUBTYPE_MPEG2_VIDEO);
    EXPECT_EQ(mt.formattype, dshow::FORMAT_MPEG2Video);
    EXPECT_EQ(mt.cbFormat, c.size) << c.header;
    auto info = dshow::ReadMpeg2VideoInfo(mt.Format());
    ASSERT_TRUE(info);
    // The true header length is kept apart from the padding: 5 comes back as 5 although 8 bytes
    // were reserved.
    EXPECT_EQ(info->SequenceHeader.size(), c.header);
    EXPECT_EQ(info->Hdr.Source.Right, 544);
    EXPECT_EQ(info->Hdr.Bmi.Height, 576);
    EXPECT_EQ(info->Hdr.PictAspectRatioX, 16u);
    EXPECT_EQ(info->Hdr.AvgTimePerFrame, 400000);
    EXPECT_EQ(info->Hdr.InterlaceFlags, 1u);
  }
}

// The H.264 element stands second but is marked as selected, so it must beat the MPEG-2 element
// before it. The position tells the two apart: 4 here against 0 for MPEG-2.
TEST(DVBFileMediaTypes, SelectedElementWinsAndH264UsesItsTemplate) {
  TService s;
  s.Elements.push_back(MakeElement(streamengine::ekMpeg2Video, 0x100));
  TElement h = MakeElement(streamengine::ekH264Video, 0x200);
  h.Selected = true;
  h.Width = 1280;
  h.Height = 720;
  s.Elements.push_back(h);
  dshow::MediaType mt;
  int32_t position = -1;
  ASSERT_TRUE(FileVideoMediaType(s, mt, position));
  EXPECT_EQ(position, 4);
  EXPECT_EQ(mt.subtype, dshow::MEDIASUBTYPE_H264);
  auto v2 = dshow::ReadVideoInfoHeader2(mt.Format());
  ASSERT_TRUE(v2);
  EXPECT_EQ(mt.cbFormat, dshow::VIDEOINFOHEADER2_SIZE);
  EXPECT_EQ(v2->Source.Right, 1280);
  EXPECT_EQ(v2->Bmi.Compression, com::MakeFourCC('H', '2', '6', '4'));
  EXPECT_EQ(v2->AvgTimePerFrame, 400000);  // no frame rate known: the template's

  TService audioOnly;
  // The type and position still hold the H.264 result at this point, so only the return value says
  // that there is no video.
  audioOnly.Elements.push_back(MakeElement(streamengine::ekMpegAudio, 0xC0));
  EXPECT_FALSE(FileVideoMediaType(audioOnly, mt, position));
}

// Each size is the 18-byte WAVEFORMATEX plus what the kind appends: 5 bytes for AC-3, the 2 header
// bytes for AAC and 22 for MPEG audio. For MPEG audio, mode 3 means one channel, while mode 0
// gives two.
TEST(DVBFileMediaTypes, AudioTypesByMode) {
  struct Case {
    uint8_t kind, mode;
    int32_t position;
    size_t size;
    uint16_t tag, channels;
  } cases[] = {
      {streamengine::ekAc3Audio, streamengine::kMpgAudioModeAc3, 2, 23, 0x2000, 6},
      {streamengine::ekAacAudio, streamengine::kMpgAudioModeAac, 5, 18 + 2, 0x00FF, 2},
      {streamengine::ekMpegAudio, 0, 1, 40, 0x0050, 2},
      {streamengine::ekMpegAudio, 3, 1, 40, 0x0050, 1},
  };
  for (const Case& c : cases) {
    TService s;
    TElement e = MakeElement(c.kind, 0x101, c.mode);
    e.SampleRate = 44100;
    // Only AAC carries its decoder header behind the wave format, which is where the "+ 2" in its
    // expected size comes from.
    if (c.kind == streamengine::ekAacAudio) e.HeaderData = {0x12, 0x10};
    s.Elements.push_back(e);
    dshow::MediaType mt;
    int32_t position = -1;
    ASSERT_TRUE(FileAudioMediaType(s, mt, position));
    EXPECT_EQ(position, c.position);
    EXPECT_EQ(mt.cbFormat, c.size);
    auto w = dshow::ReadWaveFormatEx(mt.Format());
    ASSERT_TRUE(w);
    EXPECT_EQ(w->FormatTag, c.tag);
    EXPECT_EQ(w->Channels, c.channels);
    EXPECT_EQ(w->SamplesPerSec, 44100u);
  }
}

// The language code is the name when it is known, otherwise "Audio" with the index passed in. AC-3
// tracks get " ac3" appended.
TEST(DVBFileMediaTypes, TrackNames) {
  TElement ac3 = MakeElement(streamengine::ekAc3Audio, 0x101);
  EXPECT_EQ(FileAudioName(ac3, 0), "Audio 0 ac3");
  TElement mp2 = MakeElement(streamengine::ekMpegAudio, 0x102);
  mp2.Language = {'d', 'e', 'u'};
  EXPECT_EQ(FileAudioName(mp2, 1), "deu");
  EXPECT_EQ(FileAudioName(MakeElement(streamengine::ekMpegAudio, 0x103), 2), "Audio 2");
}

class DVBFileRendererTest : public file_testing::FileRendererFixture {
protected:
  static std::string Probe(const std::string& name) { return std::string(ORV_PROBE_FIXTURES) + "/" + name; }
  static std::string Own(const std::string& name) { return std::string(ORV_DVB_FILE_FIXTURES) + "/" + name; }
};

// A player whose file cannot be used still has to accept calls: playing and seeking leave it
// stopped at position 0, and there is no reader to ask.
TEST_F(DVBFileRendererTest, FilesNoProbeUnderstandsYieldAPlayerWithoutGraph) {
  // The letter x is not the sync byte 0x47, so nothing in these 5000 bytes looks like the start of
  // a transport packet.
  dir_.write("garbage.ts", std::string(5000, 'x'));
  dir_.write("song.wav", "RIFF");
  for (const std::string& name : {dir_.file("garbage.ts"), dir_.file("missing.mpg"), dir_.file("song.wav")}) {
    TDVBFileRenderer player(name, {});
    EXPECT_FALSE(player.Graph) << name;
    EXPECT_EQ(player.Reader(), nullptr);
    EXPECT_EQ(player.AudioCount(), 0);
    player.Play();
    player.SetPosition(10);
    EXPECT_EQ(player.GetPosition(), 0);
    EXPECT_EQ(player.GetDuration(), 0);
    EXPECT_EQ(player.State, kStateStopped);
  }
  // The log is searched once after the loop, so this proves the message for at least one of the
  // three files, not for each.
  EXPECT_NE(DebugLog().find("DVB file player: no service"), std::string::npos);
}

// Transport streams and audio files are read in chunks of 12032 bytes, which is 64 packets of 188,
// while a program stream uses 8192. A transport stream is the default mode and sets no mode bit.
TEST_F(DVBFileRendererTest, ModesAndChunksByFileKind) {
  struct Case {
    std::string file;
    uint8_t kind;
    int32_t chunk;
    uint32_t mode;
  } cases[] = {{Probe("dvb_ac3.ts"), 1, 12032, 0},
               {Own("small.mpg"), 2, 8192, streamengine::spProgramStream},
               {Probe("audio.ac3"), 4, 12032, streamengine::spAudioES},
               {Probe("audio.mp2"), 3, 12032, streamengine::spAudioES}};
  for (const Case& c : cases) {
    TDVBFileRenderer player(c.file, {});
    ASSERT_TRUE(player.Graph) << c.file;
    EXPECT_EQ(player.FileKind(), c.kind);
    EXPECT_EQ(player.ChunkSize(), c.chunk);
    // The mask drops the other source flags, so that only the file mode is compared.
    EXPECT_EQ(player.SourceFlags() & streamengine::spFileModeMask, c.mode) << c.file;
    ASSERT_NE(player.Reader(), nullptr);
    EXPECT_GT(player.GetDuration(), 0) << c.file;
    EXPECT_TRUE(player.TimeshiftActive());
    EXPECT_GE(player.AudioCount(), 1);
    EXPECT_LE(player.AudioCount(), kMaxFileAudioItems);
  }
}

// Indexes count the offered tracks, not the elements of the service, so a skipped AAC element
// takes up no index. An index outside the list gives an empty name and leaves the selection alone.
TEST_F(DVBFileRendererTest, TracksAreTheMpegAndAc3ElementsAndSwitchingReRendersTheChain) {
  TDVBFileRenderer player(Own("four_audio.ts"), {});
  ASSERT_TRUE(player.Graph);
  ASSERT_EQ(player.AudioCount(), 3) << "AAC is not offered";
  EXPECT_EQ(player.GetAudioName(0), "Audio 0 ac3");
  EXPECT_EQ(player.GetAudioName(1), "deu");
  EXPECT_EQ(player.GetAudioName(2), "eng");
  EXPECT_EQ(player.GetAudioName(3), "");
  EXPECT_TRUE(player.Streams().Ac3);
  EXPECT_EQ(player.Tuning().APID, 0x100);
  // Playing first makes the switch happen on a running graph, which has to be running again
  // afterwards.
  player.Play();
  player.SelectAudio(2);
  EXPECT_EQ(player.AudioIndex(), 2);
  EXPECT_EQ(player.Tuning().APID, 0x102);
  EXPECT_FALSE(player.Streams().Ac3) << "the AC-3 chain gave way to MPEG audio";
  EXPECT_EQ(player.State, kStateRunning);
  player.SelectAudio(2);  // the current one: nothing happens
  player.SelectAudio(3);  // out of range
  EXPECT_EQ(player.Tuning().APID, 0x102);
  player.Stop();
}

TEST_F(DVBFileRendererTest, SeekPastTheEndLandsOneMegabyteBeforeIt) {
  TDVBFileRenderer player(Probe("dvb_ac3.ts"), {});
  ASSERT_NE(player.Reader(), nullptr);
  const int64_t size = player.Reader()->GetFileSize();
  player.SeekTimeshift(1e6);
  // The division rounds down to a packet start, so that reading resumes on a sync byte. With a
  // distance of 1048576, a file of 3000000 bytes would land on 1951252 instead of 1951424. The
  // maximum covers files shorter than the distance.
  const int64_t expected = std::max<int64_t>(0, (size - streamengine::TAsyncFileReader::kSeekDistance) / 188 * 188);
  EXPECT_EQ(player.Reader()->Position(), expected);
  double total = 0, current = 0;
  player.GetTimeshiftRange(total, current);
  EXPECT_NEAR(total, player.GetDuration(), 1e-9);
}

TEST_F(DVBFileRendererTest, EndOfFileStopsAndRewinds) {
  // A transport stream cut inside a packet ends like a whole one.
  std::string ts;
  ASSERT_TRUE(rtl::ReadFileBytes(Probe("dvb_ac3.ts"), ts));
  // If the file is a whole number of packets, this leaves 88 bytes of the last one.
  dir_.write("cut.ts", ts.substr(0, ts.size() - 100));
  for (const std::string& file : {Probe("audio.mp2"), dir_.file("cut.ts")}) {
    TDVBFileRenderer player(file, {});
    ASSERT_NE(player.Reader(), nullptr) << file;
    player.Play();
    EXPECT_EQ(player.State, kStateRunning);
    // Until the reader has delivered the whole file (an event, bounded).
    for (int i = 0; i < 1000 && player.Reader()->Position() < player.Reader()->GetFileSize(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The wait ends either at the end of the file or after 1000 rounds of 10 ms, and this check
    // tells the two apart.
    ASSERT_EQ(player.Reader()->Position(), player.Reader()->GetFileSize()) << file;
    // The call matters for its effect, not its result: asking for the position is what notices the
    // end, stops the player and rewinds the reader.
    player.GetPosition();
    EXPECT_EQ(player.State, kStateStopped) << file;
    EXPECT_EQ(player.Reader()->Position(), 0);
  }
}

}  // namespace
}  // namespace playback::players
