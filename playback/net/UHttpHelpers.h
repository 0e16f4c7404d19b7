#pragma once
// Address splitting and the small synchronous HTTP clients of the player:
// every request identifies itself as "InetURL:/1.0" and goes through the
// system's named proxy for http when there is one. Needs only the platform,
// so the update tool can compile it in.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/Unknown.h"
#include "platform/inet/WinInet.h"

namespace playback {

inline constexpr const char* kInetAgent = "InetURL:/1.0";

struct TUrlParts {
  std::string protocol;
  std::string user;
  std::string password;
  std::string host;
  std::string port;
  std::string path;
};

// Splits an address; "./" and "../" addresses are resolved against basePath
// (the folder of its last "/") and give only a path.
TUrlParts SplitUrl(std::string_view address, std::string_view basePath = {});

// An address a remote answer may hand the player: http, https, mms or rtsp
// with a host, and no control characters. Never a local file or path.
bool IsRemoteStreamUrl(std::string_view address);

// The internet session of the player's clients: named proxy access through
// the http proxy when the system names one, else the system's settings.
inet::TInternetSession OpenInternet(const std::string& agent = kInetAgent);

// Results of HttpRequest.
constexpr com::HRESULT HTTP_COMPLETE = 1;
constexpr com::HRESULT HTTP_SHORT = 2;  // fewer bytes than expected arrived

struct THttpFetch {
  com::HRESULT result = com::E_FAIL;
  bool replied = false;  // a server answered with a status line
  bool icy = false;      // ... and it was an internet radio server's "ICY 200 OK"
};

// GETs at most maxBytes of the body (Content-Length, when smaller, is what is
// expected) into body. E_FAIL when sending failed after more than 5 s; a
// quicker failure reads nothing and so gives HTTP_SHORT.
THttpFetch HttpFetch(const std::string& address, std::string& body, uint32_t maxBytes);
com::HRESULT HttpRequest(const std::string& address, std::string& body, uint32_t maxBytes);

// GETs the whole body (no cached copy) when the status is 200 or 302; false
// for any other status and for a body cut short, so a partial download is
// never taken for the whole. "http://" is put in front of an address without
// a scheme; an https address stays one.
bool HttpGetBody(const std::string& address, const std::string& agent, uint32_t connectTimeoutMs, uint32_t block,
                 std::string& body);
// The whole body as HttpGetBody gets it with the player's agent; else empty.
std::string HttpGetText(const std::string& address);

// True when a server answers the address with an HTTP reply.
bool UrlAnswers(const std::string& address);

}  // namespace playback
