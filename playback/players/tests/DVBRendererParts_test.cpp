/*
 * Tests the pieces from which the DVB renderer is put together, without building a graph. The
 * inputs are small records: a tuning record becomes stream flags and source words, a set of routes
 * decides who gets a packet, and the recorder settings yield the name of the timeshift file. The
 * writer slot is the one part with a life cycle, from start through appending and failure to stop,
 * and it runs against a file system of limited size. Most tests are tables of cases, so a new rule
 * usually needs just another row.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/SysInfo.h"
#include "core/UConfigDir.h"
#include "core/UDVBLanguages.h"
#include "core/USettings.h"
#include "playback/players/UDVBRenderer.h"
#include "testing/FaultyFileSystem.h"
#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"

namespace playback::players {
namespace {

// The first text supplies the display name, cut to 8 characters with its case kept, and the second
// supplies the language code, which is turned to lower case.
TEST(DVBTracks, EntriesCarryNameLanguageAndPid) {
  const TSubtitleTrack dvb = MakeDvbSubtitleTrack("Deutschland", "DEU", 0x321);
  EXPECT_EQ(dvb.Kind, kSubtitleKindDvb);
  EXPECT_EQ(dvb.Name, "DVB: Deutschl");  // at most 8 characters of the language text
  EXPECT_EQ(dvb.Language, "deu");
  EXPECT_EQ(dvb.PID, 0x321);
  EXPECT_EQ(dvb.Page, 0);

  // The field number ends up in the name and in the page, so the page is what identifies the field
  // later on.
  const TSubtitleTrack cc = MakeCaptionTrack(3, 0x100);
  EXPECT_EQ(cc.Kind, kSubtitleKindCaption);
  EXPECT_EQ(cc.Name, "Closed Caption - Field 3");
  EXPECT_EQ(cc.Page, 3);
  EXPECT_EQ(cc.PID, 0x100);

  core::TDVBLanguages languages;
  const TAudioTrack mp2 = MakeAudioTrack(languages, "ENG", 0x102, 0, false);
  EXPECT_EQ(mp2.Language, "eng");
  EXPECT_EQ(mp2.Name, languages.LanguageName("eng"));
  EXPECT_FALSE(mp2.Name.empty());
  EXPECT_EQ(mp2.Type, 0);
  // The type packs two things into one byte: 16 for H.264 video plus 1 for AC-3 sound, hence 17.
  // The AC3 byte of a tuning record is laid out the same way.
  EXPECT_EQ(MakeAudioTrack(languages, "deu", 0x103, 1, true).Type, 17);  // AC-3 beside H.264
}

// Reader chunks are whole packets of 188 bytes: 24064 is 128 of them for television and 6016 is 32
// for radio.
TEST(DVBTimeshift, SizesForTelevisionAndRadio) {
  const TTimeshiftSizes tv = TimeshiftSizesFor(true);
  EXPECT_EQ(tv.WriterMemory, 2 * 1048576);
  EXPECT_EQ(tv.WriterBuffer, 512 * 1024);
  EXPECT_EQ(tv.ReaderChunk, 24064);
  const TTimeshiftSizes radio = TimeshiftSizesFor(false);
  EXPECT_EQ(radio.WriterMemory, 0);  // direct writes, no writer thread
  EXPECT_EQ(radio.ReaderChunk, 6016);
}

// The rate is 10000000000 divided by the frame time in 100 ns units, so 400000 gives 25000. Zero
// and negative times give 0 rather than a division by zero. A time of 1 would give ten thousand
// million, which does not fit 32 bits and is held at the largest value.
TEST(DVBMpgInfo, FrameRateOfAZeroFrameTimeIsZero) {
  struct Case {
    int64_t time;
    int32_t rate;
  };
  for (const Case c : {Case{400000, 25000}, {333667, 29970}, {0, 0}, {-1, 0}, {1, 2147483647}})
    EXPECT_EQ(FrameRateFromAverageTime(c.time), c.rate) << c.time;
}

TEST(DVBRouting, OnlyValidPidsAreRouted) {
  TPacketRoutes tv{.TelePID = 0x104, .VPID = 0x100, .SubtitlePID = 0x105, .SubtitleVisible = true,
                   .PMTPID = 0x64, .HasPmtParser = true};
  // Here 0 stands for an absent teletext or video PID and 8191 for an absent subtitle PID. Neither
  // may match a real packet with that number, although subtitles are switched on.
  TPacketRoutes radio{.TelePID = 0, .VPID = 0, .SubtitlePID = 8191, .SubtitleVisible = true, .PMTPID = 0x65,
                      .HasPmtParser = true};
  // This copy and the next differ from the television routes in one flag each, so a lost target
  // can be put down to that flag.
  TPacketRoutes hidden = tv;
  hidden.SubtitleVisible = false;
  TPacketRoutes noParser = tv;
  noParser.HasPmtParser = false;
  struct Case {
    const TPacketRoutes* routes;
    uint16_t pid;
    uint8_t targets;
  };
  const Case cases[] = {
      {&tv, 0x104, ptTeletext},  {&tv, 0x100, ptCaptions}, {&tv, 0x105, ptDvbSubtitle}, {&tv, 0x64, ptPmt},
      {&tv, 0, ptPmt},           {&tv, 0x101, 0},          {&hidden, 0x105, 0},          {&noParser, 0x64, 0},
      {&radio, 0, ptPmt},  // the PAT reaches the PMT parser only, not teletext or captions
      {&radio, 8191, 0},         {&radio, 0x65, ptPmt},
  };
  for (const Case& c : cases) EXPECT_EQ(PacketTargets(c.pid, *c.routes), c.targets) << std::hex << c.pid;
}

// Points the folders that the configuration looks up at a temporary directory, so the expected
// paths are known and no real settings are touched.
class TimeshiftPath : public ::testing::Test {
protected:
  TimeshiftPath()
      : user_("ORVANTA_USER_APPDATA", dir_.file("user")),
        common_("ORVANTA_COMMON_APPDATA", dir_.file("common")),
        videos_("ORVANTA_VIDEOS", dir_.file("videos") + "/"),
        documents_("ORVANTA_DOCUMENTS", "") {
    // The placeholder files make the folders exist before the configuration is initialised.
    for (const char* f : {"install/prog/.keep", "user/.keep", "common/.keep", "videos/.keep"}) dir_.write(f, "");
    core::InitConfigDir(Prog());
  }
  // The destructor body runs before the members are destroyed, so the settings go while their
  // folder and environment are still in place.
  ~TimeshiftPath() override { core::FreeSettings(); }
  std::string Prog() const { return dir_.file("install/prog") + "/"; }

  // The directory must be declared before the environment members, because their initialisers ask
  // it for paths.
  testing_support::TempDir dir_;
  testing_support::ScopedEnv user_, common_, videos_, documents_;
};

TEST_F(TimeshiftPath, FolderFromTheRecorderSettings) {
  // The row without a path has to stay first: the rows share one settings object, and a key
  // written by one row is still there for the next. A leading backslash means a folder below the
  // program folder, and a separator at the end is not doubled.
  struct Case {
    const char* path;
    std::string file;
  } cases[] = {
      {nullptr, dir_.file("videos") + "/Timeshift.ts"},  // no key: the capture folder
      {"/srv/tv", "/srv/tv/Timeshift.ts"},              // the separator is added
      {"/srv/tv/", "/srv/tv/Timeshift.ts"},
      {"\\Buffer", Prog() + "Buffer/Timeshift.ts"},     // in the program folder
      {"\\Buffer\\", Prog() + "Buffer/Timeshift.ts"},
  };
  for (const auto& c : cases) {
    if (c.path) core::GetSettings().WriteString("Recorder", "TimshiftPath", c.path);
    EXPECT_EQ(TimeshiftFileName(), c.file) << (c.path ? c.path : "(none)");
  }
}

TEST(TimeshiftWriter, AFullDiskMarksTheWriterFailedAndStopsAppending) {
  testing_support::TempDir dir;
  testing_support::FaultyFileSystem fs;
  fs.SetCapacity(10 * 188);
  // A memory size of 0 writes directly, without a writer thread. A full disk is thus reported by
  // the very call that hits it, and the count comes out at exactly 10.
  auto writer = std::make_unique<streamengine::TAsyncFileStream>(0, 512 * 1024, fs);
  writer->StartFile(dir.file("Timeshift.ts"));
  TTimeshiftWriterSlot slot;
  slot.Start(std::move(writer));
  uint8_t packet[188] = {0x47};
  int written = 0;
  // The loop ends at the first refused packet, and the limit of 20 only keeps it finite should
  // none be refused.
  for (int i = 0; i < 20 && slot.Append(packet); ++i) ++written;
  EXPECT_EQ(written, 10);
  EXPECT_TRUE(slot.Failed());
  // Failure lasts: the slot goes on refusing packets until it is given a new writer.
  EXPECT_FALSE(slot.Append(packet));
  slot.Stop();
  EXPECT_FALSE(slot.Writing());
  EXPECT_FALSE(slot.Append(packet));
}

}  // namespace
}  // namespace playback::players

namespace playback::players {
namespace {

// The low four bits of ac3 name the sound (0 MPEG, 1 AC-3, 2 AAC), and 0x10 marks H.264 video.
core::TTuningRec Record(uint16_t vpid, uint16_t apid, uint8_t ac3, uint16_t tele = 0) {
  core::TTuningRec r;
  r.VPID = vpid;
  r.APID = apid;
  r.AC3 = ac3;
  r.TelePID = tele;
  return r;
}

// A PID has 13 bits, so the source words carry the codec in the bits above: 0x8000 for AC-3 or
// H.264 and 0x4000 for AAC. AC-3 on 0x103 becomes 0x8103. Without a valid PID the codec bits are
// ignored, so the last row gets neither flags nor marks although its AC3 byte is 0x11.
TEST(DVBStreams, FlagsAndSourceWordsFromTheRecord) {
  struct Case {
    core::TTuningRec rec;
    bool video, audio, h264, ac3, aac, teletext;
    uint16_t audioWord, videoWord;
  };
  const Case cases[] = {
      {Record(0x100, 0x102, 0x00, 0x104), true, true, false, false, false, true, 0x102, 0x100},  // MPEG-2, MP2
      {Record(0x100, 0x103, 0x01), true, true, false, true, false, false, 0x8103, 0x100},        // AC-3
      {Record(0x200, 0x202, 0x12), true, true, true, false, true, false, 0x4202, 0x8200},        // H.264, AAC
      {Record(0, 0x300, 0x10), false, true, false, false, false, false, 0x300, 0},               // radio
      {Record(8191, 0, 0x11), false, false, false, false, false, false, 0, 8191},                // no valid PID
  };
  for (const Case& c : cases) {
    const TStreamFlags f = StreamFlagsOf(c.rec);
    EXPECT_EQ(f.Video, c.video);
    EXPECT_EQ(f.Audio, c.audio);
    EXPECT_EQ(f.H264, c.h264);
    EXPECT_EQ(f.Ac3, c.ac3);
    EXPECT_EQ(f.Aac, c.aac);
    EXPECT_EQ(f.Teletext, c.teletext);
    EXPECT_EQ(SourceAudioWord(c.rec), c.audioWord) << std::hex << c.rec.APID;
    EXPECT_EQ(SourceVideoWord(c.rec), c.videoWord) << std::hex << c.rec.VPID;
  }
}

// A running graph can take another service of the same video kind and can swap MPEG audio for
// AC-3. AAC, H.264 or the loss of the video must be refused, which leaves the caller to build a
// new player.
TEST(DVBStreams, ChangeChannelTakesMpegAudioToAc3ButNotToAac) {
  const TStreamFlags mpeg = StreamFlagsOf(Record(0x100, 0x102, 0x00));
  EXPECT_TRUE(GraphTakesRecord(mpeg, Record(0x100, 0x103, 0x01)));  // AC-3: re-rendered
  EXPECT_FALSE(GraphTakesRecord(mpeg, Record(0x100, 0x103, 0x02)));  // AAC: refused
  EXPECT_FALSE(GraphTakesRecord(mpeg, Record(0x100, 0x103, 0x10)));  // H.264 video
  EXPECT_FALSE(GraphTakesRecord(mpeg, Record(0, 0x103, 0x00)));      // radio
  EXPECT_TRUE(GraphTakesRecord(mpeg, Record(0x110, 0x112, 0x00)));   // another MPEG-2 service
}

}  // namespace
}  // namespace playback::players
