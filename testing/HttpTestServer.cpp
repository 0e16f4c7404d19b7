/*
 * Serves canned HTTP replies over real loopback sockets, one thread per connection. AcceptLoop
 * hands a connection to Serve, which reads a request, records it, picks the handler by path, sends
 * the reply and closes the socket. The mutex m_ guards the routes, the recorded requests, the
 * workers and the open descriptors; one byte written to the wake pipe ends the polling waits when
 * the server is destroyed. StalledListener and ClosedLoopbackPort use the same socket helpers to
 * give clients a port that hangs or refuses.
 */
#include "testing/HttpTestServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace testing_support {

namespace {

// The sizes are compared first because std::equal reads as many characters of b as a has. The
// uint8_t casts keep std::tolower defined for bytes above 127.
bool SameName(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return std::tolower(uint8_t(x)) == std::tolower(uint8_t(y)); });
}

std::string Trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

const char* ReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

uint16_t BoundPort(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) throw std::runtime_error("getsockname");
  return ntohs(a.sin_port);
}

int ListenOnLoopback(int backlog) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error("socket");
  const int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  const sockaddr_in a = Loopback(0);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || listen(fd, backlog) != 0) {
    close(fd);
    throw std::runtime_error("bind/listen on 127.0.0.1");
  }
  return fd;
}

// Waits until fd is readable or the wake pipe fires; false on wake or time-out.
bool WaitReadable(int fd, int wakeFd, int timeoutMs) {
  // Nobody reads the wake pipe, so its one byte stays there and wakes every thread that polls it,
  // now or later.
  pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
  for (;;) {
    const int r = poll(p, 2, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    // The wake pipe wins even when fd has data too. A hang-up or error counts as readable, so the
    // caller goes on to the call that reports it.
    return r > 0 && !(p[1].revents & POLLIN) && (p[0].revents & (POLLIN | POLLHUP | POLLERR));
  }
}

// send may take only part of the data, so the loop moves on by what was taken. MSG_NOSIGNAL turns
// a write to a closed connection into an error; without it SIGPIPE would by default end the test
// program.
bool SendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

bool SendAll(int fd, const std::string& s) { return SendAll(fd, s.data(), s.size()); }

// Reads one request (head and a Content-Length body); false when the peer
// went away or sent something that is not a request.
bool ReadRequest(int fd, int wakeFd, HttpTestRequest& req) {
  std::string data;
  size_t headEnd;
  char buf[4096];
  while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
    // The size is checked before each read, so a head can pass 65536 bytes by at most one buffer.
    // The 10 seconds apply to each wait, not to the whole request.
    if (data.size() > 65536 || !WaitReadable(fd, wakeFd, 10000)) return false;
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    data.append(buf, size_t(n));
    // Not a request line (a TLS handshake, say): hang up at once.
    if (!std::isupper(uint8_t(data[0]))) return false;
  }
  const std::string head = data.substr(0, headEnd);
  std::string body = data.substr(headEnd + 4);
  size_t lineEnd = head.find("\r\n");
  const std::string requestLine = head.substr(0, lineEnd);
  // The first and last blank bound the target: GET /a?x=1 HTTP/1.1 has them at 3 and 10, so the
  // target is the 6 characters from 4. A line with fewer than two blanks is refused.
  const size_t s1 = requestLine.find(' '), s2 = requestLine.rfind(' ');
  if (s1 == std::string::npos || s2 == s1) return false;
  req.method = requestLine.substr(0, s1);
  req.target = requestLine.substr(s1 + 1, s2 - s1 - 1);
  req.version = requestLine.substr(s2 + 1);
  while (lineEnd != std::string::npos) {
    const size_t start = lineEnd + 2;
    lineEnd = head.find("\r\n", start);
    const std::string line = head.substr(start, lineEnd == std::string::npos ? std::string::npos : lineEnd - start);
    const size_t colon = line.find(':');
    if (colon != std::string::npos) req.headers.emplace_back(line.substr(0, colon), Trimmed(line.substr(colon + 1)));
  }
  const std::string length = req.Header("Content-Length");
  const size_t want = length.empty() ? 0 : std::stoul(length);
  while (body.size() < want) {
    if (!WaitReadable(fd, wakeFd, 10000)) return false;
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    body.append(buf, size_t(n));
  }
  req.body = body.substr(0, want);
  return true;
}

// bodySize is the length of the uncut, unchunked body, so a cut reply promises more than it sends.
// Chunking takes the place of Content-Length, since a message must not carry both. A custom status
// line also leaves out the Connection header.
std::string BuildHead(const HttpTestReply& r, size_t bodySize) {
  std::string head = !r.statusLine.empty()
                         ? r.statusLine
                         : "HTTP/1.1 " + std::to_string(r.status) + " " + (r.reason.empty() ? ReasonPhrase(r.status) : r.reason);
  head += "\r\n";
  for (const auto& [name, value] : r.headers) head += name + ": " + value + "\r\n";
  if (r.chunkSize > 0) head += "Transfer-Encoding: chunked\r\n";
  else if (r.contentLength) head += "Content-Length: " + std::to_string(bodySize) + "\r\n";
  if (r.statusLine.empty()) head += "Connection: close\r\n";
  return head + "\r\n";
}

// The body as it goes on the wire (chunked when asked for).
std::string EncodeBody(const HttpTestReply& r) {
  if (r.chunkSize == 0) return r.body;
  std::string out;
  // With chunkSize 2 the body hello goes out as chunks he, ll and o, each after its size in hex,
  // and then the closing zero chunk. An empty body gives the zero chunk alone.
  for (size_t at = 0; at < r.body.size(); at += r.chunkSize) {
    const size_t n = std::min(r.chunkSize, r.body.size() - at);
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", n);
    out += size + r.body.substr(at, n) + "\r\n";
  }
  return out + "0\r\n\r\n";
}

}  // namespace

// An absent header and one with an empty value look the same here; HasHeader tells them apart.
std::string HttpTestRequest::Header(const std::string& name) const {
  for (const auto& [n, v] : headers)
    if (SameName(n, name)) return v;
  return {};
}

bool HttpTestRequest::HasHeader(const std::string& name) const {
  return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return SameName(h.first, name); });
}

std::string HttpTestRequest::Path() const { return target.substr(0, target.find('?')); }

HttpTestReply HttpTestReply::Ok(std::string body, std::string contentType) {
  HttpTestReply r;
  r.body = std::move(body);
  if (!contentType.empty()) r.headers.emplace_back("Content-Type", std::move(contentType));
  return r;
}

HttpTestReply HttpTestReply::Status(int status, std::string body) {
  HttpTestReply r = Ok(std::move(body), "text/html");
  r.status = status;
  return r;
}

HttpTestReply HttpTestReply::Redirect(int status, std::string location) {
  HttpTestReply r = Status(status);
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

// cutAfter counts bytes of the encoded body, chunk-size lines included. With hello, chunkSize 4
// and cutAfter 5, the wire carries 4, CR, LF, h and e after the head.
HttpTestReply HttpTestReply::Cut(std::string body, size_t cutAfter, size_t chunkSize) {
  HttpTestReply r = Ok(std::move(body));
  r.cutAfter = cutAfter;
  r.chunkSize = chunkSize;
  return r;
}

HttpTestReply HttpTestReply::Icy(std::string body, std::vector<std::pair<std::string, std::string>> headers) {
  HttpTestReply r;
  r.statusLine = "ICY 200 OK";
  r.headers = std::move(headers);
  r.body = std::move(body);
  r.contentLength = false;
  return r;
}

HttpTestReply HttpTestReply::Live(std::function<bool(std::string& piece)> produce, std::string contentType) {
  HttpTestReply r = Ok({}, std::move(contentType));
  r.contentLength = false;
  r.produce = std::move(produce);
  return r;
}

HttpTestReply HttpTestReply::File(const std::string& path, const HttpTestRequest& request, std::string contentType) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Status(404);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  HttpTestReply r = Ok({}, std::move(contentType));
  const std::string range = request.Header("Range");
  size_t from = 0;
  if (range.rfind("bytes=", 0) == 0) {
    // stoul stops at the dash, so an end position is ignored and the reply runs to the end of the
    // file. For a file of 10 bytes, bytes=4- gives the last 6 and a Content-Range of bytes 4-9/10.
    from = std::stoul(range.substr(6));
    if (from >= data.size()) return Status(416);
    r.status = 206;
    r.headers.emplace_back("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(data.size() - 1) +
                                                "/" + std::to_string(data.size()));
  }
  r.body = data.substr(from);
  return r;
}

HttpTestServer::HttpTestServer() {
  listenFd_ = ListenOnLoopback(64);
  port_ = BoundPort(listenFd_);
  if (pipe2(wakeFds_, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  // The thread starts last because AcceptLoop uses the listening socket and the wake pipe at once.
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

// The acceptor is joined before workers_ is taken, so no worker can be added afterwards. The wake
// pipe closes last, since workers may poll it until they are joined.
HttpTestServer::~HttpTestServer() {
  stopping_ = true;
  const char x = 1;
  (void)!write(wakeFds_[1], &x, 1);
  acceptor_.join();
  std::vector<std::thread> workers;
  {
    std::lock_guard lk(m_);
    // shutdown frees workers blocked in send, which the wake pipe can't reach. Serve closes its fd
    // under the same lock, so each number here still belongs to its connection.
    for (int fd : openFds_) shutdown(fd, SHUT_RDWR);
    workers.swap(workers_);
  }
  // Joined without m_, because each Serve needs the lock to finish.
  for (auto& t : workers) t.join();
  close(listenFd_);
  close(wakeFds_[0]);
  close(wakeFds_[1]);
}

std::string HttpTestServer::HostPort() const { return "127.0.0.1:" + std::to_string(port_); }
std::string HttpTestServer::Url(const std::string& target) const { return "http://" + HostPort() + target; }

void HttpTestServer::Route(const std::string& path, HttpTestHandler handler) {
  std::lock_guard lk(m_);
  routes_[path] = std::move(handler);
}

void HttpTestServer::Route(const std::string& path, HttpTestReply reply) {
  Route(path, [reply](const HttpTestRequest&) { return reply; });
}

std::vector<HttpTestRequest> HttpTestServer::Requests() const {
  std::lock_guard lk(m_);
  return requests_;
}

size_t HttpTestServer::RequestCount() const {
  std::lock_guard lk(m_);
  return requests_.size();
}

bool HttpTestServer::WaitForRequests(size_t count, uint32_t timeoutMs) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // A request counts as soon as it is recorded, which is before its handler runs or its reply is
  // sent.
  while (RequestCount() < count) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void HttpTestServer::AcceptLoop() {
  while (!stopping_) {
    if (!WaitReadable(listenFd_, wakeFds_[0], -1)) break;
    const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // The lock is held until both entries are in, so Serve can't try to remove fd before it is
    // listed. Finished threads stay in workers_ until the destructor joins them.
    std::lock_guard lk(m_);
    openFds_.push_back(fd);
    workers_.emplace_back([this, fd] { Serve(fd); });
  }
}

void HttpTestServer::Pause(uint32_t ms) {
  pollfd wake{wakeFds_[0], POLLIN, 0};  // ends early when the server shuts down
  poll(&wake, 1, int(ms));
}

void HttpTestServer::Serve(int fd) {
  HttpTestRequest req;
  if (ReadRequest(fd, wakeFds_[0], req)) {
    HttpTestHandler handler;
    {
      std::lock_guard lk(m_);
      requests_.push_back(req);
      const auto it = routes_.find(req.Path());
      // The handler is copied here and called without the lock, so it may itself call Route or
      // Requests, and a slow one does not hold up other connections. Handlers can run on several
      // threads at once.
      if (it != routes_.end()) handler = it->second;
    }
    const HttpTestReply reply = handler ? handler(req) : HttpTestReply::Status(404, "not found");
    if (reply.delayMs > 0) Pause(reply.delayMs);
    if (!stopping_) {
      if (reply.raw) {
        SendAll(fd, *reply.raw);
      } else {
        std::string wire = BuildHead(reply, reply.body.size());
        const std::string body = EncodeBody(reply);
        const size_t headSize = wire.size();
        wire += body;
        // min keeps a cut past the end from lengthening wire with zero bytes.
        if (reply.cutAfter) wire.resize(headSize + std::min(*reply.cutAfter, body.size()));
        if (req.method == "HEAD") wire.resize(headSize);
        bool open = SendAll(fd, wire);
        std::string piece;
        while (open && reply.produce && !stopping_ && req.method != "HEAD") {
          piece.clear();
          const bool more = reply.produce(piece);
          // A failed send means the client is gone and ends the loop. What the last call produced
          // is still sent, as more is tested afterwards.
          if (!piece.empty()) open = SendAll(fd, piece);
          if (!more) break;
        }
      }
      if (reply.holdMs > 0) Pause(reply.holdMs);
    }
  }
  // Removing and closing under one lock keeps the destructor from calling shutdown on a number the
  // system has already given to another socket.
  std::lock_guard lk(m_);
  openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
  close(fd);
}

StalledListener::StalledListener() {
  listenFd_ = ListenOnLoopback(0);
  port_ = BoundPort(listenFd_);
  // Connect without accepting until a connection no longer completes: from then
  // on the kernel drops every SYN to this port.
  for (int i = 0; i < 16 && !stalled_; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) break;
    fillers_.push_back(fd);
    const sockaddr_in a = Loopback(port_);
    // A connection that completes, at once or within 300 ms, took a place in the queue, so the
    // next one is tried. Only a time-out of poll shows that the queue is full; another connect
    // error ends the loop with stalled_ still false.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) continue;
    if (errno != EINPROGRESS) break;
    pollfd p{fd, POLLOUT, 0};
    if (poll(&p, 1, 300) == 0) stalled_ = true;
  }
}

StalledListener::~StalledListener() {
  for (int fd : fillers_) close(fd);
  close(listenFd_);
}

std::string StalledListener::Url(const std::string& target) const {
  return "http://127.0.0.1:" + std::to_string(port_) + target;
}

uint16_t ClosedLoopbackPort() {
  const int fd = ListenOnLoopback(1);
  const uint16_t port = BoundPort(fd);
  close(fd);
  return port;
}

}  // namespace testing_support
