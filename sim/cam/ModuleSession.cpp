/*
 * Keeps the module's table of sessions, keyed by connection and session number, and turns SPDUs
 * into calls on the user. A session enters the table through an accepted open response or a create
 * request answered with status 0, and leaves it through End, or silently through Reset. Outgoing
 * SPDUs pass through Put, which applies the length fault and hands them to the transport's queue.
 */
#include "sim/cam/ModuleSession.h"

#include "platform/rtl/ByteReader.h"

namespace sim {

namespace {

void PutU32(std::vector<uint8_t>& v, uint32_t x) {
  for (int i = 3; i >= 0; --i) v.push_back(uint8_t(x >> (8 * i)));
}

// Public resources of one class and type are one resource in any version.
bool SameResource(uint32_t a, uint32_t b) {
  if (a == b) return true;
  const bool priv = (a >> 30) == 3 || (b >> 30) == 3;
  // The low six bits are the version: 0x00400041 and 0x00400042 both mask to 0x00400040 and match.
  // Ids whose top two bits are both set are private and must be equal in full.
  return !priv && (a & ~0x3Fu) == (b & ~0x3Fu);
}

}  // namespace

void TModuleSessions::Put(uint8_t tcid, std::vector<uint8_t> spdu) {
  // The fault is used up by the first SPDU that has a length byte; the bytes themselves are not
  // added or cut, so length and size disagree.
  if (faults_.lengthDelta != 0 && spdu.size() > 1) {
    spdu[1] = uint8_t(spdu[1] + faults_.lengthDelta);
    faults_.lengthDelta = 0;
  }
  transport_.SendSpdu(tcid, std::move(spdu));
}

void TModuleSessions::SendRaw(uint8_t tcid, std::vector<uint8_t> spdu) { Put(tcid, std::move(spdu)); }

void TModuleSessions::Open(uint8_t tcid, uint32_t resource) {
  std::vector<uint8_t> spdu = {SPDU_OPEN_REQUEST, 4};
  PutU32(spdu, resource);
  // Remembered until the response comes, because the host's answer is matched against this list.
  opening_.emplace_back(tcid, resource);
  Put(tcid, std::move(spdu));
}

bool TModuleSessions::Send(uint8_t tcid, uint16_t ssnb, std::span<const uint8_t> apdus) {
  if (!sessions_.count({tcid, ssnb})) return false;
  // The length of 2 covers the session number alone; the APDUs follow outside it.
  std::vector<uint8_t> spdu = {SPDU_SESSION_NUMBER, 2, uint8_t(ssnb >> 8), uint8_t(ssnb)};
  spdu.insert(spdu.end(), apdus.begin(), apdus.end());
  Put(tcid, std::move(spdu));
  return true;
}

void TModuleSessions::Close(uint8_t tcid, uint16_t ssnb) {
  auto it = sessions_.find({tcid, ssnb});
  if (it == sessions_.end()) return;
  // The session stays in the table until the host's response, and this flag is what lets that
  // response end it.
  it->second.closing = true;
  Put(tcid, {SPDU_CLOSE_REQUEST, 2, uint8_t(ssnb >> 8), uint8_t(ssnb)});
}

void TModuleSessions::End(std::map<TKey, TModuleSessionInfo>::iterator it) {
  // Copied and erased before the callback, so the user gets valid data and no longer finds the
  // session in the table.
  const TModuleSessionInfo s = it->second;
  sessions_.erase(it);
  user_.SessionClosed(s);
}

void TModuleSessions::SpduReceived(uint8_t tcid, std::span<const uint8_t> spdu) {
  rtl::ByteReader r(spdu);
  const uint8_t tag = r.u8();
  const uint8_t length = r.u8();
  // Fixed layouts: the length byte and the SPDU's size must agree.
  auto fits = [&](uint8_t want, bool exact) {
    // remaining() counts what follows the two header bytes. A session_number SPDU may carry more
    // than its length says, the others may not.
    return r.ok() && length == want && (exact ? r.remaining() == want : r.remaining() >= want);
  };
  switch (tag) {
    case SPDU_SESSION_NUMBER: {
      if (!fits(2, false)) break;
      const uint16_t ssnb = r.u16be();
      auto it = sessions_.find({tcid, ssnb});
      if (it == sessions_.end()) break;
      // A copy, since the user may change the table while it handles the APDUs.
      const TModuleSessionInfo s = it->second;
      user_.ApdusReceived(s, spdu.subspan(4));
      return;
    }
    case SPDU_OPEN_RESPONSE: {
      if (!fits(7, true)) break;
      const uint8_t status = r.u8();
      const uint32_t resource = r.u32be();
      const uint16_t ssnb = r.u16be();
      auto pending = opening_.end();
      // The host may answer with another version of the resource, so the oldest matching request
      // on this connection is taken.
      for (auto p = opening_.begin(); p != opening_.end(); ++p)
        if (p->first == tcid && SameResource(p->second, resource)) {
          pending = p;
          break;
        }
      if (pending == opening_.end()) break;
      // A refused request is settled too, so it leaves the list before the status is looked at.
      opening_.erase(pending);
      if (status != 0) {
        refusals_.push_back({tcid, resource, status});
        return;
      }
      TModuleSessionInfo s{tcid, ssnb, resource, false, false};
      sessions_[{tcid, ssnb}] = s;
      user_.SessionOpened(s);
      return;
    }
    case SPDU_CREATE: {
      if (!fits(6, true)) break;
      const uint32_t resource = r.u32be();
      const uint16_t ssnb = r.u16be();
      if (faults_.ignoreCreate) return;
      // A session number already in use on this connection is turned down just like a resource the
      // module lacks.
      const bool provided = user_.Provides(tcid, resource) && !sessions_.count({tcid, ssnb});
      const uint8_t status = faults_.createStatus.value_or(provided ? 0x00 : 0xF0);
      std::vector<uint8_t> reply = {SPDU_CREATE_RESPONSE, 7, status};
      PutU32(reply, resource);
      reply.push_back(uint8_t(ssnb >> 8));
      reply.push_back(uint8_t(ssnb));
      // Queued before SessionOpened, so whatever the user sends from there follows the reply.
      Put(tcid, std::move(reply));
      if (status == 0) {
        TModuleSessionInfo s{tcid, ssnb, resource, true, false};
        sessions_[{tcid, ssnb}] = s;
        user_.SessionOpened(s);
      }
      return;
    }
    case SPDU_CLOSE_REQUEST: {
      if (!fits(2, true)) break;
      const uint16_t ssnb = r.u16be();
      if (faults_.ignoreClose) return;
      auto it = sessions_.find({tcid, ssnb});
      // An unknown session still gets an answer, with status F0, and counts no error.
      Put(tcid, {SPDU_CLOSE_RESPONSE, 3, uint8_t(it == sessions_.end() ? 0xF0 : 0x00), uint8_t(ssnb >> 8),
                 uint8_t(ssnb)});
      if (it != sessions_.end()) End(it);
      return;
    }
    case SPDU_CLOSE_RESPONSE: {
      if (!fits(3, true)) break;
      const uint8_t status = r.u8();
      const uint16_t ssnb = r.u16be();
      // Recorded even when the response fits no closing session and is then counted as an error.
      closeStatuses_.push_back(status);
      auto it = sessions_.find({tcid, ssnb});
      if (it == sessions_.end() || !it->second.closing) break;
      End(it);
      return;
    }
    default:
      break;
  }
  // Reached by break alone: handled SPDUs have returned above.
  ++errors_;
}

void TModuleSessions::TcDeleted(uint8_t tcid) {
  std::erase_if(opening_, [&](const auto& p) { return p.first == tcid; });
  // Keys are collected first and looked up again, because End erases entries and its callback may
  // remove others.
  std::vector<TKey> gone;
  for (const auto& [key, s] : sessions_)
    if (s.tcid == tcid) gone.push_back(key);
  for (const TKey& key : gone)
    if (auto it = sessions_.find(key); it != sessions_.end()) End(it);
}

// No SessionClosed is reported. Refusals, close statuses, the error count and the faults stay.
void TModuleSessions::Reset() {
  sessions_.clear();
  opening_.clear();
}

std::vector<TModuleSessionInfo> TModuleSessions::Sessions() const {
  std::vector<TModuleSessionInfo> out;
  for (const auto& [key, s] : sessions_) out.push_back(s);
  return out;
}

// The pointer is good until that session leaves the table.
const TModuleSessionInfo* TModuleSessions::Find(uint8_t tcid, uint16_t ssnb) const {
  auto it = sessions_.find({tcid, ssnb});
  return it == sessions_.end() ? nullptr : &it->second;
}

// Compares the full id, version included, unlike the matching of an open response.
bool TModuleSessions::Opening(uint8_t tcid, uint32_t resource) const {
  for (const auto& p : opening_)
    if (p.first == tcid && p.second == resource) return true;
  return false;
}

}  // namespace sim
