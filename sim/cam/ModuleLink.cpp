/*
 * Carries TPDUs in link packets of two header bytes, the connection id and a more flag, followed
 * by data. Cut splits a TPDU, and Join gathers per connection until a packet comes without the
 * flag.
 */
#include "sim/cam/ModuleLink.h"

#include <algorithm>

namespace sim {

std::optional<TModuleLink::TTpdu> TModuleLink::Join(std::span<const uint8_t> lpdu) {
  if (lpdu.size() < 2) {
    ++errors_;
    return std::nullopt;
  }
  const uint8_t tcid = lpdu[0];
  std::vector<uint8_t>& gathered = partial_[tcid];
  gathered.insert(gathered.end(), lpdu.begin() + 2, lpdu.end());
  if (lpdu[1] & 0x80) return std::nullopt;
  TTpdu out{tcid, std::move(gathered)};
  partial_.erase(tcid);
  return out;
}

std::vector<std::vector<uint8_t>> TModuleLink::Cut(uint8_t tcid, std::span<const uint8_t> tpdu, uint16_t bufferSize) {
  // Raising the size to at least 3 leaves room for one data byte, so the loop ends; a size of 10
  // cuts 20 bytes into 8, 8 and 4.
  const size_t room = std::max<size_t>(bufferSize, 3) - 2;
  std::vector<std::vector<uint8_t>> out;
  size_t at = 0;
  // An empty TPDU still yields one packet.
  do {
    const size_t n = std::min(room, tpdu.size() - at);
    const bool more = at + n < tpdu.size();
    std::vector<uint8_t> lpdu = {tcid, uint8_t(more ? 0x80 : 0x00)};
    lpdu.insert(lpdu.end(), tpdu.begin() + at, tpdu.begin() + at + n);
    out.push_back(std::move(lpdu));
    at += n;
  } while (at < tpdu.size());
  return out;
}

}  // namespace sim
