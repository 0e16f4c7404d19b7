#pragma once
// Downloads of the update tool: the update list and the update files.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace updater {

// The body of url; false when the url is empty, the server answers with a
// status other than 200 or 302, or the body arrives cut short (a partial
// download is never installed). An address without a scheme gets "http://";
// an https address is fetched as https.
bool HttpGetToStream(const std::string& url, std::string& stream);
// The body as text; empty on any failure.
std::string HttpGetText(const std::string& url);

enum class THttpGetResult {
  Ok,
  Failed,    // no reply, another status, or a body cut short
  TooLarge,  // announced or delivered more than maxBytes
  Refused,   // sink returned false
};
// Hands the body of url to sink piece by piece as it arrives, never more than
// maxBytes in all; the same addresses and statuses as HttpGetToStream. What
// reached the sink before a failure is no whole body and must be dropped.
THttpGetResult HttpGetToSink(const std::string& url, uint64_t maxBytes,
                             const std::function<bool(std::string_view)>& sink);

}  // namespace updater
