#pragma once
// dvb-apps' en50221_ca_format_pmt on a PMT section: the independent CA PMT
// of the cross-checks. Only for targets that link libdvben50221 and libucsi.
//
// libucsi's own PMT decoder (mpeg_pmt_section_codec) in Debian reads the
// ES_info_length before it byte-swaps it, and its inline swaps load 16-bit
// words from odd addresses, so the host-order swaps it would do are done here
// byte by byte; en50221_ca_format_pmt then reads the section as usual.
extern "C" {
#include <libdvben50221/en50221_app_ca.h>
#include <libucsi/mpeg/section.h>
}

#include <cstdint>
#include <utility>
#include <vector>

namespace testing_dvbapps {

// The ca_pmt body in out; its length, or -1 as the library reports failure.
inline int FormatCaPmt(std::vector<uint8_t> pmt, std::vector<uint8_t>& out, uint8_t listManagement, uint8_t cmdId) {
  if (pmt.size() < 16) return -1;
  uint8_t* b = pmt.data();
  const size_t end = pmt.size() - 4;
  const size_t programInfoLength = size_t((b[10] & 0x0F) << 8 | b[11]);
  std::swap(b[1], b[2]);
  std::swap(b[3], b[4]);
  std::swap(b[8], b[9]);
  std::swap(b[10], b[11]);
  for (size_t pos = 12 + programInfoLength; pos + 5 <= end;) {
    const size_t infoLength = size_t((b[pos + 3] & 0x0F) << 8 | b[pos + 4]);
    std::swap(b[pos + 1], b[pos + 2]);
    std::swap(b[pos + 3], b[pos + 4]);
    pos += 5 + infoLength;
  }
  return en50221_ca_format_pmt(reinterpret_cast<mpeg_pmt_section*>(b), out.data(), uint32_t(out.size()), 0,
                               listManagement, cmdId);
}

}  // namespace testing_dvbapps
