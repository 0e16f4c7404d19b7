/*
 * Moves TPDUs between the transport and physical tasks for a single slot. An outgoing TPDU is cut
 * into LPDUs: the first leaves at once if the link is idle, and each LN_ACK releases the next
 * through SendNext, while further TPDUs wait in a queue per connection. Incoming LPDUs are
 * gathered per connection until the last fragment completes a TPDU. The tables have no lock, so
 * all calls must come from one thread; LINK_Task sets them up, dispatches, and clears them at the
 * end.
 */
#include "camlib/Link.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

#include "camlib/Itc.h"
#include "camlib/Log.h"

namespace {

// A TPDU waiting for its turn; the queue owns buf until the entry is popped.
struct TQueued {
  uint8_t* buf = nullptr;
  uint16_t length = 0;
};

struct LINK_SLOT {
  uint16_t id = 0;
  uint8_t state = LINK_FREE;
  uint16_t size = 0;
  // Counts up as connections are claimed and returns to 0 only with the whole slot; above 1 it
  // makes SendNext take turns.
  uint16_t connections = 0;
  uint8_t lastTcid = 0;
  bool ackPending = false;
};

struct LINK_TC {
  uint16_t slot = 0;
  uint8_t state = LINK_FREE;
  uint8_t tcid = 0;
  uint8_t* sending = nullptr;  // a TPDU partly sent, owned here
  size_t cursor = 0;
  size_t left = 0;
  std::vector<uint8_t> received;  // fragments of the TPDU being joined
  std::deque<TQueued> queue;
};

LINK_SLOT g_linkSlot;
LINK_TC g_tc[LINK_MAX_TC];

// The members are plain pointers, so the buffers must be freed before the reset, which would
// otherwise leak them.
void FreeConnection(LINK_TC& tc) {
  ITC_Free(tc.sending);
  for (TQueued& q : tc.queue) ITC_Free(q.buf);
  tc = LINK_TC{};
}

LINK_TC* FindTc(uint16_t slot, uint8_t tcid) {
  // The state test is needed because a free entry holds slot 0 and tcid 0, which could match a
  // real pair.
  for (LINK_TC& tc : g_tc)
    if (tc.state != LINK_FREE && tc.slot == slot && tc.tcid == tcid) return &tc;
  return nullptr;
}

bool SendToTransport(uint8_t kind, uint16_t slot) {
  ITC_MESSAGE m;
  m.set_header(ITC_Trans(LINK, TRANSPORT), kind, 2);
  ITC_PutU16(m, ITC_OFF_BODY, slot);
  return ITC_MsgSend(m.trans(), &m) == 1;
}

// Sends the next fragment of tc's current TPDU; the TPDU is freed once its
// last fragment is out, unless wholeOwnedByCaller (sent in one piece from the
// dispatcher, which frees it).
void SendFragment(LINK_TC& tc, bool continued) {
  // Two bytes go to the LPDU header. At size 16 the room is 14, so a 30-byte TPDU leaves as 14, 14
  // and 2 bytes, the first two fragments marked 0x80. LN_CONNECT admits no size below 16 to the
  // sending states, so this cannot wrap.
  const size_t room = g_linkSlot.size - 2;
  const bool more = tc.left > room;
  const size_t take = more ? room : tc.left;
  const uint16_t length = uint16_t(take + 2);
  auto* lpdu = static_cast<uint8_t*>(ITC_Malloc(length));
  uint8_t* source = tc.sending;
  const size_t at = tc.cursor;
  if (lpdu) {
    lpdu[0] = tc.tcid;
    lpdu[1] = more ? 0x80 : 0x00;
    std::memcpy(lpdu + 2, source + at, take);
  }
  if (more) {
    tc.cursor += take;
    tc.left -= take;
  } else {
    if (continued) ITC_Free(source);
    tc.sending = nullptr;
    tc.cursor = tc.left = 0;
  }
  if (!lpdu) {
    LOG_Trace("LINK: no memory for an LPDU");
    return;
  }
  ITC_MESSAGE m;
  m.set_header(ITC_Trans(LINK, PHYSICAL), LPDU, 8);
  ITC_PutU16(m, ITC_OFF_BODY, g_linkSlot.id);
  if (ITC_SendOwned(m, ITC_LPDU_BUFFER, lpdu, length) != TItcSend::Sent) return;
  g_linkSlot.lastTcid = tc.tcid;
  g_linkSlot.ackPending = true;
}

// Starts sending buf on tc; true when the connection kept it.
bool StartTpdu(LINK_TC& tc, uint8_t* buf, uint16_t length) {
  tc.sending = buf;
  tc.cursor = 0;
  tc.left = length;
  // At size 16 a TPDU of 14 bytes fits one LPDU and the caller frees it; one of 15 needs two, so
  // the connection keeps the buffer until the last is out.
  const bool kept = size_t(length) + 2 > g_linkSlot.size;
  if (!kept) {
    SendFragment(tc, false);
    return false;
  }
  SendFragment(tc, true);
  return true;
}

void SendNext() {
  g_linkSlot.ackPending = false;
  int start = 0;
  for (int i = 0; i < LINK_MAX_TC; ++i)
    if (g_tc[i].state != LINK_FREE && g_tc[i].tcid == g_linkSlot.lastTcid && g_tc[i].slot == g_linkSlot.id) start = i;
  // With several connections the search begins behind the last sender, which is then tried last;
  // with one it begins at that sender.
  if (g_linkSlot.connections > 1) start = (start + 1) % LINK_MAX_TC;
  for (int k = 0; k < LINK_MAX_TC; ++k) {
    LINK_TC& tc = g_tc[(start + k) % LINK_MAX_TC];
    if (tc.state == LINK_FREE || tc.slot != g_linkSlot.id) continue;
    // The TPDU in progress goes before queued ones, so fragments of two TPDUs never mix on a
    // connection.
    if (tc.sending) {
      SendFragment(tc, true);
      return;
    }
    if (!tc.queue.empty()) {
      TQueued q = tc.queue.front();
      tc.queue.pop_front();
      if (!StartTpdu(tc, q.buf, q.length)) ITC_Free(q.buf);
      return;
    }
  }
  // Nothing is left to send, so the next TPDU goes out at once instead of being queued.
  g_linkSlot.state = LINK_CONNECTED;
}

void Join(LINK_TC& tc, const uint8_t* lpdu, uint16_t n) {
  const bool more = lpdu[1] & 0x80;
  // Only the last fragment may differ from the slot size.
  if (more && n != g_linkSlot.size) {
    LOG_Trace("LINK: short intermediate LPDU dropped");
    return;
  }
  if (tc.received.size() + (n - 2) > LINK_MAX_TPDU) {
    LOG_Trace("LINK: TPDU past 65535 bytes dropped");
    tc.received.clear();
    return;
  }
  tc.received.insert(tc.received.end(), lpdu + 2, lpdu + n);
  if (more) return;
  ITC_MESSAGE m;
  m.set_header(ITC_Trans(LINK, TRANSPORT), TPDU, 12);
  ITC_PutU16(m, ITC_OFF_BODY, g_linkSlot.id);
  m.b[ITC_OFF_TCID] = tc.tcid;
  ITC_SendCopy(m, ITC_PDU_BUFFER, {tc.received});
  tc.received.clear();
}

void FreeSlot() {
  // The entries are matched by the slot's id, so this has to run before the slot is reset.
  for (LINK_TC& tc : g_tc)
    if (tc.state != LINK_FREE && tc.slot == g_linkSlot.id) FreeConnection(tc);
  g_linkSlot = LINK_SLOT{};
}

}  // namespace

uint8_t LINK_SlotState() { return g_linkSlot.state; }

void LINK_Init() {
  for (LINK_TC& tc : g_tc) FreeConnection(tc);
  g_linkSlot = LINK_SLOT{};
}

void LINK_Dispatch(const ITC_MESSAGE& m) {
  const uint16_t slot = ITC_GetU16(m, ITC_OFF_SLOT);
  switch (m.type()) {
    case LN_CONNECT: {
      const uint8_t status = m.b[ITC_OFF_LN_STATUS];
      const uint16_t size = ITC_GetU16(m, ITC_OFF_LN_SIZE);
      if (status != 1 || g_linkSlot.state != LINK_FREE) return;
      g_linkSlot = LINK_SLOT{slot, LINK_WAITING, size, 0, 0, false};
      // While waiting, the slot takes no TPDU, LPDU or acknowledgement, because those need a later
      // state.
      if (size < 16 || size > 256) return;  // stays waiting until the slot goes
      if (SendToTransport(TP_CONNECT, slot))
        g_linkSlot.state = LINK_CONNECTED;
      else
        g_linkSlot = LINK_SLOT{};
      return;
    }
    case LN_DISCONNECT:
      if (g_linkSlot.state == LINK_FREE || g_linkSlot.id != slot) return;
      // Transport was told of the slot only if it got as far as connected.
      if (g_linkSlot.state >= LINK_CONNECTED) SendToTransport(TP_DISCONNECT, slot);
      FreeSlot();
      return;
    case LPDU: {
      auto* buf = static_cast<uint8_t*>(ITC_GetPtr(m, ITC_OFF_BUF));
      const uint16_t n = ITC_GetU16(m, ITC_OFF_LPDU_LEN);
      if (buf && n >= 2 && g_linkSlot.state >= LINK_CONNECTED && g_linkSlot.id == slot) {
        if (LINK_TC* tc = FindTc(slot, buf[0])) Join(*tc, buf, n);
      }
      // Join copies what it needs, so the buffer is freed on every path, including an unknown
      // connection.
      ITC_Free(buf);
      return;
    }
    case LN_ACK:
      if (g_linkSlot.state == LINK_SENDING && g_linkSlot.id == slot) SendNext();
      return;
    case TPDU: {
      auto* buf = static_cast<uint8_t*>(ITC_GetPtr(m, ITC_OFF_BUF));
      const uint16_t length = ITC_GetU16(m, ITC_OFF_BUF_LEN);
      const uint8_t tcid = m.b[ITC_OFF_TCID];
      LINK_TC* tc = FindTc(slot, tcid);
      // The first outgoing TPDU with a new tcid claims a free entry. Incoming LPDUs never claim
      // one, so they are dropped until transport has sent on that connection.
      if (!tc && g_linkSlot.state >= LINK_CONNECTED) {
        for (LINK_TC& free : g_tc)
          if (free.state == LINK_FREE) {
            free.state = LINK_CONNECTED;
            free.slot = slot;
            free.tcid = tcid;
            tc = &free;
            ++g_linkSlot.connections;
            break;
          }
      }
      bool kept = false;
      if (!tc || !buf || length == 0 || g_linkSlot.id != slot) {
        LOG_Trace("LINK: TPDU dropped");
      } else if (g_linkSlot.state == LINK_CONNECTED) {
        kept = StartTpdu(*tc, buf, length);
        // From here on TPDUs are queued until LN_ACK leads SendNext to find nothing more.
        g_linkSlot.state = LINK_SENDING;
      } else if (g_linkSlot.state == LINK_SENDING) {
        if (tc->queue.size() < LINK_QUEUE_SIZE) {
          tc->queue.push_back({buf, length});
          kept = true;
        } else {
          LOG_Trace("LINK: queue full, TPDU dropped");
        }
      }
      // Not kept means either sent whole or dropped; both leave the buffer with this call.
      if (!kept) ITC_Free(buf);
      return;
    }
    default:
      LOG_Trace("LINK: message ignored");
      return;
  }
}

void LINK_Close() { ITC_RunFlag(LINK) = false; }

void LINK_Task() {
  LINK_Init();
  ITC_RunTask(LINK, false, [](const ITC_RECORD& rec) { LINK_Dispatch(rec.msg); });
  // Frees partly sent and queued TPDUs that were left when the loop ended.
  LINK_Init();
}
