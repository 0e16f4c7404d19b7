/*
 * Walks the tuples of a card information structure and decides whether the card offers a DVB
 * configuration. CIS_Check splits the bytes into tag, length and body, then gives CONFIG bodies to
 * CheckConfig for the register address and CFTABLE_ENTRY bodies to CheckEntry for the entry
 * number. Both must succeed for the card to be accepted; many smaller deviations are merely
 * logged.
 */
#include "camlib/Cis.h"

#include <cstring>
#include <string_view>

#include "camlib/Log.h"
#include "platform/rtl/ByteReader.h"

namespace {

enum : uint8_t {
  CISTPL_NOLINK = 0x14, CISTPL_VERS_1 = 0x15, CISTPL_CONFIG = 0x1A, CISTPL_CFTABLE_ENTRY = 0x1B,
  CISTPL_END = 0xFF, CCST_CIF = 0xC0, STCE_EV = 0xC0, STCE_PD = 0xC1,
};

bool StartsWith(std::span<const uint8_t> body, std::string_view text) {
  return body.size() >= text.size() && std::memcmp(body.data(), text.data(), text.size()) == 0;
}

// CONFIG tuple: false when refused; else the register base address.
bool CheckConfig(rtl::ByteReader r, uint16_t* address) {
  const uint8_t sz = r.u8();
  // The low two bits hold the address size minus one, and more than two bytes is refused. With sz
  // 0x01 and address bytes 00 02 the result is 0x0200, low byte first.
  const uint8_t rasz = sz & 0x03;
  if (rasz > 1) return false;
  r.u8();  // TPCC_LAST & 0x3F: last configuration index, not needed
  uint16_t radr = r.u8();
  if (rasz) radr = uint16_t(radr | r.u8() << 8);
  if (!r.ok()) return false;
  r.seek((sz & 0x3F) + 4u);
  if (r.remaining() >= 2 && r.u8() == CCST_CIF) {
    rtl::ByteReader sub = r.sub(r.u8());
    if (sub.u16le() != 0x0241) LOG_Trace("CIS: interface id is not 0x0241");
    if (!StartsWith(sub.bytes(sub.remaining()), "DVB_CI_V")) LOG_Trace("CIS: no DVB_CI_V text");
  }
  *address = radr;
  return true;
}

// Skips one extended parameter byte chain (bit 7: another byte follows).
void SkipExtended(rtl::ByteReader& r) {
  // The ok test ends the loop when the chain is cut off. In B5 1E, bit 7 of B5 asks for another
  // byte and 1E ends the chain.
  while (r.ok() && (r.u8() & 0x80)) {
  }
}

// CFTABLE_ENTRY: the entry number when it is a DVB entry, else 0.
uint8_t CheckEntry(rtl::ByteReader r, bool first) {
  bool compliant = true;
  const uint8_t indx = r.u8();
  const uint8_t entry = indx & 0x3F;
  if (first && (indx & 0xC0) != 0xC0) compliant = false;
  if (indx & 0x80) {
    if (r.u8() != 0x04) compliant = false;
  }
  const uint8_t fs = r.u8();
  if ((fs & 0x03) == 0 || (fs & 0x18) != 0x18) compliant = false;
  for (int p = 0; p < (fs & 0x03) && r.ok(); ++p) {  // power descriptions
    const uint8_t select = r.u8();
    for (int bit = 0; bit < 8; ++bit)
      if (select & (1 << bit)) SkipExtended(r);
  }
  if (fs & 0x04) {  // timing
    const uint8_t c = r.u8();
    // A field of all ones has no extended value after it, so 0xFF adds no chain while 0xFC adds
    // one for its low two bits.
    if ((c & 0x03) != 0x03) SkipExtended(r);
    if ((c & 0x1C) != 0x1C) SkipExtended(r);
    if (c < 0xE0) SkipExtended(r);
  }
  if (fs & 0x08) {  // I/O
    const uint8_t io = r.u8();
    if (io != 0x22) compliant = false;
    if (io & 0x80) {
      const uint8_t d = r.u8();
      // In both two-bit width codes 3 stands for 4 bytes. For d = 0x61, a is 2, l is 1 and there
      // are two ranges, so 6 bytes are skipped.
      const int a = (d & 0x30) == 0x30 ? 4 : (d >> 4) & 3;
      const int l = d >= 0xC0 ? 4 : d >> 6;
      r.skip(size_t(a + l) * ((d & 0x0F) + 1));  // the I/O and range bytes are read already
    }
  }
  if (fs & 0x10) {  // IRQ
    const uint8_t irq = r.u8();
    if (irq != 0x20) compliant = false;
    if (irq & 0x10) r.skip(2);
  }
  if (fs & 0x60) {  // memory
    const uint8_t b = r.u8();
    const int d = (b >> 5) & 3;
    const int e = ((b >> 3) & 3) + d;
    r.skip(size_t((b & 3) + 1) * (b >= 0x80 ? e + d : e));
  }
  if (fs & 0x80) SkipExtended(r);  // misc
  // A body that ran out is no DVB entry, and CIS_Check goes on to the next one. Because 0 doubles
  // as refusal, an entry numbered 0 is not taken either.
  if (!r.ok()) return 0;

  bool host = false, module = false;
  while (r.remaining() >= 2) {
    const uint8_t tag = r.u8();
    rtl::ByteReader sub = r.sub(r.u8());
    auto text = sub.bytes(sub.remaining());
    if (tag == STCE_EV && StartsWith(text, "DVB_HOST")) host = true;
    else if (tag == STCE_PD && StartsWith(text, "DVB_CI_MODULE")) module = true;
    else LOG_Trace("CIS: other sub-tuple in CFTABLE_ENTRY");
  }
  if (!host || !module) return 0;
  if (!compliant) LOG_Trace("CIS: DVB entry taken though not fully compliant");
  return entry;
}

}  // namespace

int CIS_Check(const uint8_t* cis, size_t length, uint16_t* configAddress, uint8_t* configValue) {
  if (!cis || !configAddress || !configValue) return -1;
  rtl::ByteReader r(cis, length);
  bool config = false, firstEntry = true;
  uint8_t entry = 0;
  uint16_t address = 0;
  while (r.remaining() >= 2) {
    const uint8_t tag = r.u8();
    // The end tag has no length byte, so it is tested before one is read.
    if (tag == CISTPL_END) break;
    const uint8_t len = r.u8();
    // A tuple that does not end before the CIS's last byte is not taken.
    if (size_t(len) + 1 > r.remaining()) break;
    rtl::ByteReader body = r.sub(len);
    switch (tag) {
      case CISTPL_CONFIG:
        if (CheckConfig(body, &address)) config = true;
        break;
      case CISTPL_CFTABLE_ENTRY:
        // The first DVB entry is kept, whereas a later good CONFIG tuple replaces an earlier
        // address.
        if (entry == 0) entry = CheckEntry(body, firstEntry);
        firstEntry = false;
        break;
      case CISTPL_VERS_1:
        // The reader already stands behind the body, so pos minus len is its first byte; testing
        // len first keeps both reads inside the body.
        if (len < 2 || cis[r.pos() - len] != 5 || cis[r.pos() - len + 1] != 0) LOG_Trace("CIS: VERS_1 not 5.0");
        break;
      case CISTPL_NOLINK:
        if (len != 0) LOG_Trace("CIS: NOLINK with a body");
        break;
      default:
        break;
    }
  }
  if (!config || entry == 0) return -1;
  *configAddress = address;
  *configValue = entry;
  return 0;
}
