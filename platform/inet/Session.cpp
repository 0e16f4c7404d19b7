/*
 * Turns what a caller knows about a request into a TRequestSpec and hands it to
 * THttpRequest::Create. There are two ways in: OpenUrl takes a whole address, checks it, sends at
 * once and reports a failure as null with a code; Connect and OpenRequest build the address from
 * host, port and path and leave the sending to the caller, so a bad host shows only then. Both
 * escape the address text, and both work on copies of the session's options.
 */
#include <curl/curl.h>

#include <cstdio>

#include "platform/inet/RequestSpec.h"
#include "platform/inet/WinInet.h"
#include "platform/rtl/Strings.h"

namespace inet {

namespace {

bool IsHostChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

// A name or address that cannot change what the built address means.
bool ValidHost(std::string_view host) {
  // A colon is accepted inside brackets alone, as in "[::1]"; elsewhere it is refused, so a port
  // has to come as the port argument. "[]" is too short for this branch and fails the character
  // test below.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    for (char c : host.substr(1, host.size() - 2))
      if (!std::isxdigit(uint8_t(c)) && c != ':' && c != '.') return false;
    return true;
  }
  if (host.empty()) return false;
  for (char c : host)
    if (!IsHostChar(c)) return false;
  return true;
}

// Scheme and host of an absolute address, through libcurl's own parser so that
// both agree on where the host is.
bool ParseUrl(const std::string& url, std::string& scheme, std::string& host) {
  // Each part that curl_url_get returns is allocated by libcurl and must go back through
  // curl_free. On failure scheme may already be filled, so the caller must go by the result.
  CURLU* u = curl_url();
  if (!u) return false;
  bool ok = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  char* part = nullptr;
  if (ok && curl_url_get(u, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
    scheme = rtl::LowerCase(part);
    curl_free(part);
  } else {
    ok = false;
  }
  if (ok && curl_url_get(u, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
    host = part;
    curl_free(part);
  } else {
    ok = false;
  }
  curl_url_cleanup(u);
  return ok;
}

}  // namespace

std::string EscapeUnsafeUrlBytes(std::string_view url) {
  static const std::string_view kUnsafe = "\"<>\\^`{|}";
  std::string out;
  out.reserve(url.size());
  for (char ch : url) {
    const auto c = uint8_t(ch);
    // The test uses the unsigned value because a plain char may be negative above 127. A blank
    // becomes "%20" and the two bytes of a UTF-8 "é" become "%C3%A9", while an existing "%20"
    // stays as it is. The buffer holds "%", two digits and the closing zero.
    if (c <= 0x20 || c >= 0x7F || kUnsafe.find(ch) != std::string_view::npos) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    } else {
      out += ch;
    }
  }
  return out;
}

std::vector<std::string> SplitHeaderLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t at = 0;
  // Equality is allowed so that the loop ends by at = size + 1. For "A: 1\r\nB: 2\r\n" the last
  // round sees an empty piece, which is dropped.
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string line(text.substr(at, end - at));
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
    at = end + 1;
  }
  return lines;
}

TInternetSession::TInternetSession(std::string agent, uint32_t accessType, std::string proxy, std::string bypass) {
  options_.agent = std::move(agent);
  options_.accessType = accessType;
  options_.proxy = std::move(proxy);
  options_.bypass = std::move(bypass);
}

// The options are copied here, so time-outs set on the session later do not reach this connection.
TInternetConnection TInternetSession::Connect(std::string host, uint16_t port, std::string user,
                                              std::string password) const {
  return TInternetConnection(options_, std::move(host), port, std::move(user), std::move(password));
}

std::unique_ptr<THttpRequest> TInternetSession::OpenUrl(std::string_view url, std::string_view headers, uint32_t flags,
                                                        uint32_t* error) const {
  TRequestSpec spec;
  spec.options = options_;
  spec.url = EscapeUnsafeUrlBytes(url);
  spec.flags = flags;
  spec.headers = SplitHeaderLines(headers);
  uint32_t failure = 0;
  const size_t sep = spec.url.find("://");
  const std::string scheme = rtl::LowerCase(spec.url.substr(0, sep));
  if (sep == std::string::npos) failure = ERROR_INTERNET_INVALID_URL;
  else if (scheme != "http" && scheme != "https") failure = ERROR_INTERNET_UNRECOGNIZED_SCHEME;
  else if (!ParseUrl(spec.url, spec.scheme, spec.host)) failure = ERROR_INTERNET_INVALID_URL;
  std::unique_ptr<THttpRequest> request;
  if (failure == 0) {
    request = THttpRequest::Create(std::move(spec));
    if (!request->Send()) {
      // The code has to be fetched before reset() destroys the request that holds it.
      failure = request->LastError();
      request.reset();
    }
  }
  if (error) *error = failure;
  return request;
}

TInternetConnection::TInternetConnection(TSessionOptions options, std::string host, uint16_t port, std::string user,
                                         std::string password)
    : options_(std::move(options)), host_(std::move(host)), port_(port), user_(std::move(user)),
      password_(std::move(password)) {}

// Prepares a request without touching the network. The flags choose the scheme, not the port: port
// 443 without INTERNET_FLAG_SECURE is still plain http.
std::unique_ptr<THttpRequest> TInternetConnection::OpenRequest(std::string_view verb, std::string_view object,
                                                               std::string_view version, std::string_view referrer,
                                                               const std::vector<std::string>& acceptTypes,
                                                               uint32_t flags) const {
  TRequestSpec spec;
  spec.options = options_;
  spec.scheme = (flags & INTERNET_FLAG_SECURE) ? "https" : "http";
  spec.host = host_;
  spec.verb = verb.empty() ? "GET" : rtl::UpperCase(verb);
  spec.version = version;
  spec.referrer = referrer;
  spec.acceptTypes = acceptTypes;
  spec.flags = flags;
  spec.user = user_;
  spec.password = password_;
  // An invalid host leaves the address empty: the send fails.
  if (ValidHost(host_)) {
    const uint16_t defaultPort = spec.scheme == "https" ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    std::string path = EscapeUnsafeUrlBytes(object);
    if (!path.starts_with('/')) path.insert(0, "/");
    spec.url = spec.scheme + "://" + host_;
    if (port_ != INTERNET_INVALID_PORT_NUMBER && port_ != defaultPort) spec.url += ":" + std::to_string(port_);
    spec.url += path;
  }
  return THttpRequest::Create(std::move(spec));
}

}  // namespace inet
