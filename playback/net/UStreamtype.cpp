/*
 * Judges an address by its text first and, where that settles nothing, by the first bytes a
 * request brings back. ProbeStreamType is the entry: bytes that do not look like media go on to
 * ParseStreamReference, which takes an address out of them and may fetch that one in turn. Nothing
 * is kept between calls.
 */
#include "playback/net/UStreamtype.h"

#include "platform/rtl/Strings.h"

namespace playback {

namespace {

constexpr uint32_t kProbeBytes = 1024;
constexpr const char* kPseudoSchemes[] = {"youtube://", "scast://", "vimeo://", "myvideo://"};

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

bool HasPseudoScheme(std::string_view lower) {
  for (const char* scheme : kPseudoSchemes)
    if (Contains(lower, scheme)) return true;
  return false;
}

// Text of the fetched bytes, up to the first zero byte.
std::string_view AsText(const std::string& bytes) { return std::string_view(bytes).substr(0, bytes.find('\0')); }

// An internet radio server's ICY reply is a stream: its status line once came
// with the body, and "200 OK" in the body stands for it.
bool LooksLikeMedia(const THttpFetch& fetch, std::string_view text) {
  // The markers match anywhere in the text and with their case. Since the text ends at the first
  // zero byte, one that comes after it is not seen.
  return fetch.icy || Contains(text, "200 OK") || Contains(text, "SYNC") || Contains(text, "RIFF") ||
         Contains(text, "ID3");
}

// Drops text up to and including the first needle (case ignored); false when
// there is none.
bool SkipPast(std::string_view& text, std::string_view needle) {
  // The offset is found in a lower-cased copy but applied to the original, so lower-casing must
  // keep the length.
  const size_t at = rtl::LowerCase(text).find(rtl::LowerCase(needle));
  if (at == std::string::npos) return false;
  text.remove_prefix(at + needle.size());
  return true;
}

}  // namespace

std::string StreamReferenceTarget(std::string_view text) {
  // Each step searches only what the one before left, so their order matters. Without a closing
  // quote the rest of the text is taken.
  if (!SkipPast(text, "<ref") || !SkipPast(text, "href") || !SkipPast(text, "\"")) return {};
  const std::string ref(text.substr(0, text.find('"')));
  return IsRemoteStreamUrl(ref) ? ref : std::string();
}

std::string ReferenceFileValue(std::string_view text) {
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos) return {};
  const std::string_view rest = text.substr(eq + 1);
  std::string value(rest.substr(0, rest.find_first_of("\r\n")));
  return IsRemoteStreamUrl(value) ? value : std::string();
}

bool ParseStreamReference(std::string_view text, std::string& address, int& kind) {
  const std::string ref = StreamReferenceTarget(text);
  if (ref.empty()) return false;
  // Set before the second fetch, so a failed or useless one still leaves the outer reference as
  // the result.
  kind = skReference;
  address = ref;
  const std::string lower = rtl::LowerCase(ref);
  if (Contains(lower, "mms") || Contains(lower, ".asf")) return true;

  std::string bytes;
  const THttpFetch fetch = HttpFetch(ref, bytes, kProbeBytes);
  if (fetch.result == com::E_FAIL) return true;
  const std::string_view nested = AsText(bytes);
  if (LooksLikeMedia(fetch, nested)) {
    kind = skStream;
  } else if (rtl::LowerCase(nested).find("<ref") == std::string::npos) {
    if (const std::string value = ReferenceFileValue(nested); !value.empty()) address = value;
  } else if (const std::string inner = StreamReferenceTarget(nested); !inner.empty()) {
    // Returned without another fetch: following stops at this level, so references that name each
    // other cannot loop.
    address = inner;
  }
  return true;
}

int ProbeStreamType(std::string& address) {
  const std::string lower = rtl::LowerCase(address);
  if (HasPseudoScheme(lower)) return skStream;
  if (!Contains(lower, "://")) return skNone;
  if (Contains(lower, "mms://")) return skReference;
  std::string bytes;
  const THttpFetch fetch = HttpFetch(address, bytes, kProbeBytes);
  // Only E_FAIL ends the probe here; after other results the bytes received are still examined.
  if (fetch.result == com::E_FAIL) return skFetchFailed;
  const std::string_view text = AsText(bytes);
  if (LooksLikeMedia(fetch, text)) return skStream;
  int kind = skNone;
  return ParseStreamReference(text, address, kind) ? kind : skNone;
}

bool CanOpenDirectly(std::string_view address, std::string_view extension) {
  const std::string lower = rtl::LowerCase(address);
  // These match anywhere in the address and come before the extension test: an address with ".mp3"
  // in it is accepted even when extension is ".php".
  for (const char* part : {"youtube://", "scast://", ".aac", ".mp3", "vimeo://", "myvideo://"})
    if (Contains(lower, part)) return true;
  if (!Contains(lower, "http://")) return false;
  for (const char* ext : {".wma", ".wmv", ".asx", ".php"})
    if (rtl::SameText(extension, ext)) return false;
  return true;
}

}  // namespace playback
