/*
 * Answers host TPDUs and holds the per-connection state behind those answers. FromHost checks the
 * TPDU, acts on its tag and lets Finish append the T_SB and join the parts. SPDUs from SendSpdu
 * wait in the connection's out queue until T_RCV fetches them, and requests to add or delete a
 * connection wait for the next t_data_last.
 */
#include "sim/cam/ModuleTransport.h"

#include <utility>

#include "sim/cam/ModuleCoding.h"

namespace sim {

std::vector<uint8_t> TModuleTransport::Tpdu(uint8_t tag, uint8_t tcid, std::span<const uint8_t> data) const {
  return MakeTpdu(tag, faults_.tcid.value_or(tcid), data, faults_.lengthBytes);
}

std::vector<uint8_t> TModuleTransport::Finish(uint8_t tcid, std::vector<std::vector<uint8_t>> tpdus, bool status) {
  if (status && !faults_.noStatus) {
    auto it = tc_.find(tcid);
    // A connection being deleted no longer announces data, even with SPDUs still queued.
    const bool da = it != tc_.end() && !it->second.out.empty() && !it->second.deleting;
    const uint8_t sb = da ? 0x80 : 0x00;
    tpdus.push_back(Tpdu(TAG_T_SB, tcid, {&sb, 1}));
  }
  if (faults_.lengthDelta != 0 && !tpdus.empty()) {
    std::vector<uint8_t>& first = tpdus.front();
    // Finds the last byte of the length field: index 1 for a short length, index 3 for 82 00 05,
    // where 82 says two bytes follow.
    const size_t at = first[1] < 0x80 ? 1 : 1 + (first[1] & 0x7F);
    first[at] = uint8_t(first[at] + faults_.lengthDelta);
    faults_.lengthDelta = 0;
  }
  std::vector<uint8_t> answer;
  for (const auto& t : tpdus) answer.insert(answer.end(), t.begin(), t.end());
  answer.insert(answer.end(), faults_.trailing.begin(), faults_.trailing.end());
  faults_.trailing.clear();
  return answer;
}

std::vector<uint8_t> TModuleTransport::FromHost(uint8_t tcid, std::span<const uint8_t> tpdu) {
  // Logged before the faults and checks, so silent or rejected TPDUs show up too.
  received_.push_back({tcid, {tpdu.begin(), tpdu.end()}});
  if (faults_.silent) return {};
  if (!faults_.replace.empty()) return std::exchange(faults_.replace, {});
  rtl::ByteReader r(tpdu);
  const uint8_t tag = r.u8();
  size_t length = 0;
  // The length counts the inner tcid, so it is at least 1, must equal what is left, and that tcid
  // must be the link's.
  if (!r.ok() || !GetAsnLength(r, length) || length < 1 || length != r.remaining() || r.u8() != tcid) {
    ++errors_;
    return {};
  }
  const std::span<const uint8_t> data = r.bytes(length - 1);

  if (tag == TAG_CREATE_T_C) {
    tc_[tcid] = TTc{};  // a second create starts the connection afresh
    user_.TcCreated(tcid);
    return Finish(tcid, {Tpdu(TAG_C_T_C_REPLY, tcid)}, true);
  }
  auto it = tc_.find(tcid);
  if (it == tc_.end()) {
    ++errors_;
    return {};
  }
  switch (tag) {
    case TAG_T_DATA_MORE:
      it->second.in.insert(it->second.in.end(), data.begin(), data.end());
      return Finish(tcid, {}, true);
    case TAG_T_DATA_LAST: {
      std::vector<uint8_t> spdu = std::move(it->second.in);
      it->second.in.clear();
      spdu.insert(spdu.end(), data.begin(), data.end());
      // The user may queue a reply in this call, and the T_SB of this same answer then announces
      // it.
      if (!spdu.empty()) user_.SpduReceived(tcid, std::move(spdu));  // empty: a poll
      // Looked up again, since the callback may have dropped the connection and left the old
      // iterator dangling.
      it = tc_.find(tcid);
      if (it == tc_.end()) return Finish(tcid, {}, true);
      std::vector<std::vector<uint8_t>> tpdus;
      // One of the two per answer, deletion first; a pending request keeps its flag.
      if (it->second.remove) {
        it->second.remove = false;
        it->second.deleting = true;
        tpdus.push_back(Tpdu(TAG_DELETE_T_C, tcid));
      } else if (it->second.request) {
        it->second.request = false;
        tpdus.push_back(Tpdu(TAG_REQUEST_T_C, tcid));
      }
      return Finish(tcid, std::move(tpdus), true);
    }
    case TAG_T_RCV: {
      std::vector<std::vector<uint8_t>> tpdus;
      auto& out = it->second.out;
      if (!out.empty()) {
        std::vector<uint8_t>& front = out.front();
        // With pieces of 4, a 10-byte SPDU goes out as 4 and 4 with the more tag, then 2 as the
        // last. It takes three T_RCVs.
        if (faults_.dataPiece != 0 && front.size() > faults_.dataPiece) {
          tpdus.push_back(Tpdu(TAG_T_DATA_MORE, tcid, std::span(front).first(faults_.dataPiece)));
          front.erase(front.begin(), front.begin() + std::ptrdiff_t(faults_.dataPiece));
        } else {
          tpdus.push_back(Tpdu(TAG_T_DATA_LAST, tcid, front));
          out.pop_front();
        }
      }
      return Finish(tcid, std::move(tpdus), true);
    }
    case TAG_DELETE_T_C:
      // Erased before the answer is built, so its T_SB carries no DA.
      tc_.erase(it);
      user_.TcDeleted(tcid);
      return Finish(tcid, {Tpdu(TAG_D_T_C_REPLY, tcid)}, true);
    case TAG_D_T_C_REPLY:
      // A reply nobody asked for counts as an error but still ends the connection.
      if (!it->second.deleting) ++errors_;
      tc_.erase(it);
      user_.TcDeleted(tcid);
      return {};
    case TAG_NEW_T_C:
      if (data.empty()) {
        ++errors_;
        return {};
      }
      // Just noted here: the connection comes into being with the host's create_t_c.
      newTcs_.emplace_back(tcid, data[0]);
      return Finish(tcid, {}, true);
    case TAG_T_C_ERROR:
      tcErrors_.push_back(data.empty() ? 0 : data[0]);
      return Finish(tcid, {}, true);
    default:
      ++errors_;
      return {};
  }
}

// An empty SPDU or one for an unknown connection is dropped without notice.
void TModuleTransport::SendSpdu(uint8_t tcid, std::vector<uint8_t> spdu) {
  auto it = tc_.find(tcid);
  if (it != tc_.end() && !spdu.empty()) it->second.out.push_back(std::move(spdu));
}

void TModuleTransport::RequestTc(uint8_t tcid) {
  if (auto it = tc_.find(tcid); it != tc_.end()) it->second.request = true;
}

void TModuleTransport::DeleteTc(uint8_t tcid) {
  if (auto it = tc_.find(tcid); it != tc_.end()) it->second.remove = true;
}

// Connections vanish without TcDeleted calls; logs, counters and faults are kept.
void TModuleTransport::Reset() { tc_.clear(); }

std::vector<uint8_t> TModuleTransport::Connections() const {
  std::vector<uint8_t> ids;
  for (const auto& [id, tc] : tc_)
    if (!tc.deleting) ids.push_back(id);
  return ids;
}

size_t TModuleTransport::Waiting(uint8_t tcid) const {
  auto it = tc_.find(tcid);
  return it == tc_.end() ? 0 : it->second.out.size();
}

}  // namespace sim
