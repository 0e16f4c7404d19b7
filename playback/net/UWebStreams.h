#pragma once
// The player's pseudo-addresses ("youtube://", "scast://", "vimeo://",
// "myvideo://") resolved through their web services into playable
// addresses, and song lyrics from a lyrics service. The services' base
// addresses are settings ([WebServices] in the settings file).
#include <string>
#include <string_view>

namespace core {
class TSettings;
}

namespace playback {

struct TWebServices {
  std::string radioDirectory = "http://www.shoutcast.com";  // "RadioDirectory"
  std::string tuneIn = "http://yp.shoutcast.com";           // "TuneIn"
  std::string youTube = "http://www.youtube.com";           // "YouTube"
  std::string vimeo = "http://vimeo.com";                   // "Vimeo"
  std::string myVideo = "http://www.myvideo.de";            // "MyVideo"
  std::string lyrics = "http://lyrics.wikia.com";           // "Lyrics"
};

TWebServices ReadWebServices(const core::TSettings& settings);
// The services the resolvers use when none are given: the defaults until the
// user-interface thread loads them from the settings. Thread-safe.
TWebServices WebServices();
void SetWebServices(TWebServices services);

// Quality index of a clip id's "&fmt=..." suffix (removed from id): 0 2048p,
// 1 1080p, 2 720p, 3 480p, 4 360p, 5 240p; anything else, or no suffix, 1.
int TakeQualityIndex(std::string& id);

// The address unchanged unless it holds a pseudo-scheme; else what the
// service resolves it to, empty when it cannot. An address taken from a
// service's answer is only ever an http, https, mms or rtsp one.
std::string ResolveStreamUrl(const std::string& address, const TWebServices& services);
std::string ResolveStreamUrl(const std::string& address);

std::string FetchLyrics(const std::string& artist, const std::string& song, const TWebServices& services);
std::string FetchLyrics(const std::string& artist, const std::string& song);

}  // namespace playback
