#include "playback/net/UInetProxy.h"

#include "platform/inet/WinInet.h"
#include "platform/rtl/Strings.h"

namespace playback {

std::string ProxySchemeName(uint32_t index) {
  static const char* const kNames[] = {"http", "https", "ftp", "gopher", "socks"};
  index &= 0x7FFFFFFFu;
  return index < std::size(kNames) ? kNames[index] : "";
}

std::string GetSystemProxyList() {
  const inet::TProxyInfo info = inet::QuerySystemProxy();
  return info.accessType == inet::INTERNET_OPEN_TYPE_PROXY ? info.proxy : std::string();
}

bool GetProxyForProtocol(uint32_t index, std::string& proxy) {
  proxy.clear();
  const std::string list = GetSystemProxyList();
  // Searched lower-cased, cut from the list as it stands: a proxy's
  // credentials keep their case.
  const std::string lower = rtl::LowerCase(list);
  if (lower.empty()) return false;
  const std::string key = ProxySchemeName(index) + "=";
  const size_t at = lower.find(key);
  if (at != std::string::npos) {
    const size_t from = at + key.size();
    size_t end = lower.find(';', from);
    if (end == std::string::npos) end = lower.find(' ', from);
    proxy = list.substr(from, end == std::string::npos ? std::string::npos : end - from);
  } else if (lower.find('=') == std::string::npos) {
    proxy = list;  // one proxy for every protocol
  }
  // A list of other protocols' proxies only has none for this one.
  return !proxy.empty();
}

}  // namespace playback
