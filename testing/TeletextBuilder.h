#pragma once
// Builds teletext packets (ETS 300 706 level 1) as DVB carries them
// (EN 300 472): bytes bit-reversed, Hamming and parity coded, packed into
// data units of 46 bytes in PES packets on a transport-stream PID.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_ttx {

// Address (2 bytes) and data (40 bytes) of one packet, as sent in a data unit.
using Line = std::array<uint8_t, 42>;

// Teletext byte codings, already in the DVB (reversed) bit order.
uint8_t Ham84(int nibble);
void Ham2418(uint32_t value, uint8_t* out3);
uint8_t Parity(uint8_t ch);

struct Header {
  int magazine = 1;    // 1..8
  int units = 0;       // page digits; above 9 for time filling
  int tens = 0;
  int s1 = 0, s2 = 0, s3 = 0, s4 = 0;  // subcode nibbles (S2 0..7, S4 0..3)
  bool erase = false, newsflash = false, subtitle = false;
  bool suppressHeader = false, inhibitDisplay = false, serial = false;
  int national = 0;    // C12-C14 as a number with C12 as the most significant bit
  std::string_view text;  // columns 8..39, padded with spaces
};

Line HeaderLine(const Header& h);
// Row 1..24; the text bytes (control codes allowed) are padded with spaces.
Line RowLine(int magazine, int row, std::string_view text);
// X/27/0 with six links given as page numbers 100..899 (0 = 0x8FF style null link).
Line LinksLine(int magazine, const std::array<int, 6>& pages, bool linkControl = true);
// X/28 or M/29 (packet 28 or 29) with designation code and the first triplet.
Line DesignationLine(int magazine, int packet, int designationCode, uint32_t triplet);
// Triplet 1 of X/28/0 or M/29/0: page function and coding 0, default charset (group, national).
uint32_t CharsetTriplet(int group, int national);

// A page's 25 x 40 bytes: spaces, with the given rows' bytes from column 0.
using PageRows = std::array<std::array<uint8_t, 40>, 25>;
PageRows PageChars(std::initializer_list<std::pair<int, std::string_view>> rows);

// A PES packet of EN 300 472 layout carrying the lines (a multiple of 184
// bytes, at least `minPackets` TS packets long, filled with stuffing units).
std::vector<uint8_t> TeletextPes(const std::vector<Line>& lines, std::optional<uint64_t> pts = {},
                                 uint8_t dataUnitId = 0x02, size_t minPackets = 0);
// Transport-stream packets carrying the lines, dataUnitId 0x02 (or 0x03 for
// subtitles), with stuffing units to fill the last PES packet.
std::vector<uint8_t> PackTs(const std::vector<Line>& lines, uint16_t pid, uint8_t dataUnitId = 0x02);

}  // namespace testing_ttx
