/*
 * Fetches a web address either whole into a string or block by block into a callback. The text
 * form wraps the string form and turns a failure into an empty string. The callback form runs its
 * own read loop, since it must count bytes against a limit and let the receiver stop the transfer
 * midway.
 */
#include "updater/UUpdateHttp.h"

#include <vector>

#include "playback/net/UHttpHelpers.h"

namespace updater {

namespace {
constexpr const char* kAgent = "Lumivarta";
constexpr uint32_t kConnectTimeoutMs = 1000;
constexpr uint32_t kBlock = 8192;
}  // namespace

bool HttpGetToStream(const std::string& url, std::string& stream) {
  return playback::HttpGetBody(url, kAgent, kConnectTimeoutMs, kBlock, stream);
}

std::string HttpGetText(const std::string& url) {
  std::string text;
  return HttpGetToStream(url, text) ? text : std::string();
}

THttpGetResult HttpGetToSink(const std::string& url, uint64_t maxBytes,
                             const std::function<bool(std::string_view)>& sink) {
  if (url.empty()) return THttpGetResult::Failed;
  const std::string address = url.find("://") == std::string::npos ? "http://" + url : url;
  inet::TInternetSession session = playback::OpenInternet(kAgent);
  session.SetConnectTimeout(kConnectTimeoutMs);
  auto request = session.OpenUrl(address, {}, inet::INTERNET_FLAG_RELOAD);
  if (!request) return THttpGetResult::Failed;
  const int status = request->StatusCode();
  if (status != 200 && status != 302) return THttpGetResult::Failed;
  // A missing or zero length is not refused here; the running count in the loop covers it.
  if (const auto announced = request->ContentLength(); announced && *announced > 0 && uint64_t(*announced) > maxBytes)
    return THttpGetResult::TooLarge;
  std::vector<char> buffer(kBlock);
  uint64_t total = 0;
  for (;;) {
    uint32_t got = 0;
    if (!request->Read(buffer.data(), kBlock, got)) return THttpGetResult::Failed;
    if (got == 0) return THttpGetResult::Ok;
    total += got;
    // Tested before the sink gets the block: with maxBytes 10000, a second full block makes 16384,
    // so the sink has received only 8192 bytes.
    if (total > maxBytes) {
      request->Abort();
      return THttpGetResult::TooLarge;
    }
    if (!sink(std::string_view(buffer.data(), got))) {
      request->Abort();
      return THttpGetResult::Refused;
    }
  }
}

}  // namespace updater
