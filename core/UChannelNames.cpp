#include "core/UChannelNames.h"

#include <array>
#include <vector>

#include "platform/rtl/Strings.h"

namespace core {

namespace {

constexpr std::string_view kHeader = "Orvanta channel names 1\n";

const std::array<uint32_t, 256>& CrcTable() {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  return table;
}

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

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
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
    const int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
    if (hi < 0 || lo < 0) return false;
    out += char(hi << 4 | lo);
    i += 2;
  }
  return true;
}

bool ParseSum(std::string_view s, TStoredFileSum& sum) {
  const size_t space = s.find(' ');
  if (space != 8) return false;
  uint64_t crc = 0;
  for (char c : s.substr(0, 8)) {
    const int d = HexDigit(c);
    if (d < 0) return false;
    crc = crc << 4 | uint64_t(d);
  }
  int64_t size = 0;
  const std::string_view digits = s.substr(9);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos ||
      !rtl::TryStrToInt64(digits, size) || size < 0)
    return false;
  sum.Crc = uint32_t(crc);
  sum.Size = uint64_t(size);
  return true;
}

std::string SumText(const TStoredFileSum& sum) { return rtl::IntToHex(sum.Crc, 8) + " " + std::to_string(sum.Size); }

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

uint32_t Crc32(std::string_view bytes) {
  const auto& t = CrcTable();
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = t[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

TStoredFileSum SumOf(std::string_view bytes) { return {Crc32(bytes), bytes.size()}; }

std::string ChannelNamesKey(std::string_view rec) {
  if (rec.size() < 130) return {};
  auto u16 = [&](size_t at) { return uint16_t(uint8_t(rec[at]) | uint8_t(rec[at + 1]) << 8); };
  auto name = [&](size_t at) {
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
  text += "end " + rtl::IntToHex(Crc32(text), 8) + "\n";
  return text;
}

bool ParseChannelNames(std::string_view text, TChannelNamesFile& out, std::string& why) {
  out = {};
  if (text.substr(0, kHeader.size()) != kHeader) {
    why = "no header";
    return false;
  }
  const size_t end = text.rfind("end ");
  if (end == std::string_view::npos || (end > 0 && text[end - 1] != '\n') || text.size() != end + 4 + 8 + 1 ||
      text.back() != '\n') {
    why = "cut short";
    return false;
  }
  uint32_t crc = 0;
  for (char c : text.substr(end + 4, 8)) {
    const int d = HexDigit(c);
    if (d < 0) {
      why = "bad check line";
      return false;
    }
    crc = crc << 4 | uint32_t(d);
  }
  if (crc != Crc32(text.substr(0, end))) {
    why = "checksum mismatch";
    return false;
  }
  std::string_view body = text.substr(kHeader.size(), end - kHeader.size());
  int line = 1;
  while (!body.empty()) {
    ++line;
    const size_t nl = body.find('\n');
    const std::string_view l = body.substr(0, nl);
    body.remove_prefix(nl + 1);
    TStoredFileSum sum;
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
