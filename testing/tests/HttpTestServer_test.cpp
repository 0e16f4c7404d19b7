/*
 * Starts the test HTTP server and checks its answers byte for byte over loopback sockets. Exchange
 * returns the raw answer, headers included, and Body drops everything through the first blank
 * line, so chunk sizes and other framing stay visible to the checks. One test serves a file whole
 * and in ranges, the other sends replies that are chunked, cut short or not HTTP.
 */
#include "testing/HttpTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "testing/TempDir.h"

using namespace testing_support;

namespace {

// One request over a plain socket; the whole answer until the server closes.
std::string Exchange(uint16_t port, const std::string& request) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      send(fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
    char buf[4096];
    // The loop ends only on a close or an error, so a server that kept the connection open would
    // hang the test here.
    for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) answer.append(buf, size_t(n));
  }
  close(fd);
  return answer;
}

std::string Body(const std::string& answer) { return answer.substr(answer.find("\r\n\r\n") + 4); }

TEST(HttpTestServer, FilesWithByteRanges) {
  TempDir dir;
  dir.write("clip.ts", std::string("0123456789"));
  HttpTestServer server;
  const std::string path = dir.file("clip.ts");
  server.Route("/clip.ts", [&](const HttpTestRequest& q) { return HttpTestReply::File(path, q); });

  std::string answer = Exchange(server.Port(), "GET /clip.ts HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
  EXPECT_EQ(Body(answer), "0123456789");
  answer = Exchange(server.Port(), "GET /clip.ts HTTP/1.1\r\nRange: bytes=4-\r\n\r\n");
  EXPECT_EQ(answer.rfind("HTTP/1.1 206 Partial Content\r\n", 0), 0u) << answer;
  EXPECT_NE(answer.find("Content-Range: bytes 4-9/10\r\n"), std::string::npos);
  EXPECT_EQ(Body(answer), "456789");
  // The last byte is at offset 9, so a range from 10 lies wholly outside the file.
  answer = Exchange(server.Port(), "GET /clip.ts HTTP/1.1\r\nRange: bytes=10-\r\n\r\n");
  EXPECT_EQ(answer.rfind("HTTP/1.1 416", 0), 0u) << answer;
  ASSERT_EQ(server.RequestCount(), 3u);
  // The request spelled it "Range", so this also pins that the lookup ignores case.
  EXPECT_EQ(server.Requests()[1].Header("range"), "bytes=4-");
}

TEST(HttpTestServer, ChunkedCutAndRawReplies) {
  HttpTestServer server;
  HttpTestReply chunked = HttpTestReply::Ok("abcdefg");
  chunked.chunkSize = 3;
  server.Route("/chunked", chunked);
  server.Route("/cut", HttpTestReply::Cut("abcdefg", 2));
  server.Route("/icy", HttpTestReply::Icy("mp3"));
  // Seven bytes at three a chunk make 3 + 3 + 1, and the zero-size chunk ends the body.
  EXPECT_EQ(Body(Exchange(server.Port(), "GET /chunked HTTP/1.1\r\n\r\n")), "3\r\nabc\r\n3\r\ndef\r\n1\r\ng\r\n0\r\n\r\n");
  // The header announces all 7 bytes although only 2 follow.
  const std::string answer = Exchange(server.Port(), "GET /cut HTTP/1.1\r\n\r\n");
  EXPECT_NE(answer.find("Content-Length: 7\r\n"), std::string::npos);
  EXPECT_EQ(Body(answer), "ab");
  EXPECT_EQ(Exchange(server.Port(), "GET /icy HTTP/1.0\r\n\r\n"), "ICY 200 OK\r\n\r\nmp3");
  EXPECT_EQ(Exchange(server.Port(), "\x16\x03\x01 not http").size(), 0u);
}

}  // namespace
