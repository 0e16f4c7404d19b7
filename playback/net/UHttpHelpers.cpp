/*
 * Splits addresses into parts by scanning the text, and runs blocking GET requests through the
 * platform's internet sessions. HttpFetch uses the split parts to connect with an explicit host
 * and port, and reads up to a byte limit; HttpRequest and UrlAnswers are views of its outcome.
 * HttpGetBody hands the address to the session unsplit and reads to the end of the body, and
 * HttpGetText wraps it. Both paths open a session of their own through OpenInternet, so no
 * connection or other state is kept between calls.
 */
#include "playback/net/UHttpHelpers.h"

#include <algorithm>
#include <vector>

#include "platform/rtl/Clock.h"
#include "platform/rtl/Strings.h"
#include "playback/net/UInetProxy.h"

namespace playback {

namespace {

using com::E_FAIL;

constexpr uint64_t kSlowSendMs = 5000;
constexpr uint32_t kRequestBlock = 1025;
constexpr uint32_t kTextBlock = 4095;
constexpr uint32_t kTextConnectTimeoutMs = 10000;

// Upper-case letters fail here, so the caller lower-cases the scheme first.
bool ValidScheme(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
  });
}

// The base path's folder, with its trailing "/" ("/" when it has none).
std::string BaseFolder(std::string_view base) {
  const size_t slash = base.rfind('/');
  return slash == std::string_view::npos ? "/" : std::string(base.substr(0, slash + 1));
}

// Splits "user:password@host:port" from its last "@" and last ":". In "u:p@host:8080" the last
// colon follows the "@" and starts the port; in "u:p@host" it precedes the "@" and belongs to the
// credentials.
void SplitHostPart(std::string_view part, TUrlParts& out) {
  const size_t at = part.rfind('@');
  const size_t colon = part.rfind(':');
  if (at == std::string_view::npos && colon == std::string_view::npos) {
    out.host = part;
    return;
  }
  const size_t hostStart = at == std::string_view::npos ? 0 : at + 1;
  if (colon != std::string_view::npos && (at == std::string_view::npos || colon > at)) {
    out.port = part.substr(colon + 1);
    out.host = part.substr(hostStart, colon - hostStart);
  } else {
    out.host = part.substr(hostStart);
  }
  if (at == std::string_view::npos) return;
  const std::string_view credentials = part.substr(0, at);
  // The first colon ends the user name, so a password may itself hold colons. Without a colon
  // everything is the user.
  const size_t sep = credentials.find(':');
  out.user = credentials.substr(0, sep);
  if (sep != std::string_view::npos) out.password = credentials.substr(sep + 1);
}

bool ParsePort(const std::string& text, uint16_t def, uint16_t& port) {
  if (text.empty()) {
    port = def;
    return true;
  }
  int32_t n = 0;
  // The digits test refuses signs and spaces whatever the converter would accept. On failure port
  // is left untouched.
  if (!std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      !rtl::TryStrToInt(text, n) || n < 1 || n > 65535)
    return false;
  port = uint16_t(n);
  return true;
}

}  // namespace

TUrlParts SplitUrl(std::string_view address, std::string_view basePath) {
  TUrlParts out;
  if (address.empty()) return out;
  if (address.starts_with("./")) {
    out.path = BaseFolder(basePath) + std::string(address.substr(2));
    return out;
  }
  if (address.starts_with("../")) {
    std::string folder = BaseFolder(basePath);
    // Each "../" drops one folder and stops at the root: "../../x" against "/a/b/c.m3u" goes from
    // "/a/b/" to "/a/" to "/", giving "/x".
    while (address.starts_with("../")) {
      address.remove_prefix(3);
      // Drop the last folder name, keeping the "/" before it.
      const size_t prev = folder.size() > 1 ? folder.rfind('/', folder.size() - 2) : std::string::npos;
      folder = prev == std::string::npos ? "/" : folder.substr(0, prev + 1);
    }
    out.path = folder + std::string(address);
    return out;
  }

  std::string_view rest = address;
  out.protocol = "http";
  const size_t sep = address.find("://");
  const std::string scheme = sep == std::string_view::npos ? "" : rtl::LowerCase(address.substr(0, sep));
  if (sep != std::string_view::npos && ValidScheme(scheme)) {
    out.protocol = scheme;
    rest = address.substr(sep + 3);
  } else if (address.starts_with('/')) {
    // One leading slash means a path without a host; two, as in "//host/x", mean a host follows.
    if (address.size() < 2 || address[1] != '/') {
      out.path = address;
      return out;
    }
    rest = address.substr(2);
  } else if (rtl::StartsText("http:", address)) {
    if (address.size() < 7 || address[6] != '/') {
      out.path = address.substr(5);
      return out;
    }
    rest = address.substr(5);
    while (rest.starts_with('/')) rest.remove_prefix(1);
  } else if (rtl::StartsText("mailto:", address)) {
    out.protocol = "mailto";
    rest = address.substr(7);
  }
  // Cutting at the first "/" or "?" keeps an "@" or ":" of the path or query away from the host
  // split. The "?" stays in the path, so the query is sent with it.
  const size_t end = rest.find_first_of("/?");
  SplitHostPart(rest.substr(0, end), out);
  if (end != std::string_view::npos) out.path = rest.substr(end);
  return out;
}

bool IsRemoteStreamUrl(std::string_view address) {
  const size_t sep = address.find("://");
  if (sep == std::string_view::npos) return false;
  const std::string scheme = rtl::LowerCase(address.substr(0, sep));
  if (scheme != "http" && scheme != "https" && scheme != "mms" && scheme != "rtsp") return false;
  const std::string_view rest = address.substr(sep + 3);
  if (rest.empty() || rest.find_first_of("/?#") == 0) return false;
  // The cast matters where char is signed: bytes of 128 and up would be negative and count as
  // control characters.
  return std::none_of(address.begin(), address.end(), [](char c) { return uint8_t(c) < 32 || c == 127; });
}

inet::TInternetSession OpenInternet(const std::string& agent) {
  std::string proxy;
  if (GetProxyForProtocol(0, proxy))
    return inet::TInternetSession(agent, inet::INTERNET_OPEN_TYPE_PROXY, proxy, inet::QuerySystemProxy().bypass);
  return inet::TInternetSession(agent, inet::INTERNET_OPEN_TYPE_PRECONFIG);
}

THttpFetch HttpFetch(const std::string& address, std::string& body, uint32_t maxBytes) {
  THttpFetch fetch;
  // Emptied before anything can fail, so an early return never leaves a former body behind.
  body.clear();
  const TUrlParts url = SplitUrl(address);
  // An https address is fetched over TLS, on its own default port.
  const bool secure = url.protocol == "https";
  uint16_t port = 0;
  if (!ParsePort(url.port, secure ? inet::INTERNET_DEFAULT_HTTPS_PORT : inet::INTERNET_DEFAULT_HTTP_PORT, port))
    return fetch;
  const inet::TInternetSession session = OpenInternet();
  const inet::TInternetConnection connection = session.Connect(url.host, port, url.user, url.password);
  auto request = connection.OpenRequest("GET", url.path, "HTTP/1.0", {}, {"*/*"},
                                        inet::INTERNET_FLAG_RELOAD | (secure ? inet::INTERNET_FLAG_SECURE : 0));
  const uint64_t start = rtl::Clock().TickCount64();
  // Only whether a reply came is noted. The status code is not looked at, so an error page is read
  // like any other body.
  fetch.replied = request->Send();
  if (!fetch.replied && rtl::Clock().TickCount64() - start > kSlowSendMs) return fetch;
  if (fetch.replied) {
    std::string version;
    fetch.icy = request->QueryInfo(inet::HTTP_QUERY_VERSION, version) && version == "ICY";
  }

  // With maxBytes 4096, a Content-Length of 1000 lowers the limit to 1000, while 10000 leaves it
  // at 4096, and reading those 4096 bytes counts as complete. An absent or zero length also leaves
  // maxBytes as the expected size.
  uint64_t limit = maxBytes;
  if (const auto length = request->ContentLength(); length && *length > 0 && uint64_t(*length) <= maxBytes)
    limit = uint64_t(*length);
  char block[kRequestBlock];
  while (body.size() < limit) {
    // Never more than the limit, though the blocks are of a fixed size.
    const uint32_t want = uint32_t(std::min<uint64_t>(kRequestBlock, limit - body.size()));
    uint32_t got = 0;
    // A failed read and the end of the body both stop the loop and keep what came; the size alone
    // then decides the result.
    if (!request->Read(block, want, got) || got == 0) break;
    body.append(block, got);
  }
  fetch.result = body.size() < limit ? HTTP_SHORT : HTTP_COMPLETE;
  return fetch;
}

com::HRESULT HttpRequest(const std::string& address, std::string& body, uint32_t maxBytes) {
  return HttpFetch(address, body, maxBytes).result;
}

bool HttpGetBody(const std::string& address, const std::string& agent, uint32_t connectTimeoutMs, uint32_t block,
                 std::string& body) {
  body.clear();
  // A zero block would make the first read return no bytes, which the loop below takes for the end
  // of the body.
  if (address.empty() || block == 0) return false;
  // Only an address without any scheme gets "http://": an https address stays one.
  const std::string url = address.find("://") == std::string::npos ? "http://" + address : address;
  inet::TInternetSession session = OpenInternet(agent);
  // Must come before OpenUrl, which already connects.
  session.SetConnectTimeout(connectTimeoutMs);
  auto request = session.OpenUrl(url, {}, inet::INTERNET_FLAG_RELOAD);
  if (!request) return false;
  const int status = request->StatusCode();
  if (status != 200 && status != 302) return false;
  std::vector<char> buffer(block);
  uint32_t got = 0;
  for (;;) {
    // A body cut short is a failure, not the part that came.
    if (!request->Read(buffer.data(), block, got)) {
      body.clear();
      return false;
    }
    // A successful read of zero bytes marks the end of the body.
    if (got == 0) return true;
    body.append(buffer.data(), got);
  }
}

// An empty body and a failed request look the same to the caller.
std::string HttpGetText(const std::string& address) {
  std::string text;
  return HttpGetBody(address, kInetAgent, kTextConnectTimeoutMs, kTextBlock, text) ? text : std::string();
}

bool UrlAnswers(const std::string& address) {
  if (address.empty()) return false;
  std::string scratch;
  // Ten bytes at most are read, since only the reply counts, not the body.
  return HttpFetch(address, scratch, 10).replied;
}

}  // namespace playback
