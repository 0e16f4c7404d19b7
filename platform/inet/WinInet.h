#pragma once
// HTTP in the manner of the system's internet library: a session (agent,
// proxy, time-outs), connections to a host and requests on them, or a whole
// address opened at once. Requests are sent synchronously, their status and
// headers queried as text, and their body pulled in reads of a given size.
// Redirects are followed unless a request asks not to; an internet radio
// server's "ICY 200 OK" status line is taken as an HTTP reply. Only http and
// https are spoken. Built over libcurl.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace inet {

// Access types of a session.
constexpr uint32_t INTERNET_OPEN_TYPE_PRECONFIG = 0;  // the system's proxy settings
constexpr uint32_t INTERNET_OPEN_TYPE_DIRECT = 1;
constexpr uint32_t INTERNET_OPEN_TYPE_PROXY = 3;  // the named proxy given to the session

constexpr uint16_t INTERNET_INVALID_PORT_NUMBER = 0;  // the scheme's default port
constexpr uint16_t INTERNET_DEFAULT_HTTP_PORT = 80;
constexpr uint16_t INTERNET_DEFAULT_HTTPS_PORT = 443;

// Request flags.
constexpr uint32_t INTERNET_FLAG_RELOAD = 0x80000000u;          // from the origin, never a cached copy
constexpr uint32_t INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000u;  // nothing is cached here anyway
constexpr uint32_t INTERNET_FLAG_SECURE = 0x00800000u;          // https
constexpr uint32_t INTERNET_FLAG_NO_AUTO_REDIRECT = 0x00200000u;
constexpr uint32_t INTERNET_FLAG_PRAGMA_NOCACHE = 0x00000100u;
constexpr uint32_t INTERNET_FLAG_KEEP_CONNECTION = 0x00400000u;

// Query levels of THttpRequest::QueryInfo.
constexpr uint32_t HTTP_QUERY_CONTENT_TYPE = 1;
constexpr uint32_t HTTP_QUERY_CONTENT_LENGTH = 5;
constexpr uint32_t HTTP_QUERY_VERSION = 18;  // "HTTP/1.1", "ICY"
constexpr uint32_t HTTP_QUERY_STATUS_CODE = 19;
constexpr uint32_t HTTP_QUERY_STATUS_TEXT = 20;
constexpr uint32_t HTTP_QUERY_RAW_HEADERS_CRLF = 22;
constexpr uint32_t HTTP_QUERY_LOCATION = 33;

// Error codes, the system's numbers.
constexpr uint32_t ERROR_INTERNET_TIMEOUT = 12002;
constexpr uint32_t ERROR_INTERNET_INTERNAL_ERROR = 12004;
constexpr uint32_t ERROR_INTERNET_INVALID_URL = 12005;
constexpr uint32_t ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
constexpr uint32_t ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr uint32_t ERROR_INTERNET_OPERATION_CANCELLED = 12017;
constexpr uint32_t ERROR_INTERNET_INCORRECT_HANDLE_STATE = 12019;
constexpr uint32_t ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr uint32_t ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr uint32_t ERROR_INTERNET_CONNECTION_RESET = 12031;
constexpr uint32_t ERROR_HTTP_HEADER_NOT_FOUND = 12150;
constexpr uint32_t ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
constexpr uint32_t ERROR_HTTP_REDIRECT_FAILED = 12156;
constexpr uint32_t ERROR_INTERNET_SECURE_FAILURE = 12175;

// The system's proxy settings. Here they come from the environment:
// http_proxy, https_proxy, ftp_proxy (or all_proxy for every scheme) and
// no_proxy. The list reads "http=host:port;https=host:port" (or a single
// proxy without "scheme="); the bypass list holds host patterns with "*".
struct TProxyInfo {
  uint32_t accessType = INTERNET_OPEN_TYPE_DIRECT;  // PROXY when a list is set
  std::string proxy;
  std::string bypass;
};
TProxyInfo QuerySystemProxy();

struct TSessionOptions {
  std::string agent;
  uint32_t accessType = INTERNET_OPEN_TYPE_PRECONFIG;
  std::string proxy;   // named proxy list (access type PROXY)
  std::string bypass;  // hosts reached without it; loopback hosts always are
  uint32_t connectTimeoutMs = 60000;
  // Longest wait for the next bytes of a reply, in real time (the network's).
  uint32_t receiveTimeoutMs = 30000;
};

class THttpRequest;
struct TRequestSpec;

// A connection names a host; requests opened on it carry the session's
// options as they were when the connection was made.
class TInternetConnection {
public:
  TInternetConnection(TSessionOptions options, std::string host, uint16_t port, std::string user, std::string password);
  // verb "GET", "POST", "HEAD" ...; version "HTTP/1.0" or "HTTP/1.1" (empty:
  // 1.1); acceptTypes each a media range ("*/*"). The request is not sent yet.
  std::unique_ptr<THttpRequest> OpenRequest(std::string_view verb, std::string_view object, std::string_view version = {},
                                            std::string_view referrer = {},
                                            const std::vector<std::string>& acceptTypes = {}, uint32_t flags = 0) const;

private:
  TSessionOptions options_;
  std::string host_;
  uint16_t port_;
  std::string user_;
  std::string password_;
};

class TInternetSession {
public:
  explicit TInternetSession(std::string agent, uint32_t accessType = INTERNET_OPEN_TYPE_PRECONFIG,
                            std::string proxy = {}, std::string bypass = {});
  void SetConnectTimeout(uint32_t ms) { options_.connectTimeoutMs = ms; }
  void SetReceiveTimeout(uint32_t ms) { options_.receiveTimeoutMs = ms; }
  const TSessionOptions& Options() const { return options_; }

  TInternetConnection Connect(std::string host, uint16_t port, std::string user = {}, std::string password = {}) const;
  // Opens an http or https address with a GET and sends it; extra headers are
  // CR LF separated lines. Null on failure, the reason in *error.
  std::unique_ptr<THttpRequest> OpenUrl(std::string_view url, std::string_view headers = {}, uint32_t flags = 0,
                                        uint32_t* error = nullptr) const;

private:
  TSessionOptions options_;
};

// One request. Not shared between threads, except Abort.
class THttpRequest {
public:
  ~THttpRequest();
  THttpRequest(const THttpRequest&) = delete;
  THttpRequest& operator=(const THttpRequest&) = delete;

  // Adds CR LF separated header lines to every later send.
  void AddRequestHeaders(std::string_view headers);
  // Sends the request (again, when sent before) and waits for the reply's
  // status and headers. optional is the body of a POST.
  bool Send(std::string_view headers = {}, std::string_view optional = {});

  // Queries on the final reply (after redirects). False with
  // ERROR_HTTP_HEADER_NOT_FOUND when the reply has no such value.
  bool QueryInfo(uint32_t level, std::string& out);
  bool QueryHeader(std::string_view name, std::string& out, size_t index = 0);
  int StatusCode() const;  // 0 before a reply
  std::optional<int64_t> ContentLength() const;
  std::string ContentType() const;

  // Waits until count bytes of the body, its end, or an error. True with
  // read < count only at the end of the body (read 0: nothing more). Bytes
  // that arrived before a failure are handed out first; the read after them
  // fails. A body cut short of its announced length is a failure.
  bool Read(void* buffer, uint32_t count, uint32_t& read);
  // Ends every wait of this request, now and later, from any thread.
  void Abort();

  uint32_t LastError() const;
  std::string LastErrorText() const;  // for logs

private:
  friend class TInternetConnection;
  friend class TInternetSession;
  struct Impl;
  static std::unique_ptr<THttpRequest> Create(TRequestSpec spec);
  explicit THttpRequest(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace inet
