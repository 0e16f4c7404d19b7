#pragma once
// Fixture pages of the web services, served by the loopback test server with
// "{{SERVER}}" (its base address), "{{SERVER_HOST}}" (host and port) and
// "{{CLOSED}}" (a loopback port nobody listens on) filled in.
#include <string>

#include "platform/rtl/Files.h"
#include "testing/HttpTestServer.h"

namespace playback_tests {

inline void ReplaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

inline testing_support::HttpTestReply Fixture(const std::string& name, const testing_support::HttpTestServer& server,
                                              const std::string& contentType = "text/html") {
  std::string body;
  if (!rtl::ReadFileBytes(std::string(ORV_PLAYBACK_FIXTURES) + "/web/" + name, body))
    return testing_support::HttpTestReply::Status(500, "missing fixture " + name);
  ReplaceAll(body, "{{SERVER}}", server.Url(""));
  ReplaceAll(body, "{{SERVER_HOST}}", server.HostPort());
  ReplaceAll(body, "{{CLOSED}}", "127.0.0.1:" + std::to_string(testing_support::ClosedLoopbackPort()));
  return testing_support::HttpTestReply::Ok(body, contentType);
}

}  // namespace playback_tests
