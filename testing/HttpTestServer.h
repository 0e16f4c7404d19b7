#pragma once
// A small HTTP server on 127.0.0.1 for tests of the HTTP clients. Each
// connection gets one reply, chosen by the handler for the request's path,
// and is closed afterwards. Replies can misbehave on purpose: an ICY status
// line, chunked bodies, a connection cut part-way, a pause before answering,
// or raw bytes. Every request is recorded for the test to inspect.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testing_support {

struct HttpTestRequest {
  std::string method;
  std::string target;   // as sent: path and query
  std::string version;  // "HTTP/1.0", "HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // First value of a header (name compared without case), or empty.
  std::string Header(const std::string& name) const;
  bool HasHeader(const std::string& name) const;
  std::string Path() const;  // target without its query
};

struct HttpTestReply {
  int status = 200;
  std::string reason;        // empty: the usual phrase for the status
  std::string statusLine;    // replaces "HTTP/1.1 <status> <reason>" when set ("ICY 200 OK")
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  bool contentLength = true;            // send a Content-Length of the whole body
  size_t chunkSize = 0;                 // > 0: chunked transfer coding in pieces of this size
  std::optional<size_t> cutAfter;       // close after this many body bytes (headers still promise all)
  uint32_t delayMs = 0;                 // pause before the reply is sent
  uint32_t holdMs = 0;                  // keep the connection open this long after it
  std::optional<std::string> raw;       // sent as it stands instead of a built reply
  // A body made while the connection lasts (a live stream): called after the
  // head and body, each call appends the next piece; false ends the reply.
  // It also ends when the client goes away or the server stops.
  std::function<bool(std::string& piece)> produce;

  static HttpTestReply Ok(std::string body, std::string contentType = "text/plain");
  static HttpTestReply Status(int status, std::string body = {});
  static HttpTestReply Redirect(int status, std::string location);
  // A body that stops after cutAfter bytes though its head promises all of it
  // (chunked in pieces of chunkSize when that is not 0).
  static HttpTestReply Cut(std::string body, size_t cutAfter, size_t chunkSize = 0);
  static HttpTestReply Icy(std::string body, std::vector<std::pair<std::string, std::string>> headers = {});
  // A live body without Content-Length, made piece by piece by produce.
  static HttpTestReply Live(std::function<bool(std::string& piece)> produce, std::string contentType = "audio/mpeg");
  // A file's bytes; a "Range: bytes=N-" request gets 206 from N on.
  static HttpTestReply File(const std::string& path, const HttpTestRequest& request,
                            std::string contentType = "application/octet-stream");
};

using HttpTestHandler = std::function<HttpTestReply(const HttpTestRequest&)>;

class HttpTestServer {
public:
  HttpTestServer();  // listens on 127.0.0.1, a port of the system's choice
  ~HttpTestServer();
  HttpTestServer(const HttpTestServer&) = delete;
  HttpTestServer& operator=(const HttpTestServer&) = delete;

  uint16_t Port() const { return port_; }
  std::string HostPort() const;                      // "127.0.0.1:<port>"
  std::string Url(const std::string& target) const;  // "http://127.0.0.1:<port>" + target

  // Handler for a path (query ignored); paths without one get 404.
  void Route(const std::string& path, HttpTestHandler handler);
  void Route(const std::string& path, HttpTestReply reply);

  std::vector<HttpTestRequest> Requests() const;
  size_t RequestCount() const;
  // Waits (real time) until count requests have arrived; false on time-out.
  bool WaitForRequests(size_t count, uint32_t timeoutMs = 5000) const;

private:
  void AcceptLoop();
  void Serve(int fd);
  void Pause(uint32_t ms);

  int listenFd_ = -1;
  uint16_t port_ = 0;
  int wakeFds_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  mutable std::mutex m_;
  std::map<std::string, HttpTestHandler> routes_;
  std::vector<HttpTestRequest> requests_;
  std::vector<std::thread> workers_;
  std::vector<int> openFds_;
  std::thread acceptor_;
};

// A listening port whose accept queue is full, so a connection attempt to it
// hangs until the client's connect time-out (no SYN is answered).
class StalledListener {
public:
  StalledListener();
  ~StalledListener();
  StalledListener(const StalledListener&) = delete;
  StalledListener& operator=(const StalledListener&) = delete;
  uint16_t Port() const { return port_; }
  std::string Url(const std::string& target) const;
  bool Stalled() const { return stalled_; }  // false when the queue could not be filled

private:
  int listenFd_ = -1;
  uint16_t port_ = 0;
  bool stalled_ = false;
  std::vector<int> fillers_;
};

// A port on 127.0.0.1 that nothing listens on (connections are refused).
uint16_t ClosedLoopbackPort();

}  // namespace testing_support
