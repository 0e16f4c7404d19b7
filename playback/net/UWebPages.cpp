/*
 * Cuts ids, stream addresses, signatures and lyrics out of web service answers by searching for
 * fixed markers, without parsing the markup. A missing marker gives false, an empty result or a
 * default. Stream addresses are returned only after IsRemoteStreamUrl accepts them; the other
 * pieces are returned as found, for the caller to judge.
 */
#include "playback/net/UWebPages.h"

#include "playback/net/UHttpHelpers.h"
#include "playback/net/UUtils.h"

namespace playback {

namespace {

// The text after the first marker up to the next stop; false when either is missing.
bool Between(std::string_view text, std::string_view marker, std::string_view stop, std::string& out) {
  const size_t at = text.find(marker);
  if (at == std::string_view::npos) return false;
  const size_t from = at + marker.size();
  const size_t end = text.find(stop, from);
  if (end == std::string_view::npos) return false;
  out = text.substr(from, end - from);
  return true;
}

// Splits at CR, LF or CR LF. The views point into text, which must outlive them; a line end at the
// very end adds no empty line.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  return lines;
}

}  // namespace

std::string StationIdOf(std::string_view page) {
  const size_t at = page.find("?id=");
  if (at == std::string_view::npos) return "0";
  // 4 is the length of "?id=". Without a closing quote the find gives npos and the rest of the
  // page is the id.
  const std::string_view rest = page.substr(at + 4);
  return std::string(rest.substr(0, rest.find('"')));
}

std::vector<std::string> PlayListStreams(std::string_view playList) {
  std::vector<std::string> streams;
  const std::vector<std::string_view> lines = Lines(playList);
  for (size_t i = 1; i < lines.size(); ++i) {
    const size_t at = lines[i].find("http://");
    if (at == std::string_view::npos) continue;
    std::string url(lines[i].substr(at));
    if (IsRemoteStreamUrl(url)) streams.push_back(std::move(url));
  }
  return streams;
}

std::string PickVideoStream(std::string_view info, int quality) {
  static const char* const kItags[] = {"38", "37", "22", "35", "34", "18"};
  constexpr int kCount = int(std::size(kItags));
  if (quality < 0 || quality >= kCount) quality = 1;
  std::string map;
  // The map is decoded here as a whole and each entry's url once more below, so the address must
  // have been encoded twice. Without the field, map is empty and the loop finds nothing.
  FormValue(info, "url_encoded_fmt_stream_map", map);
  std::string byItag[kCount];
  size_t at = 0;
  while (at <= map.size()) {
    size_t end = map.find(',', at);
    if (end == std::string::npos) end = map.size();
    const std::string_view entry = std::string_view(map).substr(at, end - at);
    std::string url, itag;
    // A stream that is no remote address is as good as absent.
    if (FormValue(entry, "url", url) && FormValue(entry, "itag", itag) && IsRemoteStreamUrl(url)) {
      // Of several streams with the same itag, the first is kept.
      for (int i = 0; i < kCount; ++i)
        if (itag == kItags[i] && byItag[i].empty()) byItag[i] = url;
    }
    at = end + 1;
  }
  // For quality 2 the order tried is 2, 3, 4, 5, then 1, 0.
  for (int i = quality; i < kCount; ++i)
    if (!byItag[i].empty()) return byItag[i];
  for (int i = quality - 1; i >= 0; --i)
    if (!byItag[i].empty()) return byItag[i];
  return {};
}

bool ClipSignature(std::string_view page, std::string& signature, std::string& expiry) {
  // signature may already be set when the expiry is missing, so use neither value unless the
  // result is true.
  return Between(page, "ure>", "<", signature) && Between(page, "ires>", "<", expiry);
}

bool ThumbnailPrefix(std::string_view page, std::string& prefix) {
  const size_t image = page.find("image_src");
  if (image == std::string_view::npos) return false;
  const size_t from = page.find("http", image);
  if (from == std::string_view::npos) return false;
  const size_t to = page.find("thumbs", from);
  if (to == std::string_view::npos) return false;
  // "thumbs" itself is left out, so the prefix ends with whatever stands before it, normally a
  // slash.
  prefix = page.substr(from, to - from);
  return true;
}

std::string LyricsOf(std::string_view reply) {
  std::string text;
  text.reserve(reply.size());
  for (size_t i = 0; i < reply.size(); ++i) {
    // Only a line feed without a CR before it gets one, so existing CR LF pairs are not doubled.
    if (reply[i] == '\n' && (i == 0 || reply[i - 1] != '\r')) text += '\r';
    text += reply[i];
  }
  std::string lyrics;
  Between(text, "<lyrics>", "</", lyrics);
  return lyrics;
}

}  // namespace playback
