/*
 * Turns a Huffman-coded Freesat field into plain 8-bit text, using code tables parsed from files
 * in one folder. Decode checks the two header bytes, gets the table through Table and LoadTable,
 * then matches a 32-bit window against the entries of the previous symbol, shifting out the bits
 * of each match. Each table is filled at most once, under its own once flag, and stays unchanged
 * after that.
 */
#include "dvbdata/text/Freesat.h"

#include <algorithm>
#include <charconv>

#include "platform/rtl/Files.h"
#include "platform/rtl/KnownFolders.h"
#include "platform/rtl/Strings.h"

namespace dvb {
namespace {

constexpr std::string_view TableNames[2] = {"freesat.t1", "freesat.t2"};

// Splits off the text up to the next colon (or the rest of the line).
std::string_view NextField(std::string_view& line) {
  // Without a colon, find gives npos, so the field is the whole rest and the line becomes empty. A
  // colon as a symbol therefore has to be written in hex, 0x3a.
  size_t colon = line.find(':');
  std::string_view field = line.substr(0, colon);
  line = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
  return field;
}

// The file `name` in `folder`, matched without case.
std::optional<std::string> ReadTableFile(const std::string& folder, std::string_view name) {
  for (const std::string& found : rtl::FindFiles(folder, name)) {
    std::string text;
    if (rtl::ReadFileBytes(folder + "/" + found, text)) return text;
  }
  return std::nullopt;
}

}  // namespace

std::optional<uint8_t> ParseFreesatSymbol(std::string_view symbol) {
  if (symbol == "ESCAPE") return 1;
  if (symbol == "STOP" || symbol == "START") return 0;
  if (size_t hex = symbol.find("0x"); hex != std::string_view::npos) {
    const std::string digits = rtl::Trim(symbol.substr(hex + 2));
    unsigned value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    // The end check refuses trailing characters and the limit refuses more than a byte: 0x41 gives
    // 65, while 0x4G and 0x100 give nothing.
    if (ec != std::errc() || end != digits.data() + digits.size() || value > 0xFF) return std::nullopt;
    return uint8_t(value);
  }
  if (symbol.empty()) return std::nullopt;
  return uint8_t(symbol.front());
}

uint32_t BitsToCode(std::string_view bits) {
  uint32_t code = 0;
  for (size_t i = 0; i < bits.size() && i < 32; ++i)
    if (bits[i] == '1') code |= 0x80000000u >> i;
  return code;
}

TFreesatTable ParseFreesatTable(std::string_view text) {
  TFreesatTable table;
  while (!text.empty()) {
    size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    auto previous = ParseFreesatSymbol(NextField(line));
    std::string_view bits = NextField(line);
    auto next = ParseFreesatSymbol(NextField(line));
    // A code of no bits would never consume input; more than 32 do not fit the window.
    if (!previous || !next || bits.empty() || bits.size() > 32) continue;
    TFreesatEntry e;
    // For the bits 101, Code becomes 0xA0000000 and Mask 0xFFFFFFFF << 29, or 0xE0000000. The
    // length check above keeps the shift within 0 to 31.
    e.Code = BitsToCode(bits);
    e.CodeLength = uint8_t(bits.size());
    e.Mask = 0xFFFFFFFFu << (32 - bits.size());
    e.Next = *next;
    table[*previous].push_back(e);
  }
  return table;
}

TFreesat::TFreesat(std::string tableFolder) : folder_(std::move(tableFolder)) {}

void TFreesat::LoadTable(std::string_view name, int index) {
  if (index < 0 || index > 1) return;
  // A missing file uses up the flag as well, so the table stays empty and no later call looks for
  // it again.
  std::call_once(once_[index], [&] {
    if (auto text = ReadTableFile(folder_, name)) tables_[index] = ParseFreesatTable(*text);
  });
}

const TFreesatTable* TFreesat::Table(int index) {
  LoadTable(TableNames[index], index);
  return tables_[index] ? &*tables_[index] : nullptr;
}

std::string TFreesat::Decode(const uint8_t* field, size_t length) {
  if (field == nullptr || length < 2 || field[0] != 0x1F || (field[1] != 1 && field[1] != 2)) return {};
  const TFreesatTable* table = Table(field[1] - 1);
  if (table == nullptr) return {};

  // 32-bit window over the bits after the header; bits past the field are 0.
  uint32_t window = 0;
  for (size_t i = 2; i < 6; ++i) window = window << 8 | (i < length ? field[i] : 0);
  // The window already holds bytes 2 to 5, so the next bit to shift in is bit 48, 32 ahead of the
  // bit being decoded.
  size_t bitPos = 6 * 8;
  const size_t bitEnd = length * 8;
  auto consume = [&](unsigned n) {
    for (unsigned i = 0; i < n; ++i, ++bitPos) {
      uint32_t bit = bitPos < bitEnd ? (field[bitPos >> 3] >> (7 - (bitPos & 7))) & 1u : 0;
      window = window << 1 | bit;
    }
  };

  std::string text;
  text.reserve(std::min<size_t>(length * 2, MaxTextLength));
  uint8_t state = 0;
  // State 0 stands for both start and end, so the test comes after the first pass. A window of all
  // zeros also stops the loop.
  do {
    if (state == 1) {
      const uint8_t c = uint8_t(window >> 24);
      if (c == 0) break;  // a raw zero cannot be text; it ends the field
      text.push_back(char(c));
      // A character from 0x80 up leaves the state at escape, so the next 8 bits are raw too; a
      // lower one becomes the context for the next code.
      if (c < 0x80) state = c;
      consume(8);
    } else {
      const auto& entries = (*table)[state];
      auto hit = std::find_if(entries.begin(), entries.end(),
                              [window](const TFreesatEntry& e) { return (window & e.Mask) == e.Code; });
      if (hit == entries.end()) break;
      state = hit->Next;
      if (state > 1) text.push_back(char(state));
      consume(hit->CodeLength);
    }
  } while (state != 0 && window != 0 && text.size() < MaxTextLength);
  return text;
}

TFreesat& GetFreesat() {
  static TFreesat instance(rtl::ProgramFolder().value_or(""));
  return instance;
}

}  // namespace dvb
