#pragma once
// What a request is made of, gathered by the session and its connections.
#include <string>
#include <vector>

#include "platform/inet/WinInet.h"

namespace inet {

struct TRequestSpec {
  TSessionOptions options;
  std::string url;     // absolute http or https address, unsafe bytes escaped
  std::string scheme;  // "http" or "https"
  std::string host;
  std::string verb = "GET";
  std::string version;  // "HTTP/1.0", "HTTP/1.1" or empty
  std::string referrer;
  std::vector<std::string> acceptTypes;
  uint32_t flags = 0;
  std::string user;
  std::string password;
  std::vector<std::string> headers;  // extra lines without CR LF
};

// Percent-escapes the bytes that may not stand in an address as they are
// (controls, blanks, bytes above 126 and " < > \ ^ ` { | }); "%" is kept.
std::string EscapeUnsafeUrlBytes(std::string_view url);
// Header lines of a CR LF (or LF) separated text, without empty lines.
std::vector<std::string> SplitHeaderLines(std::string_view text);

// The head of a reply as its lines arrive from the server: a status line
// ("HTTP/1.1 200 OK", or internet radio's "ICY 200 OK") starts it anew,
// header lines follow, an empty line ends it.
struct THttpHead {
  static constexpr size_t kMaxBytes = 256 * 1024;  // of one reply's header lines

  enum class TLine { Status, Header, End, TooLong };
  // One line with or without its CR LF.
  TLine Add(std::string_view raw);
  void Clear();
  // The value of the index-th header of that name (any case), trimmed.
  bool Find(std::string_view name, std::string& out, size_t index) const;
  std::string StatusText() const;  // after the code
  std::string Version() const;     // before the first blank

  std::string statusLine;
  int status = 0;  // 0 when the code is no number
  std::vector<std::string> lines;
  size_t bytes = 0;
};

}  // namespace inet
