/*
 * Checks how a proxy is picked for a request, first on plain strings and then with real requests.
 * The string tests feed proxy lists, bypass patterns and environment variables to the rule
 * functions. The last two put a local test server in the proxy's place and count the requests that
 * reach it. Environment values are held by ScopedEnv objects, which live to the end of their test.
 */
#include <gtest/gtest.h>

#include "platform/inet/ProxyRules.h"
#include "platform/inet/WinInet.h"
#include "testing/HttpTestServer.h"
#include "testing/ScopedEnv.h"

using namespace inet;
using testing_support::HttpTestReply;
using testing_support::HttpTestServer;
using testing_support::ScopedEnv;

namespace {

// An entry with "scheme=" serves that scheme alone, and one without serves schemes that have no
// entry: "ftp=f:21;common:1" gives common:1 for http. Semicolons and blanks both separate entries,
// scheme names ignore case, and no match gives an empty string.
TEST(ProxyRules, EntryOfAListForAScheme) {
  struct Case {
    const char* list;
    const char* scheme;
    const char* proxy;
  } cases[] = {
      {"proxy:8080", "http", "proxy:8080"},
      {"proxy:8080", "https", "proxy:8080"},
      {"http=a:1;https=b:2", "http", "a:1"},
      {"http=a:1;https=b:2", "https", "b:2"},
      {"http=a:1 https=b:2", "https", "b:2"},
      {"HTTP=a:1", "http", "a:1"},
      {"https=b:2", "http", ""},
      {"http=http://a:1/", "http", "http://a:1/"},
      {"http://common:3128", "https", "http://common:3128"},
      {"ftp=f:21;common:1", "http", "common:1"},
      {"", "http", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ProxyFromList(c.list, c.scheme), c.proxy) << c.list << " " << c.scheme;
}

// Loopback hosts bypass the proxy even with an empty list. "<local>" stands for names without a
// dot, and "*.example.org" does not cover example.org itself.
TEST(ProxyRules, BypassList) {
  struct Case {
    const char* host;
    const char* bypass;
    bool bypassed;
  } cases[] = {
      {"127.0.0.1", "", true},
      {"127.1.2.3", "", true},
      {"LocalHost", "", true},
      {"[::1]", "", true},
      {"example.org", "", false},
      {"intranet", "<local>", true},
      {"intra.net", "<local>", false},
      {"www.Example.org", "*.example.org", true},
      {"example.org", "*.example.org", false},
      {"example.org", "other.net;example.org", true},
      {"example.org", "*", true},
      {"10.1.2.3", "10.*", true},
  };
  for (const Case& c : cases) EXPECT_EQ(BypassesProxy(c.host, c.bypass), c.bypassed) << c.host << " " << c.bypass;
}

TEST(ProxyRules, SystemSettingsComeFromTheEnvironment) {
  // Both spellings of each name are pinned so that the machine's own settings cannot change the
  // result. HTTP_PROXY holds a value that must not turn up in the list.
  ScopedEnv h("http_proxy", "http://p1:3128/"), hs("https_proxy", "p2:443"), hsu("HTTPS_PROXY", nullptr),
      f("ftp_proxy", nullptr), fu("FTP_PROXY", nullptr), a("all_proxy", nullptr), au("ALL_PROXY", nullptr),
      n("no_proxy", "example.org, .intra.net"), nu("NO_PROXY", nullptr), upper("HTTP_PROXY", "ignored:1");
  TProxyInfo info = QuerySystemProxy();
  EXPECT_EQ(info.accessType, INTERNET_OPEN_TYPE_PROXY);
  EXPECT_EQ(info.proxy, "http=http://p1:3128/;https=p2:443");
  // Each no_proxy name becomes two patterns, since the "*." form alone would miss the bare domain.
  // A leading dot and the blank after the comma are dropped.
  EXPECT_EQ(info.bypass, "example.org;*.example.org;intra.net;*.intra.net");

  TSessionOptions preconfig;
  EXPECT_EQ(ProxyForRequest(preconfig, "http", "www.example.org"), "");
  EXPECT_EQ(ProxyForRequest(preconfig, "http", "www.example.com"), "http://p1:3128/");
  EXPECT_EQ(ProxyForRequest(preconfig, "https", "www.example.com"), "p2:443");
  TSessionOptions direct;
  direct.accessType = INTERNET_OPEN_TYPE_DIRECT;
  EXPECT_EQ(ProxyForRequest(direct, "http", "www.example.com"), "");

  // These override the values set above, leaving all_proxy as the one source, so the list is a
  // single entry without a scheme.
  ScopedEnv noHttp("http_proxy", nullptr), noHttps("https_proxy", nullptr), all("all_proxy", "p3:1");
  info = QuerySystemProxy();
  EXPECT_EQ(info.proxy, "p3:1");
  ScopedEnv none("all_proxy", nullptr);
  EXPECT_EQ(QuerySystemProxy().accessType, INTERNET_OPEN_TYPE_DIRECT);
  EXPECT_EQ(QuerySystemProxy().proxy, "");
}

// The proxy is a test server: it sees the absolute address of the request and
// answers for the origin, which is never contacted.
TEST(ProxyRules, RequestsGoThroughTheNamedProxy) {
  HttpTestServer proxy;
  proxy.Route("http://origin.invalid/page", HttpTestReply::Ok("from proxy"));
  TInternetSession session("Agent", INTERNET_OPEN_TYPE_PROXY, proxy.HostPort());
  auto r = session.OpenUrl("http://origin.invalid/page");
  ASSERT_TRUE(r);
  std::string body(32, '\0');
  uint32_t got = 0;
  ASSERT_TRUE(r->Read(body.data(), 32, got));
  EXPECT_EQ(body.substr(0, got), "from proxy");
  ASSERT_EQ(proxy.RequestCount(), 1u);
  EXPECT_EQ(proxy.Requests()[0].target, "http://origin.invalid/page");

  // Loopback hosts never go through it.
  HttpTestServer origin;
  origin.Route("/", HttpTestReply::Ok("direct"));
  ASSERT_TRUE(session.OpenUrl(origin.Url("/")));
  EXPECT_EQ(origin.RequestCount(), 1u);
  // Still the one request from before, which shows that the second went straight to the origin.
  EXPECT_EQ(proxy.RequestCount(), 1u);
}

// The session is given no access type, and its request must still reach the server named in
// http_proxy.
TEST(ProxyRules, PreconfiguredSessionUsesTheEnvironmentsProxy) {
  HttpTestServer proxy;
  proxy.Route("http://origin.invalid/x", HttpTestReply::Ok("ok"));
  ScopedEnv h("http_proxy", proxy.Url("/")), n("no_proxy", nullptr), nu("NO_PROXY", nullptr);
  TInternetSession session("Agent");
  auto r = session.OpenUrl("http://origin.invalid/x");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->StatusCode(), 200);
  EXPECT_EQ(proxy.RequestCount(), 1u);
}

}  // namespace
