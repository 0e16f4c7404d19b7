#pragma once
// The system's named proxy, looked up per protocol. Shared with the update
// tool, so it needs nothing beyond the platform.
#include <string>

namespace playback {

// 0 "http", 1 "https", 2 "ftp", 3 "gopher", 4 "socks"; the high bit of the
// index is ignored; other values give "".
std::string ProxySchemeName(uint32_t index);
// The system's proxy list ("http=host:port;https=..." or one proxy for all),
// empty when the system uses no named proxy.
std::string GetSystemProxyList();
// The proxy for a protocol: the list's "scheme=" entry (up to ";", or to a
// blank when it is the last), or the whole list when it names one proxy for
// every protocol. False when there is none.
bool GetProxyForProtocol(uint32_t index, std::string& proxy);

}  // namespace playback
