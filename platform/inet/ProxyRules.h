#pragma once
// How a session picks its proxy for one request.
#include <string>
#include <string_view>

#include "platform/inet/WinInet.h"

namespace inet {

// The entry of a proxy list for a scheme: "scheme=value" for it, else an
// entry without "scheme=" (a proxy for every scheme), else empty.
std::string ProxyFromList(std::string_view list, std::string_view scheme);
// True when host matches the bypass list (patterns with "*", "<local>" for
// names without a dot) or is a loopback host.
bool BypassesProxy(std::string_view host, std::string_view bypass);
// The proxy for a request to scheme://host, or empty for a direct connection.
std::string ProxyForRequest(const TSessionOptions& options, std::string_view scheme, std::string_view host);

}  // namespace inet
