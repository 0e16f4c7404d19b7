/*
 * Turns a pseudo-address into a playable one by asking the web service behind its scheme.
 * ResolveStreamUrl picks a resolver from a table; the resolver fetches a page, has the UWebPages
 * routines cut the needed pieces out, and returns an address or an empty string. The requests run
 * on the calling thread. The base addresses are the only shared state: WebServices hands out a
 * copy under servicesLock, so no lock is held during a request.
 */
#include "playback/net/UWebStreams.h"

#include <cstring>
#include <mutex>

#include "core/USettings.h"
#include "platform/rtl/Strings.h"
#include "playback/net/UHttpHelpers.h"
#include "playback/net/UUtils.h"
#include "playback/net/UWebPages.h"

namespace playback {

namespace {

std::mutex servicesLock;
TWebServices currentServices;  // guarded by servicesLock

// base + path with exactly one "/" between them.
std::string At(std::string_view base, std::string_view path) {
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base) + std::string(path);
}

// For addresses put together here from a service's answer; one that fails the check becomes empty,
// which callers take as not resolved.
std::string Accepted(std::string url) { return IsRemoteStreamUrl(url) ? url : std::string(); }

std::string ResolveRadioStation(const std::string& station, const TWebServices& s) {
  const std::string id = StationIdOf(HttpGetText(At(s.radioDirectory, "/Internet-Radio/" + station)));
  // The entries are tried in list order and the first that answers wins. A directory page without
  // an id still leads here, with the id "0".
  for (const std::string& url : PlayListStreams(HttpGetText(At(s.tuneIn, "/sbin/tunein-station.pls?id=" + id))))
    if (UrlAnswers(url)) return url;
  return {};
}

std::string ResolveVideoClip(const std::string& clip, const TWebServices& s) {
  std::string id = clip;
  // Must come before the request is built: it cuts the suffix off id, which would otherwise end up
  // in the query.
  const int quality = TakeQualityIndex(id);
  return PickVideoStream(HttpGetText(At(s.youTube, "/get_video_info?video_id=" + id)), quality);
}

std::string ResolveVimeoClip(const std::string& clip, const TWebServices& s) {
  std::string id = clip;
  const int quality = TakeQualityIndex(id);
  std::string signature, expiry;
  // Without either value the play address would be wrong: none at all.
  if (!ClipSignature(HttpGetText(At(s.vimeo, "/moogaloop/load/clip:" + id)), signature, expiry)) return {};
  // Indexes 3 to 5 (480p and below) ask for "sd", 0 to 2 for "hd". No suffix gives index 1 and so
  // "hd".
  const std::string q = quality >= 3 && quality <= 5 ? "sd" : "hd";
  return Accepted(At(s.vimeo, "/moogaloop/play/clip:" + id + "/" + signature + "/" + expiry + "/?q=" + q));
}

std::string ResolveMyVideoClip(const std::string& id, const TWebServices& s) {
  std::string prefix;
  if (!ThumbnailPrefix(HttpGetText(At(s.myVideo, "/watch/" + id + "/")), prefix)) return {};
  // The video is taken to lie in the same folder as the thumbnails, named by the clip id.
  return Accepted(prefix + id + ".flv");
}

}  // namespace

TWebServices ReadWebServices(const core::TSettings& settings) {
  // Supplies the built-in address for each setting that is absent.
  const TWebServices d;
  TWebServices s;
  s.radioDirectory = settings.ReadString("WebServices", "RadioDirectory", d.radioDirectory);
  s.tuneIn = settings.ReadString("WebServices", "TuneIn", d.tuneIn);
  s.youTube = settings.ReadString("WebServices", "YouTube", d.youTube);
  s.vimeo = settings.ReadString("WebServices", "Vimeo", d.vimeo);
  s.myVideo = settings.ReadString("WebServices", "MyVideo", d.myVideo);
  s.lyrics = settings.ReadString("WebServices", "Lyrics", d.lyrics);
  return s;
}

TWebServices WebServices() {
  // The copy is made before the lock is released, so a later SetWebServices does not change the
  // services of a resolve already running.
  std::lock_guard lk(servicesLock);
  return currentServices;
}

void SetWebServices(TWebServices s) {
  std::lock_guard lk(servicesLock);
  currentServices = std::move(s);
}

int TakeQualityIndex(std::string& id) {
  const size_t amp = id.find('&');
  if (amp == std::string::npos) return 1;
  const std::string suffix = rtl::LowerCase(std::string_view(id).substr(amp + 1));
  // Everything from the "&" on goes, known format or not. "abc&fmt=720p" leaves "abc" and gives 2;
  // "abc&fmt=720p&x=1" also leaves "abc" but gives 1, as the whole suffix must match.
  id.erase(amp);
  static const char* const kFormats[] = {"fmt=2048p", "fmt=1080p", "fmt=720p", "fmt=480p", "fmt=360p", "fmt=240p"};
  for (int i = 0; i < int(std::size(kFormats)); ++i)
    if (suffix == kFormats[i]) return i;
  return 1;
}

std::string ResolveStreamUrl(const std::string& address, const TWebServices& s) {
  const std::string lower = rtl::LowerCase(address);
  struct Resolver {
    const char* scheme;
    std::string (*resolve)(const std::string&, const TWebServices&);
  };
  static const Resolver kResolvers[] = {
      {"scast://", &ResolveRadioStation},
      {"youtube://", &ResolveVideoClip},
      {"vimeo://", &ResolveVimeoClip},
      {"myvideo://", &ResolveMyVideoClip},
  };
  for (const Resolver& r : kResolvers) {
    // The scheme is searched in the lower-cased copy, but the id is cut from the original, since
    // clip ids depend on case. Text before the scheme is dropped.
    const size_t at = lower.find(r.scheme);
    if (at != std::string::npos) return r.resolve(address.substr(at + std::strlen(r.scheme)), s);
  }
  return address;
}

std::string ResolveStreamUrl(const std::string& address) { return ResolveStreamUrl(address, WebServices()); }

std::string FetchLyrics(const std::string& artist, const std::string& song, const TWebServices& s) {
  // Both texts are encoded, so an "&" in a title cannot start a new query field.
  return LyricsOf(
      HttpGetText(At(s.lyrics, "/api.php?fmt=xml&artist=" + UrlEncode(artist) + "&song=" + UrlEncode(song))));
}

std::string FetchLyrics(const std::string& artist, const std::string& song) {
  return FetchLyrics(artist, song, WebServices());
}

}  // namespace playback
