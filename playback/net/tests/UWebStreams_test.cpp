#include "playback/net/UWebStreams.h"

#include <gtest/gtest.h>

#include "playback/net/tests/WebFixtures.h"
#include "playback/net/UWebPages.h"
#include "core/USettings.h"
#include "testing/TempDir.h"

using namespace playback;
using playback_tests::Fixture;
using testing_support::HttpTestReply;
using testing_support::HttpTestRequest;
using testing_support::HttpTestServer;

namespace {

class WebStreams : public ::testing::Test {
protected:
  HttpTestServer server;
  // Has to be declared after server, because members are built in order of declaration and this
  // one uses the server's address.
  TWebServices services = AllAt(server.Url(""));

  // The vimeo base ends in a slash and the others do not; the paths that the tests route and
  // expect rest on this.
  static TWebServices AllAt(const std::string& base) {
    return {base + "/directory", base + "/tunein", base + "/video", base + "/vimeo/", base + "/myvideo", base + "/lyrics"};
  }
  std::string Resolve(const std::string& address) { return ResolveStreamUrl(address, services); }
  // Needs at least one earlier request, since back() on an empty list is undefined.
  HttpTestRequest LastRequest() const { return server.Requests().back(); }
};

TEST_F(WebStreams, PlainAddressesPassUnchanged) {
  for (const char* address : {"http://h/a.mp3", "/home/a.mp3", "mms://h/x", ""}) EXPECT_EQ(Resolve(address), address);
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(WebStreams, RadioStationResolvesToTheFirstAnsweringStream) {
  // The page is routed under both spellings of the space, so the test does not depend on which one
  // the server matches.
  server.Route("/directory/Internet-Radio/Test Station", Fixture("radio_station.html", server));
  server.Route("/directory/Internet-Radio/Test%20Station", Fixture("radio_station.html", server));
  server.Route("/tunein/sbin/tunein-station.pls", Fixture("tunein-station.pls", server, "audio/x-scpls"));
  server.Route("/live", HttpTestReply::Icy("audio"));
  // The first entry's server refuses connections: it does not answer.
  EXPECT_EQ(Resolve("scast://Test Station"), server.Url("/live"));
  const auto requests = server.Requests();
  // Ends the test if there are fewer than two requests, because the next check reads the second.
  // That request carries the station id, so the directory page must have been read before it.
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[1].target, "/tunein/sbin/tunein-station.pls?id=99421");
}

TEST_F(WebStreams, RadioStationWithoutAnIdOrAStream) {
  server.Route("/directory/Internet-Radio/none", HttpTestReply::Ok("<html>no station here</html>"));
  server.Route("/x", HttpTestReply::Ok("stream"));
  server.Route("/tunein/sbin/tunein-station.pls", HttpTestReply::Ok("File1=http://" + server.HostPort() + "/x\r\n"));
  EXPECT_EQ(Resolve("scast://none"), "");  // the only stream is on the first line, which is skipped
  // A page without an id does not end the search: the list is still requested, with id 0.
  EXPECT_EQ(LastRequest().target, "/tunein/sbin/tunein-station.pls?id=0");
}

TEST_F(WebStreams, VideoClipQualityPicksTheStream) {
  server.Route("/video/get_video_info", Fixture("get_video_info.txt", server, "application/x-www-form-urlencoded"));
  struct Case {
    const char* address;
    const char* path;
  } cases[] = {
      // 37 would come first from the default quality, but it names a local file.
      {"youtube://abc", "/v22"},
      {"youtube://abc&fmt=720p", "/v22"},
      {"youtube://abc&FMT=2048P", "/v22"},
      {"youtube://abc&fmt=360p", "/v18"},
      {"youtube://abc&fmt=240p", "/v18"},
      {"YouTube://abc&fmt=unknown", "/v22"},
  };
  // The quality is cut off before the request, so the server sees video_id=abc for every row. It
  // then guides the choice of format: 360p and 240p both end at /v18, and an unknown quality
  // behaves like the default.
  for (const Case& c : cases) {
    EXPECT_EQ(Resolve(c.address), server.Url(c.path)) << c.address;
    EXPECT_EQ(LastRequest().target, "/video/get_video_info?video_id=abc") << c.address;
  }
  server.Route("/video/get_video_info", HttpTestReply::Ok("status=fail&reason=gone"));
  EXPECT_EQ(Resolve("youtube://abc"), "");
}

TEST_F(WebStreams, QualityIndexOfAClipId) {
  // The index runs from 0 for 2048p to 5 for 240p, with 1 as the default. The clip is cut at its
  // first ampersand, and a quality counts if it stands right there: "a&b&fmt=720p" gives a and 1,
  // not 2.
  const std::tuple<const char*, const char*, int> cases[] = {
      {"id", "id", 1},           {"id&fmt=2048p", "id", 0}, {"id&fmt=1080p", "id", 1}, {"id&fmt=720p", "id", 2},
      {"id&fmt=480p", "id", 3},  {"id&FMT=360P", "id", 4},  {"id&fmt=240p", "id", 5},  {"id&hd=1", "id", 1},
      {"a&b&fmt=720p", "a", 1},
  };
  for (const auto& [given, id, index] : cases) {
    std::string clip = given;
    EXPECT_EQ(TakeQualityIndex(clip), index) << given;
    EXPECT_EQ(clip, id) << given;
  }
}

TEST_F(WebStreams, VimeoClipFromItsSignature) {
  server.Route("/vimeo/moogaloop/load/clip:4711", Fixture("moogaloop_load.xml", server, "text/xml"));
  // The two path parts after the clip id come from the answer to the load request. The default
  // quality, index 1, asks for hd; 480p, index 3, asks for sd.
  EXPECT_EQ(Resolve("vimeo://4711"), server.Url("/vimeo/moogaloop/play/clip:4711/9f8e7d6c5b4a/1300000000/?q=hd"));
  EXPECT_EQ(Resolve("vimeo://4711&fmt=480p"),
            server.Url("/vimeo/moogaloop/play/clip:4711/9f8e7d6c5b4a/1300000000/?q=sd"));
  server.Route("/vimeo/moogaloop/load/clip:4711", HttpTestReply::Ok("<xml><error>gone</error></xml>"));
  EXPECT_EQ(Resolve("vimeo://4711"), "");
}

TEST_F(WebStreams, MyVideoClipFromItsThumbnailAddress) {
  server.Route("/myvideo/watch/7654321/", Fixture("myvideo_watch.html", server));
  EXPECT_EQ(Resolve("myvideo://7654321"), "http://is5.myvideo.test/de/movie23/4f/7654321.flv");
  server.Route("/myvideo/watch/1/", HttpTestReply::Ok("<link rel='image_src' href='file:///tmp/http/thumbs/1.jpg'>"));
  EXPECT_EQ(Resolve("myvideo://1"), "");  // "http/" + "1.flv" is no remote address
  server.Route("/myvideo/watch/2/", HttpTestReply::Ok("<html>no picture</html>"));
  EXPECT_EQ(Resolve("myvideo://2"), "");
}

TEST_F(WebStreams, LyricsOfASong) {
  server.Route("/lyrics/api.php", Fixture("lyrics.xml", server, "text/xml"));
  // The expected text has CR LF line ends. Artist and song are encoded as form values in the
  // request: the slash becomes %2F and the spaces become plus signs.
  EXPECT_EQ(FetchLyrics("AC/DC", "Back in Black", services), "First line\r\nSecond line\r\n[...]");
  EXPECT_EQ(LastRequest().target, "/lyrics/api.php?fmt=xml&artist=AC%2FDC&song=Back+in+Black");
  server.Route("/lyrics/api.php", HttpTestReply::Ok("<LyricsResult></LyricsResult>"));
  EXPECT_EQ(FetchLyrics("a", "b", services), "");
}

TEST_F(WebStreams, ServicesComeFromTheSettings) {
  testing_support::TempDir dir;
  {
    // The inner block destroys the settings object before any lyrics are fetched, so the services
    // have to live on in the shared set.
    core::TSettings settings(dir.file("dvboptions.ini"));
    const TWebServices defaults = ReadWebServices(settings);
    EXPECT_EQ(defaults.youTube, TWebServices().youTube);
    settings.WriteString("WebServices", "Lyrics", server.Url("/lyrics"));
    SetWebServices(ReadWebServices(settings));
  }
  server.Route("/lyrics/api.php", Fixture("lyrics.xml", server, "text/xml"));
  // Called without services, so the address comes from the shared set. The next check shows that a
  // service missing from the settings keeps its default.
  EXPECT_EQ(FetchLyrics("x", "y"), "First line\r\nSecond line\r\n[...]");
  EXPECT_EQ(WebServices().radioDirectory, TWebServices().radioDirectory);
  // Without this, later tests in the same process would inherit the address of a server that is
  // gone.
  SetWebServices({});
}

}  // namespace

namespace {

TEST(WebPages, OddAnswers) {
  EXPECT_EQ(StationIdOf("<a href=\"x?id=42\">"), "42");
  EXPECT_EQ(StationIdOf("x?id=42"), "42");
  EXPECT_EQ(StationIdOf("no id"), "0");
  const std::vector<std::string> streams = PlayListStreams(
      "[playlist]\nFile1=http://a/1\nFile2=x http://b/2 \nFile3=https://c/3\nFile4=http://\r\nFile5=http://d/4");
  EXPECT_EQ(streams, (std::vector<std::string>{"http://a/1", "http://b/2 ", "http://d/4"}));
  EXPECT_TRUE(PlayListStreams("File1=http://a/1").empty());  // the first line is never a stream
  // An index far outside 0 to 5 still finds the one format on offer. The address is decoded twice,
  // first as part of the form value and then as a field of the map: %253A becomes %3A and then a
  // colon.
  EXPECT_EQ(PickVideoStream("url_encoded_fmt_stream_map=url%3Dhttp%253A%252F%252Fh%252F18%26itag%3D18", 99), "http://h/18");
  EXPECT_EQ(PickVideoStream("nothing", 2), "");
  std::string sig, exp;
  // A signature alone is a failure, because a clip address needs both values.
  EXPECT_FALSE(ClipSignature("<request_signature>abc</request_signature>", sig, exp));
  EXPECT_EQ(LyricsOf("<lyrics>a\r\nb\nc"), "");
  // A bare line feed becomes CR LF, while an existing pair is not doubled. The check before it
  // shows that an element left open gives no lyrics.
  EXPECT_EQ(LyricsOf("<lyrics>a\r\nb\nc</lyrics>"), "a\r\nb\r\nc");
}

}  // namespace
