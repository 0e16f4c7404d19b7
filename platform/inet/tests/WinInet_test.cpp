/*
 * Runs the HTTP client against a local test server and checks both sides: what the caller gets
 * back and what the server received. A test sets up routes, opens a request through the session or
 * a connection, then reads status, headers and body. OpenUrl sends at once and gives a null
 * pointer on failure, while OpenRequest gives a request that still needs Send. Failures are told
 * apart by their error codes, taken from the error argument or from LastError.
 */
#include "platform/inet/WinInet.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "testing/HttpTestServer.h"

using namespace inet;
using testing_support::HttpTestReply;
using testing_support::HttpTestRequest;
using testing_support::HttpTestServer;

namespace {

// Reads until a Read succeeds with zero bytes, which is the end of the body, or until one fails.
// The last Read's result is left in ok, so a body cut short gives the bytes that came before the
// break together with ok == false. The piece size must not be zero, or the first Read would look
// like the end.
std::string ReadAll(THttpRequest& r, uint32_t piece, bool& ok) {
  std::string out;
  std::string buf(piece, '\0');
  uint32_t got = 0;
  while ((ok = r.Read(buf.data(), piece, got)) && got > 0) out.append(buf, 0, got);
  return out;
}

// The result of QueryInfo is dropped, so a failed query shows only in the text that comes back.
std::string Query(THttpRequest& r, uint32_t level) {
  std::string out;
  r.QueryInfo(level, out);
  return out;
}

// The letter depends on the position, with one extra step every 251 bytes, so lost or swapped
// pieces show up in a comparison. Index 0 gives 'a', 1 gives 'h', and 251 gives 'q' where the
// plain step of 7 would give 'p'. A shorter pattern is a prefix of a longer one.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = char('a' + (i * 7 + i / 251) % 26);
  return s;
}

// Gives each test its own server and session. Members are destroyed in reverse order, so the
// session goes before the server.
class InetTest : public ::testing::Test {
protected:
  HttpTestServer server;
  TInternetSession session{"Agent/1.0"};

  std::unique_ptr<THttpRequest> Get(const std::string& path, uint32_t flags = 0, uint32_t* error = nullptr) {
    return session.OpenUrl(server.Url(path), {}, flags, error);
  }
};

TEST_F(InetTest, RequestOnConnectionCarriesWhatItWasOpenedWith) {
  HttpTestReply reply = HttpTestReply::Ok("hello world", "text/plain; charset=utf-8");
  reply.headers.emplace_back("X-Two", "first");
  reply.headers.emplace_back("x-two", "second");
  // Routes match the escaped path without the query: "/a b?q=1" is sent as "/a%20b?q=1" and still
  // lands here.
  server.Route("/a%20b", reply);
  const TInternetConnection c = session.Connect("127.0.0.1", server.Port());
  auto r = c.OpenRequest("GET", "/a b?q=1", "HTTP/1.0", "http://ref.example/", {"*/*"}, INTERNET_FLAG_RELOAD);
  r->AddRequestHeaders("X-Kept: 1\r\n");
  ASSERT_TRUE(r->Send("X-Once: 2"));

  EXPECT_EQ(r->StatusCode(), 200);
  EXPECT_EQ(Query(*r, HTTP_QUERY_STATUS_CODE), "200");
  EXPECT_EQ(Query(*r, HTTP_QUERY_STATUS_TEXT), "OK");
  EXPECT_EQ(Query(*r, HTTP_QUERY_VERSION), "HTTP/1.1");
  EXPECT_EQ(r->ContentLength(), 11);
  EXPECT_EQ(r->ContentType(), "text/plain; charset=utf-8");
  std::string v;
  // Header names ignore case and the index counts repeats from zero, so 1 picks the second X-Two
  // line.
  ASSERT_TRUE(r->QueryHeader("x-TWO", v, 1));
  EXPECT_EQ(v, "second");
  EXPECT_FALSE(r->QueryHeader("X-Missing", v));
  // The failed lookup sets the last error but must not disturb the body, which is read further
  // down.
  EXPECT_EQ(r->LastError(), ERROR_HTTP_HEADER_NOT_FOUND);
  const std::string raw = Query(*r, HTTP_QUERY_RAW_HEADERS_CRLF);
  EXPECT_EQ(raw.substr(0, 17), "HTTP/1.1 200 OK\r\n");
  EXPECT_NE(raw.find("\r\nX-Two: first\r\n"), std::string::npos);
  EXPECT_EQ(raw.substr(raw.size() - 4), "\r\n\r\n");

  // Pull-style reads of a given size, after a failed query.
  char buf[4];
  uint32_t got = 0;
  ASSERT_TRUE(r->Read(buf, 4, got));
  EXPECT_EQ(std::string(buf, got), "hell");
  bool ok = false;
  // Seven of the eleven bytes are left, so reads of four need at least two rounds before the empty
  // one that ends the loop.
  EXPECT_EQ(ReadAll(*r, 4, ok), "o world");
  EXPECT_TRUE(ok);

  ASSERT_EQ(server.RequestCount(), 1u);
  const HttpTestRequest q = server.Requests()[0];
  EXPECT_EQ(q.method, "GET");
  EXPECT_EQ(q.target, "/a%20b?q=1");
  EXPECT_EQ(q.version, "HTTP/1.0");
  EXPECT_EQ(q.Header("User-Agent"), "Agent/1.0");
  EXPECT_EQ(q.Header("Accept"), "*/*");
  EXPECT_EQ(q.Header("Referer"), "http://ref.example/");
  EXPECT_EQ(q.Header("Cache-Control"), "no-cache");
  EXPECT_EQ(q.Header("X-Kept"), "1");
  EXPECT_EQ(q.Header("X-Once"), "2");

  // Sent again: the kept header stays, the one-off header does not.
  ASSERT_TRUE(r->Send());
  ASSERT_EQ(server.RequestCount(), 2u);
  EXPECT_EQ(server.Requests()[1].Header("X-Kept"), "1");
  EXPECT_FALSE(server.Requests()[1].HasHeader("X-Once"));
}

TEST_F(InetTest, PostSendsFormData) {
  server.Route("/form", [](const HttpTestRequest& q) { return HttpTestReply::Ok(q.method + ":" + q.body); });
  auto r = session.Connect("127.0.0.1", server.Port())
               .OpenRequest("post", "/form", "HTTP/1.0");
  // The first argument is a header without a line end, the second the body. The verb was given as
  // "post" and must arrive in upper case.
  ASSERT_TRUE(r->Send("Content-Type: application/x-www-form-urlencoded", "a=1&b=2"));
  bool ok = false;
  EXPECT_EQ(ReadAll(*r, 100, ok), "POST:a=1&b=2");
  EXPECT_EQ(server.Requests()[0].Header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(InetTest, RedirectsAreFollowedUnlessTheRequestSaysNot) {
  server.Route("/one", HttpTestReply::Redirect(301, "/two"));
  server.Route("/two", HttpTestReply::Redirect(302, server.Url("/three")));
  server.Route("/three", HttpTestReply::Redirect(307, "/final"));
  server.Route("/final", HttpTestReply::Ok("arrived"));
  auto r = Get("/one");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->StatusCode(), 200);
  bool ok = false;
  EXPECT_EQ(ReadAll(*r, 64, ok), "arrived");
  // One request per hop: /one, /two, /three and /final. The Location values cover both a relative
  // and an absolute address.
  EXPECT_EQ(server.RequestCount(), 4u);

  // With the flag set, the 301 itself is the reply, and its Location can be read as the server
  // sent it.
  auto held = Get("/one", INTERNET_FLAG_NO_AUTO_REDIRECT);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->StatusCode(), 301);
  EXPECT_EQ(Query(*held, HTTP_QUERY_LOCATION), "/two");
}

TEST_F(InetTest, RedirectToAnotherSchemeOrInALoopFails) {
  server.Route("/file", HttpTestReply::Redirect(302, "file:///etc/passwd"));
  server.Route("/loop", HttpTestReply::Redirect(302, "/loop"));
  uint32_t error = 0;
  EXPECT_FALSE(Get("/file", 0, &error));
  // Some error is enough here, whereas the loop below must end with the redirect code.
  EXPECT_NE(error, 0u);
  EXPECT_FALSE(Get("/loop", 0, &error));
  EXPECT_EQ(error, ERROR_HTTP_REDIRECT_FAILED);
}

TEST_F(InetTest, OnlyHttpAndHttpsAddressesAreOpened) {
  uint32_t error = 0;
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://127.0.0.1/"}) {
    EXPECT_FALSE(session.OpenUrl(url, {}, 0, &error)) << url;
    EXPECT_EQ(error, ERROR_INTERNET_UNRECOGNIZED_SCHEME) << url;
  }
  EXPECT_FALSE(session.OpenUrl("not an address", {}, 0, &error));
  EXPECT_EQ(error, ERROR_INTERNET_INVALID_URL);
  // A host that would change the address's meaning is refused before sending.
  auto r = session.Connect("127.0.0.1@evil", server.Port()).OpenRequest("GET", "/");
  EXPECT_FALSE(r->Send());
  EXPECT_EQ(r->LastError(), ERROR_INTERNET_INVALID_URL);
  // Covers the whole test: none of the addresses above caused a request.
  EXPECT_EQ(server.RequestCount(), 0u);
}

TEST_F(InetTest, ChunkedAndLargeBodiesArriveWhole) {
  const std::string big = Pattern(1 << 20);
  HttpTestReply chunked = HttpTestReply::Ok(Pattern(10000));
  // 10000 bytes in chunks of 777 make twelve full chunks and a last one of 676, so reads of 1000
  // never line up with the chunks.
  chunked.chunkSize = 777;
  server.Route("/chunked", chunked);
  server.Route("/big", HttpTestReply::Ok(big, "application/octet-stream"));
  auto r = Get("/chunked");
  ASSERT_TRUE(r);
  // A chunked reply does not state its length in advance, so there is none to report.
  EXPECT_FALSE(r->ContentLength());
  bool ok = false;
  EXPECT_EQ(ReadAll(*r, 1000, ok), Pattern(10000));
  EXPECT_TRUE(ok);
  // More than the request buffers at once: the transfer pauses until read.
  auto b = Get("/big");
  ASSERT_TRUE(b);
  // Gives the transfer time to run ahead of the reader, so that the reads must also set it going
  // again.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(ReadAll(*b, 100000, ok), big);
  EXPECT_TRUE(ok);
}

TEST_F(InetTest, ABodyCutShortFailsAfterItsBytes) {
  server.Route("/length", HttpTestReply::Cut(Pattern(5000), 3000));
  server.Route("/chunked", HttpTestReply::Cut(Pattern(5000), 2500, 1000));
  for (const char* path : {"/length", "/chunked"}) {
    auto r = Get(path);
    ASSERT_TRUE(r) << path;
    bool ok = true;
    const std::string got = ReadAll(*r, 512, ok);
    EXPECT_FALSE(ok) << path;
    EXPECT_LT(got.size(), 5000u) << path;
    // What arrived must be an unbroken start of the pattern. How many bytes come before the
    // failure is left open.
    EXPECT_EQ(got, Pattern(5000).substr(0, got.size())) << path;
    // The break may show up as either code, so both are accepted.
    EXPECT_TRUE(r->LastError() == ERROR_INTERNET_CONNECTION_ABORTED ||
                r->LastError() == ERROR_INTERNET_CONNECTION_RESET)
        << path << " " << r->LastError();
  }
}

TEST_F(InetTest, IcyStatusLineIsAnHttpReply) {
  // The length is spelled out because the zero byte would otherwise end the string after three
  // bytes.
  const std::string audio("\xFF\xFB\x90\x00 stream", 10);
  server.Route("/radio", HttpTestReply::Icy(audio, {{"icy-name", "Station"}, {"icy-metaint", "8192"}}));
  auto r = Get("/radio");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->StatusCode(), 200);
  EXPECT_EQ(Query(*r, HTTP_QUERY_VERSION), "ICY");
  std::string v;
  ASSERT_TRUE(r->QueryHeader("icy-metaint", v));
  EXPECT_EQ(v, "8192");
  bool ok = false;
  EXPECT_EQ(ReadAll(*r, 3, ok), audio);
  // Any other ICY status is not a reply.
  HttpTestReply refused = HttpTestReply::Icy("");
  refused.statusLine = "ICY 401 Service Unavailable";
  server.Route("/full", refused);
  EXPECT_FALSE(Get("/full"));
}

TEST_F(InetTest, AHeadWithoutEndIsRefused) {
  HttpTestReply endless = HttpTestReply::Ok("x");
  // The values alone come to 320000 bytes, so the head must be given up while it is still
  // arriving.
  for (int i = 0; i < 4000; ++i) endless.headers.emplace_back("X-Filler-" + std::to_string(i), std::string(80, 'f'));
  server.Route("/endless", endless);
  uint32_t error = 0;
  EXPECT_FALSE(Get("/endless", 0, &error));
  EXPECT_EQ(error, ERROR_HTTP_INVALID_SERVER_RESPONSE);
}

TEST_F(InetTest, CredentialsAnswerAChallenge) {
  server.Route("/private", [](const HttpTestRequest& q) {
    // The route answers 200 only to this exact header, so the status shows whether the credentials
    // were sent.
    if (q.Header("Authorization") == "Basic dXNlcjpwYXNz") return HttpTestReply::Ok("secret");
    HttpTestReply r = HttpTestReply::Status(401);
    r.headers.emplace_back("WWW-Authenticate", "Basic realm=\"x\"");
    return r;
  });
  auto r = session.Connect("127.0.0.1", server.Port(), "user", "pass").OpenRequest("GET", "/private");
  ASSERT_TRUE(r->Send());
  EXPECT_EQ(r->StatusCode(), 200);
  auto anonymous = session.Connect("127.0.0.1", server.Port()).OpenRequest("GET", "/private");
  // Send succeeds here although the server refuses access: an HTTP error status is still a reply.
  ASSERT_TRUE(anonymous->Send());
  EXPECT_EQ(anonymous->StatusCode(), 401);
}

TEST_F(InetTest, RefusedConnectionFailsTheSend) {
  const uint16_t port = testing_support::ClosedLoopbackPort();
  uint32_t error = 0;
  EXPECT_FALSE(session.OpenUrl("http://127.0.0.1:" + std::to_string(port) + "/", {}, 0, &error));
  EXPECT_EQ(error, ERROR_INTERNET_CANNOT_CONNECT);
  auto r = session.Connect("127.0.0.1", port).OpenRequest("GET", "/");
  EXPECT_FALSE(r->Send());
  // Starts at 1 so that the zero checked below must have been written by the failing Read.
  uint32_t got = 1;
  char c;
  EXPECT_FALSE(r->Read(&c, 1, got));
  EXPECT_EQ(got, 0u);
}

TEST_F(InetTest, ConnectTimeOutEndsAHangingConnect) {
  testing_support::StalledListener stalled;
  // Without a full accept queue the connect would succeed at once and there would be no time-out
  // to test.
  if (!stalled.Stalled()) GTEST_SKIP() << "the loopback accept queue could not be filled";
  session.SetConnectTimeout(300);
  const auto start = std::chrono::steady_clock::now();
  uint32_t error = 0;
  EXPECT_FALSE(session.OpenUrl(stalled.Url("/"), {}, 0, &error));
  EXPECT_EQ(error, ERROR_INTERNET_TIMEOUT);
  // A wide bound: it allows for a slow machine, yet fails if the 300 ms limit is ignored for long.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

TEST_F(InetTest, SilentServerRunsIntoTheReceiveTimeOut) {
  HttpTestReply slow = HttpTestReply::Ok("late");
  // 3000 ms of silence outlasts both 200 ms limits together, so the reply cannot arrive in time.
  slow.delayMs = 3000;
  server.Route("/slow", slow);
  session.SetConnectTimeout(200);
  session.SetReceiveTimeout(200);
  uint32_t error = 0;
  EXPECT_FALSE(Get("/slow", 0, &error));
  EXPECT_EQ(error, ERROR_INTERNET_TIMEOUT);
}

}  // namespace
