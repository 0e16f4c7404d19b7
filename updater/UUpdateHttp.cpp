#include "updater/UUpdateHttp.h"

#include "playback/UHttpHelpers.h"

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

}  // namespace updater
