/*
 * Plays the host's side of the transport layer against a TSimModule, one TPDU at a time. The other
 * methods of the class build their bytes and end in Send, which parses the answer, collects
 * complete SPDUs and fetches more while the module reports waiting data. A partial SPDU stays in
 * more_ between those rounds, so the exchange on one connection should end before another starts.
 */
#pragma once
// A bare host for the module tests: sends TPDUs, follows every DA with
// T_RCV and hands back the module's SPDUs; control TPDUs are noted.
#include <cstdint>
#include <vector>

#include "sim/cam/ModuleCoding.h"
#include "sim/cam/SimModule.h"

namespace sim::test {

using Bytes = std::vector<uint8_t>;

class TMiniHost {
public:
  explicit TMiniHost(TSimModule& m) : m_(m) {}

  std::vector<Bytes> Send(uint8_t tcid, const Bytes& tpdu) {
    std::vector<Bytes> spdus;
    Bytes answer = m_.FromHostTpdu(tcid, tpdu);
    bool da = false;
    rtl::ByteReader r(answer);
    while (!r.atEnd()) {
      const uint8_t tag = r.u8();
      size_t length = 0;
      // The length includes the tcid byte, so 0 is refused before length - 1 could wrap. In A0 03
      // 01 90 02 the length 3 leaves two data bytes.
      if (!GetAsnLength(r, length) || length < 1 || length > r.remaining()) break;
      r.u8();  // tcid
      auto data = r.bytes(length - 1);
      // The last status in the answer decides whether to fetch more.
      if (tag == 0x80) da = !data.empty() && (data[0] & 0x80);
      else if (tag == 0xA1) more_.insert(more_.end(), data.begin(), data.end());
      else if (tag == 0xA0) {
        more_.insert(more_.end(), data.begin(), data.end());
        spdus.push_back(std::move(more_));
        more_.clear();
      } else if (tag == 0x84 || tag == 0x86) {
        controls.push_back(tag);  // the module's delete_t_c or request_t_c
      }
    }
    if (da) {
      // Calls itself until the status bit is clear, keeping the SPDUs in the order they arrived.
      auto rest = Send(tcid, {0x81, 0x01, tcid});
      spdus.insert(spdus.end(), rest.begin(), rest.end());
    }
    return spdus;
  }
  std::vector<Bytes> Create(uint8_t tcid) { return Send(tcid, {0x82, 0x01, tcid}); }
  std::vector<Bytes> Poll(uint8_t tcid) { return Send(tcid, {0xA0, 0x01, tcid}); }
  std::vector<Bytes> Spdu(uint8_t tcid, const Bytes& spdu) {
    Bytes data = spdu;
    return Send(tcid, MakeTpdu(0xA0, tcid, data));
  }
  std::vector<Bytes> Apdu(uint8_t tcid, uint16_t ssnb, const Bytes& apdu) {
    Bytes spdu = {0x90, 0x02, uint8_t(ssnb >> 8), uint8_t(ssnb)};
    spdu.insert(spdu.end(), apdu.begin(), apdu.end());
    return Spdu(tcid, spdu);
  }
  std::vector<Bytes> OpenResponse(uint8_t tcid, uint8_t status, uint32_t resource, uint16_t ssnb) {
    // The length 0x07 is one status byte, four of resource id and two of session number.
    return Spdu(tcid, {0x92, 0x07, status, uint8_t(resource >> 24), uint8_t(resource >> 16), uint8_t(resource >> 8),
                       uint8_t(resource), uint8_t(ssnb >> 8), uint8_t(ssnb)});
  }

  std::vector<uint8_t> controls;  // delete_t_c and request_t_c, in order

private:
  TSimModule& m_;
  Bytes more_;
};

inline Bytes OpenRequest(uint32_t resource) {
  return {0x91, 0x04, uint8_t(resource >> 24), uint8_t(resource >> 16), uint8_t(resource >> 8), uint8_t(resource)};
}

inline Bytes SessionApdu(uint16_t ssnb, const Bytes& apdu) {
  Bytes spdu = {0x90, 0x02, uint8_t(ssnb >> 8), uint8_t(ssnb)};
  spdu.insert(spdu.end(), apdu.begin(), apdu.end());
  return spdu;
}

}  // namespace sim::test
