#include "playback/net/UDataStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>

#include "platform/rtl/Clock.h"
#include "platform/rtl/Strings.h"
#include "playback/net/tests/StreamFixtures.h"
#include "testing/FaultyFileSystem.h"
#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"

using namespace playback;
using namespace stream_fixtures;
using testing_support::HttpTestReply;
using testing_support::HttpTestRequest;
using testing_support::HttpTestServer;

namespace {

std::string Mp3Audio() { return ReadFileBytes(std::string(ORV_PLAYBACK_AUDIO_FIXTURES) + "/mp3_cbr.mp3"); }

std::string ReadAll(TDataCollector& c, int64_t position, int32_t count) {
  std::string out(size_t(count), '\0');
  const int32_t n = c.ReadAt(reinterpret_cast<uint8_t*>(out.data()), count, position);
  out.resize(size_t(std::max(n, 0)));
  return n < 0 ? std::string("<failed>") : out;
}

// A file of known size served with byte ranges (or without, when ranges is false).
struct RangedFile {
  testing_support::TempDir dir;
  std::string path = dir.file("stream.bin");
  std::string data;
  explicit RangedFile(size_t size) {
    data = PatternBytes(0, size);
    dir.write("stream.bin", data);
  }
  void Serve(HttpTestServer& server, const std::string& route, bool ranges = true) {
    const std::string p = path;
    server.Route(route, [p, ranges](const HttpTestRequest& req) {
      if (ranges) return HttpTestReply::File(p, req);
      HttpTestRequest plain = req;
      plain.headers.clear();
      return HttpTestReply::File(p, plain);
    });
  }
  // As Serve, but a request from the start sends 16 KB and then stalls until
  // the stall is lifted, so a read further on must reconnect however fast the
  // first connection would have been.
  void ServeStalled(HttpTestServer& server, const std::string& route, bool ranges,
                    std::shared_ptr<std::atomic<bool>> lifted) {
    const std::string p = path;
    const std::string bytes = data;
    server.Route(route, [p, ranges, bytes, lifted](const HttpTestRequest& req) {
      const std::string range = req.Header("Range");
      if (range.empty() || range == "bytes=0-") {
        auto sent = std::make_shared<size_t>(0);
        HttpTestReply r = HttpTestReply::Live(
            [bytes, lifted, sent](std::string& piece) {
              if (*sent > 0) Eventually([&] { return lifted->load(); });
              piece = bytes.substr(*sent, 16384);
              *sent += piece.size();
              return *sent < bytes.size() && !lifted->load();
            },
            "application/octet-stream");
        r.headers.emplace_back("Content-Length", std::to_string(bytes.size()));
        return r;
      }
      if (ranges) return HttpTestReply::File(p, req);
      HttpTestRequest plain = req;
      plain.headers.clear();
      return HttpTestReply::File(p, plain);
    });
  }
};

// Lifts a stall when the test ends, before the server that waits on it stops.
struct StallLifter {
  std::shared_ptr<std::atomic<bool>> lifted = std::make_shared<std::atomic<bool>>(false);
  ~StallLifter() { *lifted = true; }
};

}  // namespace

TEST(StreamMetadataText, TagsAsTheStationSendsThem) {
  struct Case {
    std::string text, title, url;
  } cases[] = {
      {"StreamTitle='Queen - Bohemian Rhapsody';StreamUrl='';", "Queen - Bohemian Rhapsody", ""},
      {"StreamTitle='';StreamUrl='';", "Unknown", ""},
      {"StreamUrl='http://shop.example/x?a=1';", "Unknown", "http://shop.example/x?a=1"},
      {"StreamTitle= 'Trimmed' ;", "Trimmed", ""},
      {"StreamTitle='Caf\xc3\xa9';", "Caf\xc3\xa9", ""},
      {"StreamTitle='Caf\xe9';", "Caf\xc3\xa9", ""},  // not UTF-8: read as Windows-1252
      {std::string("StreamTitle='Padded';\0\0\0\0", 25), "Padded", ""},
      {"nothing here", "Unknown", ""},
  };
  for (const Case& c : cases) {
    const TStreamTags tags = ParseMetadataText(c.text);
    EXPECT_EQ(c.title, tags.title) << c.text;
    EXPECT_EQ(c.url, tags.url) << c.text;
  }
}

TEST(StreamHeaderLines, NamesInAnyCaseValuesAfterTheFirstColon) {
  const TStreamHeaderFields f = ParseStreamHeaderLines(
      "ICY 200 OK\r\nICY-NAME:Radio One\r\nicy-genre:Jazz\r\nicy-url:http://radio.example:8000/live\r\n"
      "Content-Type: Audio/MPEG \r\nicy-metaint:8192\r\n\r\n");
  EXPECT_EQ("Radio One", f.name);
  EXPECT_EQ("Jazz", f.genre);
  EXPECT_EQ("http://radio.example:8000/live", f.url);
  EXPECT_EQ("audio/mpeg", f.contentType);
  EXPECT_TRUE(f.hasMetaInt);
  EXPECT_EQ(8192, f.metaInt);
  EXPECT_FALSE(ParseStreamHeaderLines("icy-metaint:lots\r\n").hasMetaInt);
}

TEST(StreamHeaderLines, InBandHeadEndsAtTheLastLineEndBeforeAZero) {
  const std::string head = "ICY 200 OK\r\nicy-metaint:100\r\n\r\n";
  std::string data = head + std::string("\xff\xfb\x90\x00\r\nmore", 10);
  EXPECT_EQ(head.size(), InBandHeaderLength({reinterpret_cast<const uint8_t*>(data.data()), data.size()}));
  const std::string audio("\xff\xfb\x90\x00", 4);
  EXPECT_EQ(0u, InBandHeaderLength({reinterpret_cast<const uint8_t*>(audio.data()), audio.size()}));
}

TEST(DataCollector, KnownSizeFileReadsEveryPositionThroughSeeks) {
  NoProxy env;
  HttpTestServer server;
  StallLifter stall;  // after the server: lifted before it stops
  RangedFile file(3 * 1024 * 1024 + 123);
  file.ServeStalled(server, "/ranged.bin", true, stall.lifted);
  file.ServeStalled(server, "/plain.bin", false, stall.lifted);
  for (const char* route : {"/ranged.bin", "/plain.bin"}) {
    com::HRESULT hr;
    TDataCollector c(server.Url(route), hr);
    ASSERT_EQ(com::S_OK, hr) << route;
    EXPECT_FALSE(c.Live());
    EXPECT_EQ(int64_t(file.data.size()), c.GetSize());
    for (int64_t at : {int64_t(0), int64_t(2500000), int64_t(700000)})
      EXPECT_EQ(file.data.substr(size_t(at), 4096), ReadAll(c, at, 4096)) << route << " at " << at;
    const int64_t last = int64_t(file.data.size()) - 100;
    EXPECT_EQ(file.data.substr(size_t(last)), ReadAll(c, last, 100)) << route;
    EXPECT_EQ(-1, c.ReadAt(reinterpret_cast<uint8_t*>(file.data.data()), 10, int64_t(file.data.size())));
  }
  // Every reconnect asked for its position.
  bool sawRange = false;
  for (const auto& r : server.Requests()) {
    EXPECT_EQ("InetURL:/1.0", r.Header("User-Agent"));
    EXPECT_EQ("1", r.Header("icy-metadata"));
    sawRange |= r.Header("Range") == "bytes=2500000-";
  }
  EXPECT_TRUE(sawRange);
}

TEST(DataCollector, LocalFileIsReadInPlace) {
  RangedFile file(700000);
  com::HRESULT hr;
  TDataCollector c(file.path, hr);
  ASSERT_EQ(com::S_OK, hr);
  EXPECT_EQ(int64_t(file.data.size()), c.GetSize());
  EXPECT_EQ(file.data.substr(650000, 5000), ReadAll(c, 650000, 5000));
  EXPECT_EQ(file.data.substr(10, 5000), ReadAll(c, 10, 5000));
}

TEST(DataCollector, RepliesRefusedOrAccepted) {
  NoProxy env;
  HttpTestServer server;
  server.Route("/page", HttpTestReply::Ok("<html></html>", "text/html"));
  server.Route("/missing", HttpTestReply::Status(404));
  server.Route("/untyped", HttpTestReply::Ok(PatternBytes(0, 40000), ""));
  server.Route("/video", HttpTestReply::Ok(PatternBytes(0, 40000), "video/mp2t"));
  struct Case {
    const char* route;
    bool ok;
  } cases[] = {{"/page", false}, {"/missing", false}, {"/untyped", true}, {"/video", true}};
  for (const Case& k : cases) {
    com::HRESULT hr = com::S_OK;
    TDataCollector c(server.Url(k.route), hr);
    EXPECT_EQ(k.ok, com::SUCCEEDED(hr)) << k.route;
    EXPECT_EQ(!k.ok, c.Failed()) << k.route;
    uint8_t b[16];
    if (k.ok) {
      EXPECT_EQ(PatternBytes(100, 16), ReadAll(c, 100, 16)) << k.route;
    } else {
      EXPECT_EQ(-1, c.ReadAt(b, 16, 0)) << k.route;
    }
  }
  com::HRESULT hr = com::S_OK;
  TDataCollector none("", hr);
  EXPECT_EQ(com::E_FAIL, hr);
}

TEST(DataCollector, CutResponseEndsReadsWithMinusOne) {
  NoProxy env;
  HttpTestServer server;
  const std::string body = PatternBytes(0, 300000);
  HttpTestReply cut = HttpTestReply::Cut(body, 100000);
  cut.headers = {{"Content-Type", "application/octet-stream"}};
  server.Route("/cut", cut);
  com::HRESULT hr;
  TDataCollector c(server.Url("/cut"), hr);
  ASSERT_EQ(com::S_OK, hr);
  EXPECT_EQ(body.substr(0, 1000), ReadAll(c, 0, 1000));
  uint8_t b[4096];
  EXPECT_EQ(-1, c.ReadAt(b, 4096, 200000));  // never arrives: no endless wait
}

TEST(DataCollector, LiveIcyStreamTitlesAndProbe) {
  NoProxy env;
  HttpTestServer server;
  std::atomic<bool> gate{false};
  LiveStream live;
  live.audio = Mp3Audio();
  ASSERT_FALSE(live.audio.empty());
  live.metaInt = 4000;
  // Blocks 0 to 4 are read while the reader opens; the notify window is set before block 6.
  live.titles = {"Artist - Song", "Artist - Song", "Artist - Song", "Artist - Song", "Artist - Song",
                 "Artist - Song", "Other - Tune",  "Other - Tune",  ""};
  live.maxBlocks = 10;
  live.gateAt = 6;
  live.gate = &gate;
  server.Route("/radio", live.Reply({{"Content-Type", "audio/mpeg"},
                                     {"icy-name", "Radio One"},
                                     {"icy-genre", "Jazz"},
                                     {"icy-url", "http://radio.example:8000/home"}}));
  Inbox inbox;
  com::HRESULT hr;
  TDataCollector c(server.Url("/radio"), hr);
  ASSERT_EQ(com::S_OK, hr);
  c.SetNotifyWindow(inbox.Handle());
  gate = true;
  EXPECT_TRUE(c.Live());
  EXPECT_EQ(0, c.GetSize());
  EXPECT_TRUE(c.HasAudioInfo());
  EXPECT_EQ(afMpegAudio, c.GetAudioInfo().Format);
  EXPECT_EQ(".mp3", c.GetExtension());
  EXPECT_EQ(4000, c.MetaInterval());
  EXPECT_EQ(" Radio One", c.GetTag(1));  // header values keep what follows the colon
  EXPECT_EQ(" Jazz", c.GetTag(0));
  EXPECT_EQ(" http://radio.example:8000/home", c.GetTag(2));
  EXPECT_EQ("", c.GetTag(7));

  // The audio comes without its metadata blocks, from a block boundary on.
  const std::string got = ReadAll(c, 0, 12000);
  ASSERT_EQ(12000u, got.size());
  bool aligned = false;
  for (int k = 1; k < 8 && !aligned; ++k) {
    std::string want;
    for (int i = 0; i < 12000; ++i) want += live.AudioAt(int64_t(k) * 4000 + i);
    aligned = want == got;
  }
  EXPECT_TRUE(aligned);

  ASSERT_TRUE(Eventually([&] { return inbox.Count(WM_STREAMTAGS) >= 2; }));
  EXPECT_TRUE(Eventually([&] { return c.GetTag(3) == "Unknown"; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // "Other - Tune" twice posts once; the empty title gives "Unknown".
  EXPECT_EQ(2, inbox.Count(WM_STREAMTAGS));
  TVodStatistics stats;
  c.GetStatistics(stats);
  EXPECT_EQ("Unknown", stats.StreamTitle.Str());
  EXPECT_EQ(server.Url("/radio"), stats.Source.Str());
  EXPECT_EQ(12000, stats.LastReadEnd);
}

TEST(DataCollector, InBandHeaderAndNoContentLengthMakeALiveSource) {
  NoProxy env;
  HttpTestServer server;
  LiveStream live;
  live.audio = Mp3Audio();
  live.metaInt = 3000;
  live.titles = {"In Band - Title"};
  live.maxBlocks = 20;
  // The station's own head arrives inside the body of a plain reply.
  HttpTestReply reply = live.Reply({}, "HTTP/1.1 200 OK");
  reply.headers.clear();
  reply.body = "ICY 200 OK\r\nicy-name:Inner\r\nicy-metaint:3000\r\ncontent-type:Audio/MPEG\r\n\r\n";
  server.Route("/inband", reply);
  com::HRESULT hr;
  TDataCollector c(server.Url("/inband"), hr);
  ASSERT_EQ(com::S_OK, hr);
  EXPECT_TRUE(c.Live());
  EXPECT_EQ(3000, c.MetaInterval());
  EXPECT_EQ("Inner", c.GetTag(1));
  EXPECT_EQ("audio/mpeg", c.ContentType());
  EXPECT_EQ("In Band - Title", c.GetTag(3));
  const std::string got = ReadAll(c, 0, 6000);
  ASSERT_EQ(6000u, got.size());
  EXPECT_EQ(std::string::npos, got.find("StreamTitle"));
}

TEST(DataCollector, MetadataBlockLongerThanWhatArrivedEndsTheRead) {
  NoProxy env;
  HttpTestServer server;
  std::string body = PatternBytes(0, 20000) + TitleBlock("One") + PatternBytes(0, 20000);
  body += std::string(1, char(255)) + "StreamTitle='cut";  // promises 4,080 bytes
  HttpTestReply reply = HttpTestReply::Icy(body, {{"icy-metaint", "20000"}, {"Content-Type", "audio/mpeg"}});
  server.Route("/short", reply);
  com::HRESULT hr;
  TDataCollector c(server.Url("/short"), hr);
  ASSERT_EQ(com::S_OK, hr);
  EXPECT_EQ("One", c.GetTag(3));
  EXPECT_EQ(PatternBytes(0, 20000), ReadAll(c, 0, 20000));
  uint8_t b[100];
  EXPECT_EQ(-1, c.ReadAt(b, 100, 20000));
}

TEST(DataCollector, RecordNamesFromThePattern) {
  rtl::VirtualClock clock(45000.5);
  rtl::ScopedClock scoped(clock);
  testing_support::TempDir dir;
  dir.write("My.Show.ts", PatternBytes(0, 1000));
  com::HRESULT hr;
  TDataCollector c(dir.file("My.Show.ts"), hr);
  ASSERT_EQ(com::S_OK, hr);
  const rtl::TDateTime now = rtl::Clock().Now();
  struct Case {
    std::string pattern, name;
  } cases[] = {
      {"%TIME", rtl::FormatDateTime("hh-nn-ss", now) + ".ts"},
      {"%Year/%date_%event%title%name", rtl::FormatDateTime("yyyy", now) + rtl::FormatDateTime("mm-dd", now) + "_MyShow.ts"},
      {std::string(300, 'a'), std::string(240, 'a') + ".ts"},
  };
  for (const Case& k : cases) {
    TDataCollector::SetRecordNamePattern(k.pattern);
    EXPECT_EQ(k.name, c.BuildRecordName()) << k.pattern;
  }
  TDataCollector::SetRecordNamePattern("%date_%time_%genre_%event");
}

TEST(DataCollector, KnownSizeRecordingIsPreallocatedAndFilledFromTheCache) {
  NoProxy env;
  HttpTestServer server;
  RangedFile file(900000);
  file.Serve(server, "/f.bin");
  testing_support::TempDir out;
  com::HRESULT hr;
  TDataCollector c(server.Url("/f.bin"), hr);
  ASSERT_EQ(com::S_OK, hr);
  ASSERT_EQ(file.data.substr(0, 600000), ReadAll(c, 0, 600000));
  ASSERT_EQ(com::S_OK, c.StartRecording(out.file("copy")));
  EXPECT_EQ(com::E_FAIL, c.StartRecording(out.file("again")));
  EXPECT_EQ("", c.RecordFileName());  // only a live recording names its file
  EXPECT_EQ(file.data.substr(600000, 300000), ReadAll(c, 600000, 300000));
  ASSERT_EQ(com::S_OK, c.StopRecording());
  EXPECT_EQ(com::E_FAIL, c.StopRecording());
  const std::string saved = ReadFileBytes(out.file("copy.bin"));
  ASSERT_EQ(file.data.size(), saved.size());
  EXPECT_EQ(file.data, saved);
}

TEST(DataCollector, RecordingBeyondTheFreeSpaceIsRefused) {
  NoProxy env;
  HttpTestServer server;
  RangedFile file(300000);
  file.Serve(server, "/big.bin");
  testing_support::TempDir out;
  testing_support::FaultyFileSystem fs;
  fs.SetCapacity(100000);
  com::HRESULT hr;
  TDataCollector c(server.Url("/big.bin"), hr, fs);
  ASSERT_EQ(com::S_OK, hr);
  EXPECT_EQ(com::E_FAIL, c.StartRecording(out.file("big.bin")));
  EXPECT_FALSE(std::filesystem::exists(out.file("big.bin")));
  fs.SetCapacity(400000);
  EXPECT_EQ(com::S_OK, c.StartRecording(out.file("big.bin")));
}

TEST(DataCollector, LiveRecordingSplitsByTitle) {
  NoProxy env;
  HttpTestServer server;
  LiveStream live;
  live.audio = Mp3Audio();
  live.metaInt = 4000;
  live.titles = {"First - One"};
  std::atomic<bool> gate{false};
  live.gateAt = 6;
  live.gate = &gate;
  live.titles = {"First - One", "First - One", "First - One", "First - One",
                 "First - One", "First - One", "Second - Two"};
  live.maxBlocks = 200;
  server.Route("/radio", live.Reply({{"Content-Type", "audio/mpeg"}}));
  testing_support::TempDir out;
  TDataCollector::SetRecordNamePattern("%event");
  Inbox inbox;
  com::HRESULT hr;
  TDataCollector c(server.Url("/radio"), hr);
  ASSERT_EQ(com::S_OK, hr);
  c.SetNotifyWindow(inbox.Handle());
  ASSERT_EQ(com::S_OK, c.StartRecording(out.str() + "/"));
  EXPECT_EQ(out.file("First - One.mp3"), c.RecordFileName());
  gate = true;
  EXPECT_TRUE(Eventually([&] { return std::filesystem::exists(out.file("Second - Two.mp3")); }));
  EXPECT_TRUE(Eventually([&] { return inbox.Count(WM_STREAMRECORD_START) == 2; }));
  EXPECT_EQ(1, inbox.Count(WM_STREAMRECORD_STOP));
  EXPECT_GT(std::filesystem::file_size(out.file("First - One.mp3")), 0u);
  EXPECT_EQ(com::S_OK, c.StopRecording());
  TDataCollector::SetRecordNamePattern("%date_%time_%genre_%event");
}

TEST(DataCollector, BytesOfARequestReplacedByASeekAreDropped) {
  NoProxy env;
  RangedFile file(4 * 1024 * 1024);
  const std::string data = file.data;
  const std::string path = file.path;
  std::atomic<bool> gate{false};
  HttpTestServer server;  // after what its thread reads, so it stops first
  // From the start the body comes slowly: 16 KB, then the rest once the gate opens.
  server.Route("/f.bin", [&, path](const HttpTestRequest& req) {
    if (req.Header("Range") != "bytes=0-") return HttpTestReply::File(path, req);
    auto sent = std::make_shared<size_t>(0);
    HttpTestReply r = HttpTestReply::Live(
        [&, sent](std::string& piece) {
          if (*sent > 0) Eventually([&] { return gate.load(); });
          piece = data.substr(*sent, *sent == 0 ? 16384 : 65536);
          *sent += piece.size();
          return *sent < data.size();
        },
        "application/octet-stream");
    r.headers.emplace_back("Content-Length", std::to_string(data.size()));
    return r;
  });
  // Read by the collector's thread: made before the collector, so they outlive it.
  std::atomic<bool> once{false}, inHook{false};
  com::HRESULT hr;
  TDataCollector c(server.Url("/f.bin"), hr);
  ASSERT_EQ(com::S_OK, hr);
  // The loop's next read of the old request ends only after the seek restarted the cache.
  c.SetAfterNetworkRead([&] {
    if (once.exchange(true)) return;
    inHook = true;
    Eventually([&] { return c.CachedUpTo() == 3000000; });
  });
  gate = true;
  ASSERT_TRUE(Eventually([&] { return inHook.load(); }));
  EXPECT_EQ(data.substr(3000000, 70000), ReadAll(c, 3000000, 70000));
  EXPECT_EQ(data.substr(3070000, 300000), ReadAll(c, 3070000, 300000));
}

TEST(DataCollector, RecordingStartsWhileTheLoopWaitsOnAFullCache) {
  NoProxy env;
  HttpTestServer server;
  RangedFile file(16 * 1024 * 1024);
  file.Serve(server, "/f.bin");
  testing_support::TempDir out;
  com::HRESULT hr;
  TDataCollector c(server.Url("/f.bin"), hr);
  ASSERT_EQ(com::S_OK, hr);
  ASSERT_EQ(file.data.substr(0, 1000), ReadAll(c, 0, 1000));
  // Nobody reads on: the loop fills all 20 blocks and waits for one.
  ASSERT_TRUE(Eventually([&] { return c.CachedUpTo() == 20 * TDataCache::kBlockSize; }));
  ASSERT_EQ(com::S_OK, c.StartRecording(out.file("copy")));
  ASSERT_EQ(com::S_OK, c.StopRecording());
  const std::string saved = ReadFileBytes(out.file("copy.bin"));
  ASSERT_EQ(file.data.size(), saved.size());
  EXPECT_EQ(file.data.substr(0, 20 * TDataCache::kBlockSize), saved.substr(0, 20 * TDataCache::kBlockSize));
}
