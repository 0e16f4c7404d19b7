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

}  // namespace inet
