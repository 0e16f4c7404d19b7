/*
 * Converts text between UTF-8, UTF-16 and legacy code pages. Legacy pages go through iconv, with
 * descriptors cached per thread and one shared loop that replaces bad input; UTF-8 and UTF-16 are
 * handled by code here, with NextUtf8 as the single judge of what is valid. Bad input does not
 * stop a conversion: it is replaced by U+FFFD, or by "?" on the way to a code page.
 */
#include "platform/rtl/CodePage.h"

#include <iconv.h>

#include <cerrno>
#include <map>
#include <string>

namespace rtl {

namespace {

std::string IconvName(int cp) {
  switch (cp) {
    case 65001: return "UTF-8";
    case 20127: return "ASCII";
    case 20866: return "KOI8-R";
    case 21866: return "KOI8-U";
    case 1361: return "JOHAB";
    default: break;
  }
  // The ISO pages are numbered in a row: 28592 gives ISO-8859-2 and 28605 gives ISO-8859-15.
  if (cp >= 28591 && cp <= 28606) return "ISO-8859-" + std::to_string(cp - 28590);
  return "CP" + std::to_string(cp);
}

// iconv_t is not thread-safe, so each thread keeps its own descriptors, one
// per code page and direction, closed when the thread ends.
class IconvCache {
public:
  ~IconvCache() {
    // Failed opens are in the map as well and must not be passed to iconv_close.
    for (auto& [k, cd] : map_)
      if (cd != Invalid()) iconv_close(cd);
  }
  // toUtf8: code page -> UTF-8; otherwise UTF-8 -> code page. Invalid() when unknown.
  iconv_t Get(int cp, bool toUtf8) {
    // Two keys per page: 1252 uses 2505 towards UTF-8 and 2504 away from it.
    const long key = long(cp) * 2 + (toUtf8 ? 1 : 0);
    auto it = map_.find(key);
    if (it != map_.end()) return it->second;
    const std::string name = IconvName(cp);
    iconv_t cd = toUtf8 ? iconv_open("UTF-8", name.c_str()) : iconv_open(name.c_str(), "UTF-8");
    // A failure is stored too, so an unknown page costs one iconv_open per thread and direction.
    map_.emplace(key, cd);
    return cd;
  }
  static iconv_t Invalid() { return reinterpret_cast<iconv_t>(-1); }

private:
  std::map<long, iconv_t> map_;
};

IconvCache& Cache() {
  thread_local IconvCache cache;
  return cache;
}

iconv_t Descriptor(int cp, bool toUtf8) {
  iconv_t cd = Cache().Get(cp, toUtf8);
  // An unknown page is treated as 1252, so the ASCII part of a text survives at least. The result
  // can still be Invalid(), which the callers check.
  if (cd == IconvCache::Invalid() && cp != 1252) cd = Cache().Get(1252, toUtf8);
  return cd;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the UTF-8 sequence a lead byte starts (1 for stray bytes).
size_t Utf8SeqLen(unsigned char c) {
  // C0 and C1 could only start overlong forms, and F5 and above would pass U+10FFFF, so they count
  // as stray bytes like a lone continuation byte.
  if (c >= 0xF0 && c <= 0xF4) return 4;
  if (c >= 0xE0) return c <= 0xEF ? 3 : 1;
  if (c >= 0xC2) return 2;
  return 1;
}

// Runs iconv over the input; onBad is appended for each byte sequence iconv
// rejects, and skip(in, left) says how many input bytes that sequence covers.
template <typename Skip>
std::string Convert(iconv_t cd, std::string_view input, std::string_view onBad, Skip skip) {
  std::string out;
  if (input.empty()) return out;
  // The descriptor is reused, so a shift state left by an earlier text has to be cleared first.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  out.resize(input.size() * 2 + 16);
  char* in = const_cast<char*>(input.data());
  size_t inLeft = input.size();
  size_t used = 0;
  auto room = [&](size_t need) {
    if (out.size() - used < need) out.resize(out.size() * 2 + need);
  };
  // inLeft == 0 makes the last round flush the shift state.
  for (bool flushed = false; !flushed;) {
    flushed = inLeft == 0;
    // Worked out anew each round, because a resize may have moved the buffer.
    char* dst = out.data() + used;
    size_t dstLeft = out.size() - used;
    const size_t r = flushed ? iconv(cd, nullptr, nullptr, &dst, &dstLeft) : iconv(cd, &in, &inLeft, &dst, &dstLeft);
    // Saved at once, before another call can change errno.
    const int err = errno;
    used = size_t(dst - out.data());
    if (r != size_t(-1)) continue;
    if (err == E2BIG) {
      // The output is full. iconv has already moved in and inLeft past what it converted, so the
      // next round goes on from there; clearing flushed makes an interrupted final flush run
      // again.
      room(inLeft * 4 + 16);
      flushed = false;
    } else if (!flushed && (err == EILSEQ || err == EINVAL)) {
      room(onBad.size());
      out.replace(used, onBad.size(), onBad);
      used += onBad.size();
      // EINVAL means that the input ends inside a sequence, so the whole rest is covered by one
      // replacement. For EILSEQ the caller's skip decides.
      const size_t n = err == EINVAL ? inLeft : skip(reinterpret_cast<const unsigned char*>(in), inLeft);
      in += n;
      inLeft -= n;
      iconv(cd, nullptr, nullptr, nullptr, nullptr);
    } else {
      // For any other error, what has been converted so far is returned.
      break;
    }
  }
  out.resize(used);
  return out;
}

}  // namespace

// Example: U+20AC is written as E2 82 AC. The value is not checked here, so a caller has to keep
// surrogates and values above U+10FFFF out.
void AppendUtf8(std::string& s, char32_t c) {
  if (c < 0x80) {
    s += char(c);
  } else if (c < 0x800) {
    s += char(0xC0 | (c >> 6));
    s += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += char(0xE0 | (c >> 12));
    s += char(0x80 | ((c >> 6) & 0x3F));
    s += char(0x80 | (c & 0x3F));
  } else {
    s += char(0xF0 | (c >> 18));
    s += char(0x80 | ((c >> 12) & 0x3F));
    s += char(0x80 | ((c >> 6) & 0x3F));
    s += char(0x80 | (c & 0x3F));
  }
}

// Decodes one code point at s[i], advancing i; invalid sequences (overlong,
// surrogates, beyond U+10FFFF, truncated) give U+FFFD and advance one byte.
char32_t NextUtf8(std::string_view s, size_t& i) {
  // Needs i < s.size(); the callers' loop conditions see to that.
  const unsigned char c = static_cast<unsigned char>(s[i]);
  const size_t len = Utf8SeqLen(c);
  if (c < 0x80) { ++i; return c; }
  if (len == 1 || i + len > s.size()) { ++i; return 0xFFFD; }
  char32_t cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (size_t k = 1; k < len; ++k) {
    const unsigned char cc = static_cast<unsigned char>(s[i + k]);
    // Only the lead byte is consumed, so a valid character right after a broken sequence is still
    // decoded.
    if ((cc & 0xC0) != 0x80) { ++i; return 0xFFFD; }
    cp = cp << 6 | (cc & 0x3F);
  }
  // Smallest code point for each length, indexed by len, to catch overlong forms: E0 80 80 decodes
  // to 0, which is below 0x800, and is refused.
  static const char32_t minimum[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < minimum[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) { ++i; return 0xFFFD; }
  i += len;
  return cp;
}

namespace {

// Valid UTF-8 as is; each invalid byte replaced. (iconv's own UTF-8 decoder
// lets code points past U+10FFFF through.)
std::string SanitizeUtf8(std::string_view s, std::string_view onBad) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const size_t start = i;
    const char32_t c = NextUtf8(s, i);
    // U+FFFD may also be genuinely present in the text; its three bytes are compared so that it is
    // copied and not taken for an error.
    if (c == 0xFFFD && s.substr(start, i - start) != kReplacement) out += onBad;
    else out += s.substr(start, i - start);
  }
  return out;
}

}  // namespace

std::string CodePageToUtf8(std::string_view bytes, int codePage) {
  if (codePage == 65001) return SanitizeUtf8(bytes, kReplacement);
  iconv_t cd = Descriptor(codePage, true);
  // Reached when iconv knows neither the page nor 1252: the bytes are passed on unconverted.
  if (cd == IconvCache::Invalid()) return std::string(bytes);
  return Convert(cd, bytes, kReplacement, [](const unsigned char*, size_t) { return size_t(1); });
}

std::string Utf8ToCodePage(std::string_view utf8, int codePage) {
  if (codePage == 65001) return SanitizeUtf8(utf8, "?");
  iconv_t cd = Descriptor(codePage, false);
  if (cd == IconvCache::Invalid()) return std::string(utf8);
  // Steps over one whole character, so a letter the page lacks becomes a single "?" and not one
  // for each of its bytes. NextUtf8 moves by at least one byte, which keeps the loop in Convert
  // advancing.
  return Convert(cd, utf8, "?", [](const unsigned char* p, size_t left) {
    std::string_view s(reinterpret_cast<const char*>(p), left);
    size_t i = 0;
    NextUtf8(s, i);
    return i;
  });
}

// Asks the cache directly, because Descriptor would hide an unknown page behind 1252.
bool IsCodePageSupported(int codePage) { return Cache().Get(codePage, true) != IconvCache::Invalid(); }

// Maps a Windows font charset number to the code page of its text, for example 238 (Eastern
// Europe) to 1250.
int CharsetToCodePage(int charset) {
  switch (charset) {
    case 238: return 1250;
    case 204: return 1251;
    case 161: return 1253;
    case 162: return 1254;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 163: return 1258;
    case 136: return 950;
    case 128: return 932;
    case 134: return 936;
    case 129: return 949;
    case 222: return 874;
    case 255: return 437;
    default: return 1252;  // ANSI_CHARSET 0, DEFAULT_CHARSET 1 and anything unknown
  }
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t c = NextUtf8(utf8, i);
    if (c >= 0x10000) {
      // Splits the 20 bits above 0x10000 into two halves: U+1F600 leaves 0xF600, which gives D83D
      // and DE00.
      c -= 0x10000;
      out += char16_t(0xD800 | (c >> 10));
      out += char16_t(0xDC00 | (c & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // A pair is joined only when both halves are there and in order; a surrogate on its own
    // becomes U+FFFD below, since UTF-8 has no valid form for it.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    AppendUtf8(out, c);
  }
  return out;
}

}  // namespace rtl

namespace rtl {

bool IsValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const size_t start = i;
    // NextUtf8 returns U+FFFD for errors and for a real U+FFFD alike; the source bytes tell them
    // apart.
    if (NextUtf8(s, i) == 0xFFFD && s.substr(start, i - start) != kReplacement) return false;
  }
  return true;
}

std::string TextFileToUtf8(std::string_view bytes, int fallbackCodePage) {
  // The byte order mark goes first, so it does not end up in the text on either path below.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  if (IsValidUtf8(bytes)) return std::string(bytes);
  // Line by line: one stray legacy byte must not turn every other line of
  // the file into mojibake.
  std::string out;
  // Leaves an eighth more room, since legacy letters grow when they become UTF-8.
  out.reserve(bytes.size() + bytes.size() / 8);
  while (!bytes.empty()) {
    const size_t eol = bytes.find('\n');
    // The line keeps its '\n', so line ends pass through unchanged and even an empty line shortens
    // bytes by one, which ends the loop. A last line without '\n' takes the rest.
    const std::string_view line = bytes.substr(0, eol == std::string_view::npos ? bytes.size() : eol + 1);
    out += IsValidUtf8(line) ? std::string(line) : CodePageToUtf8(line, fallbackCodePage);
    bytes.remove_prefix(line.size());
  }
  return out;
}

}  // namespace rtl
