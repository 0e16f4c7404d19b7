#pragma once
// Freesat's context-dependent Huffman text: a field starts with 0x1F and a
// table number (1 or 2); each character's code depends on the one before it.
//
// The two code tables are data files beside the program ("freesat.t1",
// "freesat.t2", names compared without case), each line "previous:bits:next:".
// They are loaded on first use and read-only afterwards.
#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dvb {

struct TFreesatEntry {
  uint32_t Code = 0;       // bit string left-aligned, first bit in bit 31
  uint32_t Mask = 0;       // the top CodeLength bits
  uint8_t CodeLength = 0;  // 1..32
  uint8_t Next = 0;        // 0 end of text, 1 escape, else a character
};

// Entries per previous symbol, in file order.
using TFreesatTable = std::array<std::vector<TFreesatEntry>, 256>;

// "ESCAPE" 1, "START"/"STOP" 0, "...0xNN..." hex, else the first character's
// code; nothing for an empty or unusable symbol.
std::optional<uint8_t> ParseFreesatSymbol(std::string_view symbol);
// Each '1' sets the bit at its position counted from bit 31 (at most 32 characters).
uint32_t BitsToCode(std::string_view bits);
// Parses a whole table file; malformed lines are skipped.
TFreesatTable ParseFreesatTable(std::string_view text);

class TFreesat {
public:
  static constexpr size_t MaxTextLength = 4096;

  // Tables are looked up in `tableFolder`.
  explicit TFreesat(std::string tableFolder);

  // The plain 8-bit text of a field (selector 0x1F included); empty when the
  // field is no Freesat text or its table cannot be loaded. A bit pattern
  // without an entry ends the text there.
  std::string Decode(const uint8_t* field, size_t length);

  // Loads table `index` (0 or 1) from the file `name` once; later calls return at once.
  void LoadTable(std::string_view name, int index);

  bool Enabled = true;

private:
  const TFreesatTable* Table(int index);

  std::string folder_;
  std::array<std::once_flag, 2> once_;
  std::array<std::optional<TFreesatTable>, 2> tables_;
};

// The process-wide decoder over the program folder, made on first use.
TFreesat& GetFreesat();

}  // namespace dvb
