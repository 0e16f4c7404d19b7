/*
 * Checks how an address is classified as a stream, a reference or nothing usable, against a local
 * HTTP server whose routes the tests set up. ProbeStreamType takes the address by reference: it
 * returns the kind and may also overwrite the address with the one found behind a reference, so
 * the tests look at the address as well as the kind. Routes have to be in place before the probe,
 * because it fetches at once and may follow a reference to a second route. The last two tests
 * cover text helpers that need no server.
 */
#include "playback/net/UStreamtype.h"

#include <gtest/gtest.h>

#include "playback/net/tests/WebFixtures.h"

using namespace playback;
using playback_tests::Fixture;
using testing_support::HttpTestReply;
using testing_support::HttpTestServer;

namespace {

class ProbeStreamType_ : public ::testing::Test {
protected:
  HttpTestServer server;

  int Probe(std::string& address) { return ProbeStreamType(address); }
};

TEST_F(ProbeStreamType_, AddressesDecidedWithoutFetching) {
  struct Case {
    const char* address;
    int kind;
  } cases[] = {
      {"youtube://abc", skStream},     {"Scast://Station", skStream},   {"x vimeo://1", skStream},
      {"myvideo://7", skStream},       {"/home/user/music/a.mp3", skNone}, {"C:\\video\\a.avi", skNone},
      {"MMS://media.example/live", skReference},
  };
  for (const Case& c : cases) {
    std::string address = c.address;
    EXPECT_EQ(ProbeStreamType(address), c.kind) << c.address;
    EXPECT_EQ(address, c.address);
  }
}

TEST_F(ProbeStreamType_, MediaSignaturesAndRadioServersAreStreams) {
  // The length 10 is needed because the signature contains zero bytes, at which a plain C string
  // would end.
  HttpTestReply id3 = HttpTestReply::Ok(std::string("ID3\x03\x00\x00\x00\x00\x0F\x76", 10) + std::string(3000, '\x55'),
                                        "audio/mpeg");
  id3.body.insert(100, "<ref href=\"http://elsewhere.invalid/x\">");  // never parsed
  server.Route("/song.php", id3);
  server.Route("/clip.wav", HttpTestReply::Ok("RIFF\x24\x08\x00\x00WAVEfmt ", "audio/wav"));
  server.Route("/radio", HttpTestReply::Icy(std::string("\xFF\xFB\x90\x64\x00\x00", 6), {{"icy-name", "Test"}}));
  for (const char* path : {"/song.php", "/clip.wav", "/radio"}) {
    std::string address = server.Url(path);
    EXPECT_EQ(Probe(address), skStream) << path;
    EXPECT_EQ(address, server.Url(path));
  }
  // Three addresses and three requests: the first answer settled the kind, and the ref planted in
  // the ID3 body caused no further fetch.
  EXPECT_EQ(server.RequestCount(), 3u);
}

TEST_F(ProbeStreamType_, PlayListReferencesReplaceTheAddress) {
  server.Route("/mms.asx", Fixture("mms_reference.asx", server, "video/x-ms-asf"));
  server.Route("/http.asx", Fixture("http_reference.asx", server, "video/x-ms-asf"));
  server.Route("/reference.nsc", Fixture("reference.nsc", server, "text/plain"));

  std::string address = server.Url("/mms.asx");
  EXPECT_EQ(Probe(address), skReference);
  EXPECT_EQ(address, "mms://" + server.HostPort() + "/live");
  EXPECT_EQ(server.RequestCount(), 1u);  // an mms reference is not fetched

  // A reference to a reference file of key and value lines: its first value.
  address = server.Url("/http.asx");
  EXPECT_EQ(Probe(address), skReference);
  EXPECT_EQ(address, server.Url("/stream.wmv?MSWMExt=.asf"));
}

TEST_F(ProbeStreamType_, NestedReferencesAndMediaBehindAReference) {
  server.Route("/outer.asx", HttpTestReply::Ok("<asx><entry><ref href=\"" + server.Url("/inner.asx") + "\"/></entry></asx>"));
  // The tags are in mixed and upper case here, so element and attribute names have to match
  // without regard to case.
  server.Route("/inner.asx", HttpTestReply::Ok("<ASX><Entry><REF HREF=\"" + server.Url("/final") + "\"/></Entry></ASX>"));
  server.Route("/media.asx", HttpTestReply::Ok("<asx><ref href=\"" + server.Url("/media") + "\"/></asx>"));
  server.Route("/media", HttpTestReply::Ok("RIFF....AVI LIST"));
  std::string address = server.Url("/outer.asx");
  EXPECT_EQ(Probe(address), skReference);
  // Nothing is routed at /final, yet the reference stands: outer.asx led to inner.asx, whose own
  // ref became the address.
  EXPECT_EQ(address, server.Url("/final"));
  address = server.Url("/media.asx");
  // Here the reference leads to an answer with a RIFF signature, so the kind becomes skStream
  // while the address is still replaced by that of the media.
  EXPECT_EQ(Probe(address), skStream);
  EXPECT_EQ(address, server.Url("/media"));
}

TEST_F(ProbeStreamType_, ARemoteAnswerNeverPointsTheAddressAtALocalFile) {
  server.Route("/file.asx", HttpTestReply::Ok("<asx><ref href=\"file:///etc/passwd\"/></asx>"));
  server.Route("/smb.asx", HttpTestReply::Ok("<asx><ref href=\"smb://host/share/a.mp3\"/></asx>"));
  server.Route("/to-local.asx", HttpTestReply::Ok("<asx><ref href=\"" + server.Url("/local.nsc") + "\"/></asx>"));
  server.Route("/local.nsc", HttpTestReply::Ok("[Reference]\r\nRef1=/etc/passwd\r\n"));
  server.Route("/nested-file.asx", HttpTestReply::Ok("<asx><ref href=\"" + server.Url("/inner-file.asx") + "\"/></asx>"));
  server.Route("/inner-file.asx", HttpTestReply::Ok("<asx><ref href=\"file:///home/user/.ssh/id_rsa\"/></asx>"));
  for (const char* path : {"/file.asx", "/smb.asx"}) {
    std::string address = server.Url(path);
    // The target is refused on the first hop, which leaves no remote reference to keep: the kind
    // is skNone and the address stays as given.
    EXPECT_EQ(Probe(address), skNone) << path;
    EXPECT_EQ(address, server.Url(path));
  }
  // The remote reference itself stays; what it points at is refused.
  const std::pair<const char*, const char*> kept[] = {{"/to-local.asx", "/local.nsc"},
                                                      {"/nested-file.asx", "/inner-file.asx"}};
  for (const auto& [path, reference] : kept) {
    std::string address = server.Url(path);
    EXPECT_EQ(Probe(address), skReference) << path;
    EXPECT_EQ(address, server.Url(reference)) << path;
  }
}

TEST_F(ProbeStreamType_, NothingUsableOrNothingThere) {
  server.Route("/page.php", HttpTestReply::Ok("<html><a href=\"http://h/x.mp3\">x</a></html>"));
  std::string address = server.Url("/page.php");
  // An ordinary link is not a ref element, so the page yields nothing even though it names an mp3.
  EXPECT_EQ(Probe(address), skNone);
  address = server.Url("/missing");
  EXPECT_EQ(Probe(address), skNone);
  // A refused connection is a quick failure: nothing found, not a failed fetch.
  address = "http://127.0.0.1:" + std::to_string(testing_support::ClosedLoopbackPort()) + "/x";
  EXPECT_EQ(Probe(address), skNone);
}

TEST(ReferenceFileValue, FirstValueUpToItsLineEnd) {
  const std::pair<const char*, const char*> cases[] = {
      {"[Reference]\r\nRef1=http://h/a.asf\r\nRef2=http://h/b\r\n", "http://h/a.asf"},
      {"[Reference]\nRef1=mms://h/a\nRef2=http://h/b\n", "mms://h/a"},  // line feeds alone end a line too
      {"Ref1=http://h/a", "http://h/a"},
      {"Ref1=/etc/passwd\r\n", ""},
      {"Ref1=file:///etc/passwd\r\n", ""},
      {"[Reference]\r\n", ""},
  };
  // Without a line end the value runs to the end of the text. A local path or a file address gives
  // an empty value, the same as a text that has no value at all.
  for (const auto& [text, value] : cases) EXPECT_EQ(ReferenceFileValue(text), value) << text;
}

// Service schemes go direct whatever the extension. For http, the end of the whole address counts
// as well as the extension: a.php?file=x.mp3 passes with .php, while a.php alone does not. The
// .ogg that passes over http is refused over https.
TEST(CanOpenDirectly, Table) {
  struct Case {
    const char* address;
    const char* ext;
    bool direct;
  } cases[] = {
      {"youtube://id", "", true},
      {"SCAST://station", "", true},
      {"vimeo://1", "", true},
      {"myvideo://2", "", true},
      {"http://h/a.php?file=x.mp3", ".php", true},
      {"http://h/a.AAC", ".aac", true},
      {"http://h/a.ogg", ".ogg", true},
      {"http://h/a.php", ".php", false},
      {"HTTP://h/a.wmv", ".WMV", false},
      {"http://h/a.wma", ".wma", false},
      {"http://h/list.asx", ".asx", false},
      {"https://h/a.ogg", ".ogg", false},
      {"/home/user/a.avi", ".avi", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CanOpenDirectly(c.address, c.ext), c.direct) << c.address;
}

}  // namespace
