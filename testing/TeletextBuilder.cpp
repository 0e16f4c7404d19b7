/*
 * Encodes teletext lines of 42 bytes as they are broadcast and packs them into PES and TS packets.
 * The line builders start with Address, then fill the rest with Hamming-coded control values or
 * odd-parity text; each coder reverses its bytes so that the bit sent first becomes the top bit.
 * TeletextPes wraps finished lines in 46-byte units, and PackTs has the resulting PES packet split
 * into TS packets.
 */
#include "testing/TeletextBuilder.h"

#include "testing/TsBuilder.h"

#include <algorithm>

namespace testing_ttx {
namespace {

uint8_t Rev(uint8_t b) {
  uint8_t r = 0;
  for (int i = 0; i < 8; ++i)
    if (b >> i & 1) r |= uint8_t(1u << (7 - i));
  return r;
}

int Bit(uint32_t v, int i) { return int(v >> i & 1); }

}  // namespace

// Only the low four bits of nibble count. For 0 the parities p1, p2 and p3 are 1 and p4 is 0,
// which gives 0x15 and, reversed, 0xA8.
uint8_t Ham84(int nibble) {
  // Transmission order b1..b8 = P1 D1 P2 D2 P3 D3 P4 D4, all tests odd.
  int d1 = Bit(nibble, 0), d2 = Bit(nibble, 1), d3 = Bit(nibble, 2), d4 = Bit(nibble, 3);
  int p1 = 1 ^ d1 ^ d3 ^ d4, p2 = 1 ^ d1 ^ d2 ^ d4, p3 = 1 ^ d1 ^ d2 ^ d3;
  int p4 = 1 ^ p1 ^ d1 ^ p2 ^ d2 ^ p3 ^ d3 ^ d4;
  uint8_t t = uint8_t(p1 | d1 << 1 | p2 << 2 | d2 << 3 | p3 << 4 | d3 << 5 | p4 << 6 | d4 << 7);
  return Rev(t);
}

// The low 18 bits of value are used. For 0 the five parity bits make 0x00808B, whose count of ones
// is already odd, so bit 24 stays 0 and the output is D1 01 00.
void Ham2418(uint32_t value, uint8_t* out3) {
  // Data bits go to every position 1..23 that is not a power of two.
  uint32_t w = 0;  // bit (pos - 1) = b[pos]
  int d = 0;
  for (int pos = 1; pos <= 23; ++pos)
    if (pos & (pos - 1)) w |= uint32_t(Bit(value, d++)) << (pos - 1);
  for (int k = 0; k < 5; ++k) {
    int parity = 1;
    for (int pos = 1; pos <= 23; ++pos)
      if (pos >> k & 1) parity ^= Bit(w, pos - 1);
    w |= uint32_t(parity) << ((1 << k) - 1);  // odd over the covered positions
  }
  w |= uint32_t(!__builtin_parity(w)) << 23;
  for (int i = 0; i < 3; ++i) out3[i] = Rev(uint8_t(w >> (8 * i)));
}

// The letter A is 0x41 with two ones, so bit 7 is set to make the count odd: 0xC1, returned as
// 0x83.
uint8_t Parity(uint8_t ch) {
  uint8_t t = ch & 0x7F;
  if (!__builtin_parity(t)) t |= 0x80;
  return Rev(t);
}

namespace {

Line Address(int magazine, int row) {
  Line l{};
  // Magazine 8 is sent as 0. Row 27 in magazine 1 gives the nibbles 9 and 13.
  int m = magazine & 7;
  l[0] = Ham84(m | (row & 1) << 3);
  l[1] = Ham84(row >> 1);
  return l;
}

void Text(Line& l, size_t from, std::string_view text) {
  // Text past the end of the line is dropped, and a short one is filled up with blanks.
  for (size_t i = from; i < 42; ++i) {
    size_t k = i - from;
    l[i] = Parity(k < text.size() ? uint8_t(text[k]) : uint8_t(' '));
  }
}

}  // namespace

Line HeaderLine(const Header& h) {
  Line l = Address(h.magazine, 0);
  int n = h.national;
  // The three national bits go in reverse order above the serial bit: national 1 gives 8, national
  // 4 gives 2.
  int c11to14 = (h.serial ? 1 : 0) | (n >> 2 & 1) << 1 | (n >> 1 & 1) << 2 | (n & 1) << 3;
  int nib[8] = {h.units, h.tens, h.s1, (h.s2 & 7) | (h.erase ? 8 : 0), h.s3,
                (h.s4 & 3) | (h.newsflash ? 4 : 0) | (h.subtitle ? 8 : 0),
                (h.suppressHeader ? 1 : 0) | (h.inhibitDisplay ? 8 : 0), c11to14};
  for (int i = 0; i < 8; ++i) l[2 + i] = Ham84(nib[i]);
  Text(l, 10, h.text);
  return l;
}

Line RowLine(int magazine, int row, std::string_view text) {
  Line l = Address(magazine, row);
  Text(l, 2, text);
  return l;
}

Line LinksLine(int magazine, const std::array<int, 6>& pages, bool linkControl) {
  Line l = Address(magazine, 27);
  l[2] = Ham84(0);
  for (int i = 0; i < 6; ++i) {
    int page = pages[i];
    int units = page ? page % 10 : 0xF, tens = page ? page / 10 % 10 : 0xF;
    // The magazine is sent as its XOR with the line's own: page 234 linked from magazine 1 gives 2
    // ^ 1 = 3. Page 0 means no link and sends 0xF for units and tens.
    int m = ((page ? page / 100 : 8) & 7) ^ (magazine & 7);
    int nib[6] = {units, tens, 0xF, 0x7 | (m & 1) << 3, 0xF, 0x3 | (m >> 1 & 1) << 2 | (m >> 2 & 1) << 3};
    for (int k = 0; k < 6; ++k) l[3 + 6 * i + k] = Ham84(nib[k]);
  }
  l[39] = Ham84(linkControl ? 0xF : 0x7);
  l[40] = Ham84(0);  // CRC, not checked
  l[41] = Ham84(0);
  return l;
}

Line DesignationLine(int magazine, int packet, int designationCode, uint32_t triplet) {
  Line l = Address(magazine, packet);
  l[2] = Ham84(designationCode);
  Ham2418(triplet, &l[3]);
  // The other twelve triplets are coded zeros, since raw zero bytes would fail the parity tests.
  for (int i = 6; i < 42; i += 3) Ham2418(0, &l[i]);
  return l;
}

PageRows PageChars(std::initializer_list<std::pair<int, std::string_view>> rows) {
  PageRows chars;
  for (auto& row : chars) row.fill(0x20);
  for (const auto& [r, text] : rows)
    for (size_t i = 0; i < text.size() && i < 40; ++i) chars[size_t(r)][i] = uint8_t(text[i]);
  return chars;
}

uint32_t CharsetTriplet(int group, int national) {
  return uint32_t(group & 0xF) << 10 | uint32_t(national & 7) << 7;
}

std::vector<uint8_t> TeletextPes(const std::vector<Line>& lines, std::optional<uint64_t> pts, uint8_t dataUnitId,
                                 size_t minPackets) {
  // 3 units after the PES header in the first packet, 4 in each further one.
  size_t packets = lines.size() <= 3 ? 1 : 1 + (lines.size() - 3 + 3) / 4;
  packets = std::max(packets, minPackets);
  // Three lines fit in one packet, 4 to 7 need two. units counts the free places too, which the
  // loop below fills with stuffing units.
  size_t units = 3 + 4 * (packets - 1);
  std::vector<uint8_t> pes;
  // EN 300 472 layout: a 45-byte PES header, data_identifier, then 46-byte units.
  size_t pesLength = packets * 184 - 6;
  // One packet holds 45 + 1 + 3 * 46 = 184 bytes; the length field leaves out the first 6 and says
  // 178.
  uint8_t head[9] = {0, 0, 1, 0xBD, uint8_t(pesLength >> 8), uint8_t(pesLength), 0x84, uint8_t(pts ? 0x80 : 0x00), 0x24};  // data aligned
  pes.insert(pes.end(), head, head + 9);
  size_t stuffing = 0x24;
  if (pts) {
    const auto field = testing_support::EncodeTimestamp(2, *pts);
    pes.insert(pes.end(), field.begin(), field.end());
    // The timestamp takes its room from the stuffing, so the header keeps its 45 bytes.
    stuffing -= field.size();
  }
  pes.insert(pes.end(), stuffing, 0xFF);
  pes.push_back(0x10);  // data_identifier: EBU data
  for (size_t i = 0; i < units; ++i) {
    if (i < lines.size()) {
      pes.push_back(dataUnitId);
      pes.push_back(0x2C);
      pes.push_back(uint8_t(0xE0 | (i < 16 ? 7 + i : 0)));  // first field, lines 7-22 in turn
      pes.push_back(0xE4);  // framing code
      pes.insert(pes.end(), lines[i].begin(), lines[i].end());
    } else {
      pes.push_back(0xFF);
      pes.push_back(0x2C);
      pes.insert(pes.end(), 44, 0xFF);
    }
  }
  return pes;
}

std::vector<uint8_t> PackTs(const std::vector<Line>& lines, uint16_t pid, uint8_t dataUnitId) {
  // A multiple of 184 bytes: every TS packet is full, none needs an adaptation field.
  testing_support::TsWriter writer;
  return testing_support::Concat(writer.Pes(pid, TeletextPes(lines, std::nullopt, dataUnitId)));
}

}  // namespace testing_ttx
