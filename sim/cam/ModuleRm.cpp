/*
 * Exchanges resource profiles with the host and stores the host's list per connection, calling
 * known_ once a list has arrived.
 */
#include "sim/cam/ModuleRm.h"

namespace sim {

void TModuleRm::Apdu(TSessionRef s, const TApdu& apdu) {
  switch (apdu.tag) {
    case APDU_PROFILE_ENQ: {
      std::vector<uint8_t> body;
      // Ids go out high byte first: 0x00400041 becomes 00 40 00 41.
      for (uint32_t id : provided_(s.tcid))
        for (int i = 3; i >= 0; --i) body.push_back(uint8_t(id >> (8 * i)));
      services_.SendApdu(s, MakeApdu(APDU_PROFILE_REPLY, body));
      return;
    }
    case APDU_PROFILE_CHANGE:
      services_.SendApdu(s, MakeApdu(APDU_PROFILE_ENQ));
      return;
    case APDU_PROFILE_REPLY: {
      // A body that is not whole four-byte ids is ignored, leaving the earlier list in place.
      if (apdu.body.size() % 4 != 0) return;
      std::vector<uint32_t> ids;
      rtl::ByteReader r(apdu.body);
      while (!r.atEnd()) ids.push_back(r.u32be());
      // Stored before known_ runs, so the callback can already ask HostResources.
      host_[s.tcid] = std::move(ids);
      known_(s.tcid);
      return;
    }
    default:
      return;
  }
}

std::vector<uint32_t> TModuleRm::HostResources(uint8_t tcid) const {
  auto it = host_.find(tcid);
  return it == host_.end() ? std::vector<uint32_t>{} : it->second;
}

}  // namespace sim
