/*
 * Decides whether a request goes through a proxy and through which one. ProxyForRequest starts
 * from the session's own settings or, for the preconfigured access type, from what
 * QuerySystemProxy builds out of the environment; BypassesProxy may then rule the proxy out, and
 * ProxyFromList picks the entry for the scheme. An empty result at any stage means a direct
 * connection. The environment is read anew on each such call, so a change to it shows with the
 * next send.
 */
#include <cstdlib>
#include <vector>

#include "platform/inet/ProxyRules.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Strings.h"

namespace inet {

namespace {

std::vector<std::string> Entries(std::string_view list, std::string_view separators) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < list.size()) {
    const size_t end = list.find_first_of(separators, at);
    const std::string_view item = list.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (!item.empty()) out.emplace_back(item);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return out;
}

bool IsLoopbackHost(std::string_view host) {
  return rtl::SameText(host, "localhost") || rtl::SameText(host, "loopback") || host.starts_with("127.") ||
         host == "[::1]" || host == "::1";
}

// A variable set to an empty string counts as unset, so the upper-case name still gets its turn.
const char* Env(const char* lower, const char* upper) {
  const char* v = std::getenv(lower);
  if ((!v || !*v) && upper) v = std::getenv(upper);
  return v && *v ? v : nullptr;
}

}  // namespace

std::string ProxyFromList(std::string_view list, std::string_view scheme) {
  std::string common;
  for (const std::string& entry : Entries(list, "; \t")) {
    const size_t eq = entry.find('=');
    const size_t sep = entry.find("://");
    if (eq != std::string::npos && (sep == std::string::npos || eq < sep)) {
      if (rtl::SameText(std::string_view(entry).substr(0, eq), scheme)) return entry.substr(eq + 1);
    } else if (common.empty()) {
      common = entry;
    }
  }
  return common;
}

bool BypassesProxy(std::string_view host, std::string_view bypass) {
  if (IsLoopbackHost(host)) return true;
  for (const std::string& pattern : Entries(bypass, "; \t,")) {
    if (pattern == "<local>") {
      if (host.find('.') == std::string_view::npos) return true;
    } else if (rtl::MatchesMask(host, pattern)) {
      return true;
    }
  }
  return false;
}

std::string ProxyForRequest(const TSessionOptions& options, std::string_view scheme, std::string_view host) {
  TProxyInfo info{options.accessType, options.proxy, options.bypass};
  if (options.accessType == INTERNET_OPEN_TYPE_PRECONFIG) info = QuerySystemProxy();
  if (info.accessType != INTERNET_OPEN_TYPE_PROXY || BypassesProxy(host, info.bypass)) return {};
  return ProxyFromList(info.proxy, scheme);
}

TProxyInfo QuerySystemProxy() {
  TProxyInfo info;
  // Only the lower-case http_proxy counts: a CGI environment sets HTTP_PROXY
  // from a request header.
  const struct {
    const char* scheme;
    const char* lower;
    const char* upper;
  } vars[] = {{"http", "http_proxy", nullptr}, {"https", "https_proxy", "HTTPS_PROXY"}, {"ftp", "ftp_proxy", "FTP_PROXY"}};
  for (const auto& v : vars) {
    if (const char* value = Env(v.lower, v.upper)) {
      if (!info.proxy.empty()) info.proxy += ';';
      info.proxy += std::string(v.scheme) + "=" + rtl::Trim(value);
    }
  }
  if (info.proxy.empty())
    if (const char* all = Env("all_proxy", "ALL_PROXY")) info.proxy = rtl::Trim(all);
  if (!info.proxy.empty()) info.accessType = INTERNET_OPEN_TYPE_PROXY;
  // no_proxy names domains: "example.com" and ".example.com" both cover the
  // domain and every host below it.
  if (const char* noProxy = Env("no_proxy", "NO_PROXY")) {
    for (std::string entry : Entries(noProxy, ", \t")) {
      if (entry == "*") {
        info.bypass += "*;";
        continue;
      }
      if (entry.starts_with('.')) entry.erase(0, 1);
      // Both spellings of a domain become two masks: ".example.com" loses its dot and gives
      // "example.com;*.example.com;". The last semicolon is removed after the loop.
      if (!entry.empty()) info.bypass += entry + ";*." + entry + ";";
    }
    if (!info.bypass.empty()) info.bypass.pop_back();
  }
  return info;
}

}  // namespace inet
