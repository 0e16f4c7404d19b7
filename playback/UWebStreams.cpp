/*
 * Turns station and clip addresses with a scheme of their own into stream URLs by fetching pages
 * from configurable web services and cutting the answer out of the text; song lyrics are fetched
 * the same way. ResolveStreamUrl picks a resolver by the scheme it finds, and an empty result
 * means that nothing playable was found. The service addresses sit in one shared copy behind
 * servicesLock. Callers work on a snapshot of it, so no request runs with the lock held.
 */
#include "playback/UWebStreams.h"

#include <cstring>
#include <mutex>
#include <vector>

#include "core/USettings.h"
#include "platform/rtl/Strings.h"
#include "playback/UHttpHelpers.h"
#include "playback/UUtils.h"

namespace playback {

namespace {

std::mutex servicesLock;
TWebServices currentServices;  // guarded by servicesLock

// base + path with exactly one "/" between them.
std::string At(std::string_view base, std::string_view path) {
  while (base.ends_with('/')) base.remove_suffix(1);
  // No slash is inserted here, so path has to begin with one: "host//" and "/a" give "host/a".
  return std::string(base) + std::string(path);
}

// The text after the first marker up to the next stop; false when either is missing.
bool Between(std::string_view text, std::string_view marker, std::string_view stop, std::string& out) {
  // out is written only on success, so a caller's initial value survives a failed search;
  // FetchLyrics returns its empty string that way.
  const size_t at = text.find(marker);
  if (at == std::string_view::npos) return false;
  const size_t from = at + marker.size();
  const size_t end = text.find(stop, from);
  if (end == std::string_view::npos) return false;
  out = text.substr(from, end - from);
  return true;
}

std::string Accepted(std::string url) { return IsRemoteStreamUrl(url) ? url : std::string(); }

std::vector<std::string> Lines(std::string_view text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    lines.emplace_back(text.substr(at, end - at));
    // CR LF counts as one break, a lone CR or LF as one each: "a\r\n\nb" gives "a", "" and "b". At
    // the end of the text, end equals the size, which compare still accepts as a position.
    at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}

std::string ResolveRadioStation(const std::string& station, const TWebServices& s) {
  const std::string page = HttpGetText(At(s.radioDirectory, "/Internet-Radio/" + station));
  std::string id;
  if (!Between(page, "?id=", "\"", id)) {
    const size_t at = page.find("?id=");
    // Between also fails when just the closing quote is missing; the rest of the page after the
    // marker is taken then. Without the marker the id is "0".
    id = at == std::string::npos ? "0" : page.substr(at + 4);
  }
  const std::vector<std::string> lines = Lines(HttpGetText(At(s.tuneIn, "/sbin/tunein-station.pls?id=" + id)));
  // The first line of a .pls playlist is its section header, so the search starts at the second.
  for (size_t i = 1; i < lines.size(); ++i) {
    const size_t at = lines[i].find("http://");
    if (at == std::string::npos) continue;
    const std::string url = lines[i].substr(at);
    // UrlAnswers is asked only about addresses that passed the first test, and the first one that
    // answers wins.
    if (IsRemoteStreamUrl(url) && UrlAnswers(url)) return url;
  }
  return {};
}

std::string ResolveVideoClip(const std::string& clip, const TWebServices& s) {
  std::string id = clip;
  // The order has to match kFormats in TakeQualityIndex, whose result indexes this table directly:
  // "fmt=720p" gives 2 and so asks for "22" first.
  static const char* const kItags[] = {"38", "37", "22", "35", "34", "18"};
  constexpr int kCount = int(std::size(kItags));
  // Has to run before the request is built, because it also strips the quality suffix from id.
  const int quality = TakeQualityIndex(id);
  std::string map;
  FormValue(HttpGetText(At(s.youTube, "/get_video_info?video_id=" + id)), "url_encoded_fmt_stream_map", map);
  std::string byItag[kCount];
  size_t at = 0;
  // The bound includes map.size(), so an empty map or a trailing comma yields one empty entry; at
  // then moves past the size and the loop ends.
  while (at <= map.size()) {
    size_t end = map.find(',', at);
    if (end == std::string::npos) end = map.size();
    const std::string_view entry = std::string_view(map).substr(at, end - at);
    std::string url, itag;
    if (FormValue(entry, "url", url) && FormValue(entry, "itag", itag) && IsRemoteStreamUrl(url)) {
      // The first URL for an itag is kept and later duplicates are ignored.
      for (int i = 0; i < kCount; ++i)
        if (itag == kItags[i] && byItag[i].empty()) byItag[i] = url;
    }
    at = end + 1;
  }
  // From the wanted quality the search goes down the table, and only then back up, nearest first:
  // quality 2 tries 2, 3, 4, 5, 1, 0.
  for (int i = quality; i < kCount; ++i)
    if (!byItag[i].empty()) return byItag[i];
  for (int i = quality - 1; i >= 0; --i)
    if (!byItag[i].empty()) return byItag[i];
  return {};
}

std::string ResolveVimeoClip(const std::string& clip, const TWebServices& s) {
  std::string id = clip;
  const int quality = TakeQualityIndex(id);
  const std::string page = HttpGetText(At(s.vimeo, "/moogaloop/load/clip:" + id));
  std::string signature, expiry;
  // Without either value the play address would be wrong: none at all.
  if (!Between(page, "ure>", "<", signature) || !Between(page, "ires>", "<", expiry)) return {};
  // Indexes 3 to 5 are the 480p, 360p and 240p suffixes. A missing or unknown suffix gives index 1
  // and therefore "hd".
  const std::string q = quality >= 3 && quality <= 5 ? "sd" : "hd";
  return Accepted(At(s.vimeo, "/moogaloop/play/clip:" + id + "/" + signature + "/" + expiry + "/?q=" + q));
}

std::string ResolveMyVideoClip(const std::string& id, const TWebServices& s) {
  const std::string page = HttpGetText(At(s.myVideo, "/watch/" + id + "/"));
  const size_t image = page.find("image_src");
  if (image == std::string::npos) return {};
  // Each search starts at the previous hit, so the cut runs from the first "http" after
  // "image_src" up to, but not including, "thumbs".
  const size_t from = page.find("http", image);
  if (from == std::string::npos) return {};
  const size_t to = page.find("thumbs", from);
  if (to == std::string::npos) return {};
  return Accepted(page.substr(from, to - from) + id + ".flv");
}

}  // namespace

TWebServices ReadWebServices(const core::TSettings& settings) {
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
  std::lock_guard lk(servicesLock);
  return currentServices;
}

void SetWebServices(TWebServices s) {
  std::lock_guard lk(servicesLock);
  currentServices = std::move(s);
}

// Cuts id at its first '&' even when the suffix is not recognised: "abc&fmt=480p" leaves "abc" and
// returns 3, "abc&x" leaves "abc" and returns 1.
int TakeQualityIndex(std::string& id) {
  const size_t amp = id.find('&');
  if (amp == std::string::npos) return 1;
  const std::string suffix = rtl::LowerCase(std::string_view(id).substr(amp + 1));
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
    // The scheme is looked up in the lower-cased copy, but the rest is cut from address itself, so
    // ids keep their letter case. Text in front of the scheme is dropped.
    const size_t at = lower.find(r.scheme);
    if (at != std::string::npos) return r.resolve(address.substr(at + std::strlen(r.scheme)), s);
  }
  return address;
}

std::string ResolveStreamUrl(const std::string& address) { return ResolveStreamUrl(address, WebServices()); }

std::string FetchLyrics(const std::string& artist, const std::string& song, const TWebServices& s) {
  const std::string reply =
      HttpGetText(At(s.lyrics, "/api.php?fmt=xml&artist=" + UrlEncode(artist) + "&song=" + UrlEncode(song)));
  std::string text;
  for (size_t i = 0; i < reply.size(); ++i) {
    // Only an LF without a CR before it gets one, so "a\nb" becomes "a\r\nb" and an existing CR LF
    // is not doubled.
    if (reply[i] == '\n' && (i == 0 || reply[i - 1] != '\r')) text += '\r';
    text += reply[i];
  }
  std::string lyrics;
  Between(text, "<lyrics>", "</", lyrics);
  return lyrics;
}

std::string FetchLyrics(const std::string& artist, const std::string& song) {
  return FetchLyrics(artist, song, WebServices());
}

}  // namespace playback
