#include "playback/net/UHttpHelpers.h"

#include <gtest/gtest.h>

#include "platform/rtl/Clock.h"
#include "playback/net/UInetProxy.h"
#include "testing/HttpTestServer.h"
#include "testing/ScopedEnv.h"

using namespace playback;
using testing_support::HttpTestReply;
using testing_support::HttpTestRequest;
using testing_support::HttpTestServer;
using testing_support::ScopedEnv;

namespace {

std::string Bytes(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char('A' + i % 23);
  return s;
}

std::string ClosedUrl(const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(testing_support::ClosedLoopbackPort()) + path;
}

// Clears every proxy setting of the environment for one test.
struct NoProxyEnv {
  ScopedEnv a{"http_proxy", nullptr}, b{"https_proxy", nullptr}, c{"HTTPS_PROXY", nullptr}, d{"ftp_proxy", nullptr},
      e{"FTP_PROXY", nullptr}, f{"all_proxy", nullptr}, g{"ALL_PROXY", nullptr}, h{"no_proxy", nullptr},
      i{"NO_PROXY", nullptr};
};

TEST(SplitUrl, PartsOfAbsoluteAddresses) {
  struct Case {
    const char* address;
    TUrlParts want;
  } cases[] = {
      {"user:secret@HOST.Example:8080/dir/file.mp3?x=1&y=2",
       {"http", "user", "secret", "HOST.Example", "8080", "/dir/file.mp3?x=1&y=2"}},
      {"http://www.example.com/a/b.mp3", {"http", "", "", "www.example.com", "", "/a/b.mp3"}},
      {"HTTP://Host", {"http", "", "", "Host", "", ""}},
      {"mms://media.example:1755/live", {"mms", "", "", "media.example", "1755", "/live"}},
      {"rtsp://u@h/s", {"rtsp", "u", "", "h", "", "/s"}},
      {"https://a:b@h:443?q=/x", {"https", "a", "b", "h", "443", "?q=/x"}},
      {"host?x=1", {"http", "", "", "host", "", "?x=1"}},
      {"/local/path", {"http", "", "", "", "", "/local/path"}},
      {"//host:81/p", {"http", "", "", "host", "81", "/p"}},
      {"http:/rel", {"http", "", "", "", "", "/rel"}},
      {"mailto:someone@example.org", {"mailto", "someone", "", "example.org", "", ""}},
      {"[::1]:8080/x", {"http", "", "", "[::1]", "8080", "/x"}},
      {"u:p@h", {"http", "u", "p", "h", "", ""}},
      {"a b://h/p", {"http", "", "", "a b", "", "//h/p"}},
  };
  for (const Case& c : cases) {
    const TUrlParts p = SplitUrl(c.address);
    EXPECT_EQ(p.protocol, c.want.protocol) << c.address;
    EXPECT_EQ(p.user, c.want.user) << c.address;
    EXPECT_EQ(p.password, c.want.password) << c.address;
    EXPECT_EQ(p.host, c.want.host) << c.address;
    EXPECT_EQ(p.port, c.want.port) << c.address;
    EXPECT_EQ(p.path, c.want.path) << c.address;
  }
}

TEST(SplitUrl, RelativeAddressesAgainstABasePath) {
  struct Case {
    const char* address;
    const char* base;
    const char* path;
  } cases[] = {
      {"./next.mp3", "/radio/list.pls", "/radio/next.mp3"},
      {"./a", "nofolder", "/a"},
      {"../../top.asf", "/a/b/list.asx", "/top.asf"},
      {"../x", "/a/b/c", "/a/x"},
      {"../../../x", "/a/b", "/x"},
  };
  for (const Case& c : cases) {
    const TUrlParts p = SplitUrl(c.address, c.base);
    EXPECT_EQ(p.path, c.path) << c.address << " " << c.base;
    EXPECT_EQ(p.protocol + p.host + p.port, "") << c.address;
  }
  EXPECT_EQ(SplitUrl("").path, "");
}

TEST(InetProxy, SchemeNames) {
  const std::pair<uint32_t, const char*> cases[] = {{0, "http"},   {1, "https"},         {2, "ftp"},
                                                    {3, "gopher"}, {4, "socks"},         {5, ""},
                                                    {0x80000001u, "https"}, {0x40000000u, ""}};
  for (const auto& [index, name] : cases) EXPECT_EQ(ProxySchemeName(index), name) << index;
}

TEST(InetProxy, ProxyForAProtocolFromTheSystemList) {
  NoProxyEnv clean;
  std::string proxy;
  EXPECT_EQ(GetSystemProxyList(), "");
  EXPECT_FALSE(GetProxyForProtocol(0, proxy));
  {
    ScopedEnv h("http_proxy", "http://User:Pass@Proxy:3128"), s("https_proxy", "secure:443");
    EXPECT_EQ(GetSystemProxyList(), "http=http://User:Pass@Proxy:3128;https=secure:443");
    ASSERT_TRUE(GetProxyForProtocol(0, proxy));
    EXPECT_EQ(proxy, "http://User:Pass@Proxy:3128");  // credentials keep their case
    ASSERT_TRUE(GetProxyForProtocol(0x80000001u, proxy));
    EXPECT_EQ(proxy, "secure:443");
    EXPECT_FALSE(GetProxyForProtocol(2, proxy));
  }
  {
    // Only another protocol's proxy: none for http.
    ScopedEnv s("https_proxy", "secure:443");
    EXPECT_FALSE(GetProxyForProtocol(0, proxy));
    EXPECT_EQ(proxy, "");
  }
  {
    ScopedEnv all("all_proxy", "every:8080");
    ASSERT_TRUE(GetProxyForProtocol(2, proxy));
    EXPECT_EQ(proxy, "every:8080");
  }
}

TEST(IsRemoteStreamUrl, OnlyNetworkSchemesWithAHost) {
  const std::pair<const char*, bool> cases[] = {
      {"http://h/x", true},        {"HTTPS://h", true},           {"mms://h/live", true},
      {"rtsp://h:554/s", true},    {"file:///etc/passwd", false}, {"/etc/passwd", false},
      {"C:\\music\\a.mp3", false}, {"ftp://h/x", false},          {"http:///x", false},
      {"http://", false},          {"http://h/x\r\nX: y", false}, {"smb://h/share", false},
      {"1", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(IsRemoteStreamUrl(url), ok) << url;
}

class HttpHelpers : public ::testing::Test {
protected:
  NoProxyEnv clean;
  HttpTestServer server;
};

TEST_F(HttpHelpers, RequestStopsAtContentLengthOrTheMaximum) {
  HttpTestReply noLength = HttpTestReply::Ok(Bytes(500));
  noLength.contentLength = false;
  HttpTestReply chunked = HttpTestReply::Ok(Bytes(3000));
  chunked.chunkSize = 700;
  server.Route("/500", HttpTestReply::Ok(Bytes(500)));
  server.Route("/500-no-length", noLength);
  server.Route("/2000", HttpTestReply::Ok(Bytes(2000)));
  server.Route("/chunked", chunked);
  struct Case {
    const char* path;
    uint32_t max;
    com::HRESULT result;
    size_t size;
  } cases[] = {
      {"/500", 1024, HTTP_COMPLETE, 500},
      {"/500-no-length", 1024, HTTP_SHORT, 500},
      {"/2000", 1024, HTTP_COMPLETE, 1024},  // never more than asked for
      {"/2000", 10, HTTP_COMPLETE, 10},
      {"/chunked", 2048, HTTP_COMPLETE, 2048},
      {"/chunked", 4096, HTTP_SHORT, 3000},
  };
  for (const Case& c : cases) {
    std::string body = "old";
    EXPECT_EQ(HttpRequest(server.Url(c.path), body, c.max), c.result) << c.path << " " << c.max;
    EXPECT_EQ(body, Bytes(c.size).substr(0, c.size)) << c.path << " " << c.max;
  }
  const HttpTestRequest q = server.Requests()[0];
  EXPECT_EQ(q.version, "HTTP/1.0");
  EXPECT_EQ(q.Header("User-Agent"), "InetURL:/1.0");
  EXPECT_EQ(q.Header("Accept"), "*/*");
  EXPECT_EQ(q.Header("Cache-Control"), "no-cache");
}

TEST_F(HttpHelpers, RequestCutShortIsNeverComplete) {
  server.Route("/cut", HttpTestReply::Cut(Bytes(500), 300));
  server.Route("/cut-long", HttpTestReply::Cut(Bytes(5000), 700));
  server.Route("/cut-chunked", HttpTestReply::Cut(Bytes(5000), 600, 256));
  for (const char* path : {"/cut", "/cut-long", "/cut-chunked"}) {
    std::string body;
    EXPECT_EQ(HttpRequest(server.Url(path), body, 1024), HTTP_SHORT) << path;
    EXPECT_LT(body.size(), 1024u) << path;
  }
}

TEST_F(HttpHelpers, RequestFollowsRedirectsAndUsesTheAddressCredentials) {
  server.Route("/moved", HttpTestReply::Redirect(302, "/here"));
  server.Route("/here", HttpTestReply::Ok("here"));
  server.Route("/private", [](const HttpTestRequest& q) {
    if (q.Header("Authorization") == "Basic dTpw") return HttpTestReply::Ok("inside");
    HttpTestReply r = HttpTestReply::Status(401);
    r.headers.emplace_back("WWW-Authenticate", "Basic realm=\"r\"");
    return r;
  });
  std::string body;
  EXPECT_EQ(HttpRequest(server.Url("/moved"), body, 100), HTTP_COMPLETE);
  EXPECT_EQ(body, "here");
  EXPECT_EQ(HttpRequest("http://u:p@" + server.HostPort() + "/private", body, 100), HTTP_COMPLETE);
  EXPECT_EQ(body, "inside");
}

// A clock whose every reading lies six seconds after the last: each send
// looks slow.
class JumpingClock final : public rtl::IClock {
public:
  uint64_t TickCount64() override { return ticks_ += 6000; }
  rtl::TDateTime NowUtc() override { return 46000.0; }
  void Sleep(uint32_t) override {}
  bool WaitFor(std::unique_lock<std::mutex>&, std::condition_variable&, uint32_t,
               const std::function<bool()>& pred) override {
    return pred();
  }

private:
  uint64_t ticks_ = 0;
};

TEST_F(HttpHelpers, FailedSendIsAFailureOnlyWhenItTookLong) {
  std::string body;
  EXPECT_EQ(HttpRequest(ClosedUrl("/x"), body, 100), HTTP_SHORT);
  JumpingClock slow;
  rtl::ScopedClock scope(slow);
  EXPECT_EQ(HttpRequest(ClosedUrl("/x"), body, 100), com::E_FAIL);
  EXPECT_EQ(HttpRequest("http://127.0.0.1:99999/x", body, 100), com::E_FAIL);  // no such port
}

TEST_F(HttpHelpers, UrlAnswersOnlyForARealReply) {
  server.Route("/ok", HttpTestReply::Ok("x"));
  EXPECT_FALSE(UrlAnswers(""));
  EXPECT_FALSE(UrlAnswers(ClosedUrl("/stream")));
  EXPECT_TRUE(UrlAnswers(server.Url("/ok")));
  EXPECT_TRUE(UrlAnswers(server.Url("/missing")));  // 404 is an answer
}

TEST_F(HttpHelpers, GetTextOnlyForAWholeBodyWithAGoodStatus) {
  HttpTestReply big = HttpTestReply::Ok(Bytes(10000));
  big.chunkSize = 1000;
  HttpTestReply found = HttpTestReply::Status(302, "found body");
  server.Route("/big", big);
  server.Route("/found", found);
  server.Route("/cut", HttpTestReply::Cut(Bytes(9000), 5000));
  server.Route("/moved", HttpTestReply::Redirect(301, "/big"));
  EXPECT_EQ(HttpGetText(server.Url("/big")), Bytes(10000));
  EXPECT_EQ(HttpGetText(server.HostPort() + "/big"), Bytes(10000));  // "http://" put in front
  EXPECT_EQ(HttpGetText(server.Url("/moved")), Bytes(10000));
  EXPECT_EQ(HttpGetText(server.Url("/found")), "found body");
  EXPECT_EQ(HttpGetText(server.Url("/missing")), "");
  EXPECT_EQ(HttpGetText(server.Url("/cut")), "");
  EXPECT_EQ(HttpGetText(ClosedUrl("/x")), "");
  EXPECT_EQ(server.Requests()[0].Header("User-Agent"), "InetURL:/1.0");
}

TEST_F(HttpHelpers, HttpsAddressSpeaksTls) {
  // A plain server never sees an HTTP request from an https address.
  EXPECT_EQ(HttpGetText("https://" + server.HostPort() + "/x"), "");
  std::string body;
  HttpRequest("https://" + server.HostPort() + "/x", body, 100);
  EXPECT_EQ(body, "");
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(HttpHelpers, RemoteAddressesGoThroughTheSystemsHttpProxy) {
  HttpTestServer proxy;
  proxy.Route("http://radio.invalid/list", HttpTestReply::Ok("via proxy"));
  ScopedEnv h("http_proxy", proxy.Url("/"));
  std::string body;
  EXPECT_EQ(HttpRequest("http://radio.invalid/list", body, 100), HTTP_COMPLETE);
  EXPECT_EQ(body, "via proxy");
  EXPECT_EQ(HttpGetText("radio.invalid/list"), "via proxy");
  EXPECT_EQ(proxy.RequestCount(), 2u);
}

}  // namespace
