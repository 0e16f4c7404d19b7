/*
 * Converts the channel-name companion between TChannelNamesFile and its text. FormatChannelNames
 * writes the header, the optional sums and one tab-separated line per entry, and SealText closes
 * it with a checksum line; ParseChannelNames lets UnsealText check that frame before it reads the
 * lines between. Escape and Unescape keep tabs and line feeds inside names from acting as
 * separators. ChannelNamesKey derives the text that ties an entry to a record.
 */
#include "core/UChannelNames.h"

#include <vector>

#include "platform/rtl/Strings.h"

namespace core {

namespace {

constexpr std::string_view kHeader = "Orvanta channel names 1\n";

std::string Hex(std::string_view bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string r;
  for (unsigned char c : bytes) {
    r += digits[c >> 4];
    r += digits[c & 15];
  }
  return r;
}

bool ValidUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char c = s[i];
    // n counts the continuation bytes after the lead byte, so 0xC3 gives 1; 9 marks a byte that
    // cannot lead, such as 0x80 or 0xFF.
    const size_t n = c < 0x80 ? 0 : c >= 0xC2 && c < 0xE0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : c >= 0xF0 && c < 0xF5 ? 3 : 9;
    if (n == 9 || i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += n + 1;
  }
  return true;
}

// Keeps the bytes exactly: controls, '%' and (in text that is not UTF-8) every
// byte above 0x7F become %XX, so the file stays one line per entry and UTF-8.
std::string Escape(std::string_view s) {
  // Judged for the whole string: a lone byte 0xE9 is written as %E9, while the UTF-8 pair C3 A9
  // stays as it is.
  const bool utf8 = ValidUtf8(s);
  std::string r;
  for (unsigned char c : s) {
    if (c < 0x20 || c == '%' || c == 0x7F || (!utf8 && c >= 0x80))
      r += "%" + Hex(std::string_view(reinterpret_cast<const char*>(&c), 1));
    else
      r += char(c);
  }
  return r;
}

bool Unescape(std::string_view s, std::string& out) {
  out.clear();
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      if (static_cast<unsigned char>(s[i]) < 0x20) return false;
      out += s[i];
      continue;
    }
    if (i + 2 >= s.size()) return false;
    const int hi = rtl::HexDigitValue(s[i + 1]), lo = rtl::HexDigitValue(s[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += char(hi << 4 | lo);
    i += 2;
  }
  return true;
}

std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    const size_t at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

}  // namespace

std::string ChannelNamesKey(std::string_view rec) {
  // The last name has its length byte at 104 and up to 25 characters after it, so the highest
  // index read is 129.
  if (rec.size() < 130) return {};
  auto u16 = [&](size_t at) { return uint16_t(uint8_t(rec[at]) | uint8_t(rec[at + 1]) << 8); };
  auto name = [&](size_t at) {
    // The cap keeps a damaged length byte from running into the next field: 52 + 1 + 25 = 78.
    const size_t len = std::min<size_t>(uint8_t(rec[at]), 25);
    return Hex(rec.substr(at + 1, len));
  };
  // Tuner type, SID, audio PID, transport stream and network: the service.
  return rtl::IntToHex(uint8_t(rec[0]), 2) + "." + rtl::IntToHex(u16(48), 4) + "." + rtl::IntToHex(u16(36), 4) + "." +
         rtl::IntToHex(u16(42), 4) + "." + rtl::IntToHex(u16(46), 4) + "." + name(52) + "." + name(78) + "." +
         name(104);
}

std::string FormatChannelNames(const TChannelNamesFile& file) {
  std::string text(kHeader);
  if (file.File) text += "file " + SumText(*file.File) + "\n";
  if (file.Bak) text += "bak " + SumText(*file.Bak) + "\n";
  for (const auto& [key, n] : file.Entries)
    text += "name " + key + "\t" + Escape(n.Root) + "\t" + Escape(n.Name) + "\t" + Escape(n.Category) + "\n";
  return SealText(std::move(text));
}

bool ParseChannelNames(std::string_view text, TChannelNamesFile& out, std::string& why) {
  out = {};
  std::string_view body;
  if (!UnsealText(text, kHeader, body, why)) return false;
  int line = 1;
  while (!body.empty()) {
    ++line;
    // UnsealText only returns a body that is empty or ends in a line feed, so one is found on
    // every pass; without that, nl + 1 would wrap to 0 and nothing would be removed.
    const size_t nl = body.find('\n');
    const std::string_view l = body.substr(0, nl);
    body.remove_prefix(nl + 1);
    TStoredFileSum sum;
    // A second line of the same kind fails the test on out.File and ends in the refusal below.
    if (l.substr(0, 5) == "file " && !out.File && ParseSum(l.substr(5), sum)) {
      out.File = sum;
      continue;
    }
    if (l.substr(0, 4) == "bak " && !out.Bak && ParseSum(l.substr(4), sum)) {
      out.Bak = sum;
      continue;
    }
    const auto parts = Split(l, '\t');
    TChannelNames n;
    if (l.substr(0, 5) == "name " && parts.size() == 4 && parts[0].size() > 5 && Unescape(parts[1], n.Root) &&
        Unescape(parts[2], n.Name) && Unescape(parts[3], n.Category)) {
      out.Entries.emplace(std::string(parts[0].substr(5)), std::move(n));
      continue;
    }
    why = "line " + std::to_string(line) + " not understood";
    out = {};
    return false;
  }
  return true;
}

}  // namespace core
