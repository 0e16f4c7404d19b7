/*
 * Runs a table of up to eight transport connections as state machines driven by timer expiries and
 * task messages. TRPT_Dispatch turns a record into a TInput, Run hands it to Handle and then
 * handles what was queued, and Handle sends TPDUs to the link task and notices or SPDUs to the
 * session task. A connection swings between TRPT_ACTIVE, with the poll timer running, and the
 * exchange states, with the response timer running. TRPT_IDLE after Run means the connection is
 * finished, and the caller must then Release it. The table has no lock, so calls must not overlap.
 */
#include "camlib/Transport.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <span>
#include <vector>

#include "camlib/Asn1Length.h"
#include "camlib/Itc.h"
#include "camlib/Log.h"
#include "camlib/Physical.h"
#include "camlib/Timer.h"
#include "platform/rtl/ByteReader.h"

static_assert(TRPT_RESPONSE_TIMER_BASE >= TIMER_TRPT_FIRST && TRPT_POLL_TIMER_BASE + TRPT_MAX_TC <= TIMER_TRPT_LAST);

namespace {

constexpr size_t kWholeSpdu = 1024;  // sent in one t_data_last up to this
constexpr size_t kPiece = 1023;      // t_data_more pieces
// SPDU lengths travel in uint16_t fields, so a reassembled SPDU can't be longer.
constexpr size_t kMaxSpdu = 65535;

enum TInputKind { IN_TP_CONNECT, IN_TP_DISCONNECT, IN_SPDU, IN_SS_DELETE, IN_RESPONSE_TIMEOUT, IN_POLL_TIMEOUT, IN_TPDU };

struct TInput {
  TInputKind kind = IN_TPDU;
  uint8_t tag = 0;                  // IN_TPDU
  bool da = false;                  // T_SB
  std::span<const uint8_t> data;    // data TPDUs
  uint8_t* buf = nullptr;           // IN_SPDU: handed over when kept
  uint16_t length = 0;
};

TInput Input(TInputKind kind, uint8_t* buf = nullptr, uint16_t length = 0) {
  TInput in;
  in.kind = kind;
  in.buf = buf;
  in.length = length;
  return in;
}

struct TQueued {
  TInputKind kind;
  uint8_t* buf;
  uint16_t length;
};

struct TRPT_TC {
  uint16_t slot = 0;
  uint8_t state = TRPT_FREE;
  uint8_t tcid = 0;
  uint16_t responseTimer = 0;
  uint16_t pollTimer = 0;
  uint8_t* sending = nullptr;
  // cursor is the offset of the next piece in sending, left the bytes from there on. sending stays
  // set until the last piece has gone, which tells the T_SB branch to go on sending.
  size_t cursor = 0, left = 0;
  std::vector<uint8_t> received;
  bool dropping = false;  // the SPDU being received passed 65535 bytes: its later pieces go too
  bool marker = false;
  // SPDUs and delete requests that came during an exchange, oldest first; the connection owns
  // their buffers.
  std::deque<TQueued> queue;
};

// A fixed array, so a TRPT_TC reference stays good while NewConnection takes another entry.
TRPT_TC g_tc[TRPT_MAX_TC];
// Entries not in TRPT_FREE; Take and Release keep it in step.
int g_count = 0;
std::atomic<bool> g_slotConnected{false};

// The physical layer reads the module only while the slot is connected.
void SetSlotConnected(uint16_t slot, bool on) {
  g_slotConnected = on;
  PHYS_SetSlotConnected(slot, on);
}

TRPT_TC* Find(uint8_t tcid) {
  for (TRPT_TC& tc : g_tc)
    if (tc.state != TRPT_FREE && tc.tcid == tcid) return &tc;
  return nullptr;
}

// Picks the lowest tcid no live connection uses, then the first free entry, so an entry's index
// says nothing of its tcid: with 1 and 3 in use the new one is 2. The entry comes back in
// TRPT_IDLE and needs IN_TP_CONNECT to get going. Null when all are taken.
TRPT_TC* Take(uint16_t slot) {
  if (g_count >= TRPT_MAX_TC) return nullptr;
  for (uint8_t tcid = 1; tcid <= TRPT_MAX_TC; ++tcid) {
    if (Find(tcid)) continue;
    for (TRPT_TC& tc : g_tc) {
      if (tc.state != TRPT_FREE) continue;
      tc = TRPT_TC{};
      tc.slot = slot;
      tc.state = TRPT_IDLE;
      tc.tcid = tcid;
      ++g_count;
      return &tc;
    }
  }
  return nullptr;
}

void StopResponse(TRPT_TC& tc) {
  TIMER_Stop(tc.responseTimer);
  tc.responseTimer = 0;
}
void StopPoll(TRPT_TC& tc) {
  TIMER_Stop(tc.pollTimer);
  tc.pollTimer = 0;
}
// Stopping first makes this a restart. Ids are fixed per connection: tcid 3 has 83 for responses
// and 99 for polls.
void StartResponse(TRPT_TC& tc) {
  StopResponse(tc);
  tc.responseTimer = TIMER_Start(uint16_t(TRPT_RESPONSE_TIMER_BASE + tc.tcid), TRPT_RESPONSE_MS);
}
void StartPoll(TRPT_TC& tc) {
  StopPoll(tc);
  tc.pollTimer = TIMER_Start(uint16_t(TRPT_POLL_TIMER_BASE + tc.tcid), TRPT_POLL_MS);
}

// Gives back the timers, the half-sent SPDU and the queued buffers before the assignment wipes the
// pointers to them. Call it once per taken entry, as each call lowers g_count.
void Release(TRPT_TC& tc) {
  StopResponse(tc);
  StopPoll(tc);
  ITC_Free(tc.sending);
  for (TQueued& q : tc.queue) ITC_Free(q.buf);
  tc = TRPT_TC{};
  --g_count;
}

// One TPDU to the link task: tag, ASN.1 length of (tcid + body), tcid, body.
void SendTpdu(const TRPT_TC& tc, uint8_t tag, const uint8_t* body, size_t n) {
  // Room for the tag, a lead length byte with up to sizeof(size_t) length bytes, and the tcid.
  uint8_t head[2 + sizeof(size_t) + 1];
  head[0] = tag;
  // The length counts the tcid, so create_t_c for tcid 1, with no body, is 82 01 01.
  const size_t at = 1 + asn1::WriteLength(head + 1, n + 1, asn1::TLengthForm::Shortest);
  head[at] = tc.tcid;
  ITC_MESSAGE m;
  m.set_header(ITC_Trans(TRANSPORT, LINK), TPDU, 12);
  ITC_PutU16(m, ITC_OFF_BODY, tc.slot);
  m.b[ITC_OFF_TCID] = tc.tcid;
  ITC_SendCopy(m, ITC_PDU_BUFFER, {std::span<const uint8_t>(head, at + 1), std::span(body, n)});
}

void SendSimple(const TRPT_TC& tc, uint8_t tag) { SendTpdu(tc, tag, nullptr, 0); }

void ToSession(uint8_t kind, uint8_t tcid, uint8_t* buf = nullptr, uint16_t length = 0) {
  ITC_MESSAGE m;
  m.set_header(ITC_Trans(TRANSPORT, SESSION), kind, kind == SPDU ? 12 : 1);
  m.b[ITC_OFF_BODY] = tcid;
  if (kind == SPDU)
    ITC_SendOwned(m, ITC_PDU_BUFFER, buf, length);
  else
    ITC_MsgSend(m.trans(), &m);
}

// Sends the next piece of the SPDU being sent; the state follows.
void SendPiece(TRPT_TC& tc) {
  // Decided on what is left: 1025 bytes go as 1023 and 2, 2047 bytes as 1023 and 1024.
  if (tc.left > kWholeSpdu) {
    SendTpdu(tc, T_DATA_MORE, tc.sending + tc.cursor, kPiece);
    tc.cursor += kPiece;
    tc.left -= kPiece;
    tc.state = TRPT_SENDING_MORE;
  } else {
    SendTpdu(tc, T_DATA_LAST, tc.sending + tc.cursor, tc.left);
    ITC_Free(tc.sending);
    tc.sending = nullptr;
    tc.cursor = tc.left = 0;
    tc.state = TRPT_POLLING;
  }
  StartResponse(tc);
}

// The session task is told later, when the module's reply, a disconnect or a time-out ends
// TRPT_DELETING.
void DeleteConnection(TRPT_TC& tc) {
  SendSimple(tc, T_DELETE_T_C);
  StartResponse(tc);
  tc.state = TRPT_DELETING;
}

void Handle(TRPT_TC& tc, TInput in);

// The module's request for a new connection, answered on tc.
void NewConnection(TRPT_TC& tc) {
  StopResponse(tc);
  tc.marker = true;
  TRPT_TC* fresh = Take(tc.slot);
  if (!fresh) {
    const uint8_t code = 1;
    SendTpdu(tc, T_T_C_ERROR, &code, 1);
  } else {
    const uint8_t id = fresh->tcid;
    SendTpdu(tc, T_NEW_T_C, &id, 1);
    // The new connection sends its own create_t_c at once and runs its own response timer; only
    // the slot is shared with tc.
    Handle(*fresh, Input(IN_TP_CONNECT));
  }
  StartResponse(tc);
}

// T_SB without DA and nothing left to send. The T_SB that came with the
// module's request only clears the marker: the answer to new_t_c is still
// due, so its time-out keeps running.
void ExchangeDone(TRPT_TC& tc) {
  if (tc.marker) {
    tc.marker = false;
    return;
  }
  StopResponse(tc);
  StartPoll(tc);
  tc.state = TRPT_ACTIVE;
}

// For a live connection an IN_SPDU buffer ends up freed, in tc.sending or in the queue, whatever
// the state. in.data points into the link task's buffer and is good only during the call, so
// received bytes are copied.
void Handle(TRPT_TC& tc, TInput in) {
  const bool tpdu = in.kind == IN_TPDU;
  // Only states 4 to 7 keep an SPDU.
  if (in.kind == IN_SPDU && (tc.state == TRPT_IDLE || tc.state == TRPT_CREATING || tc.state == TRPT_DELETING)) {
    LOG_Trace("TRPT: SPDU dropped, no connection to send it on");
    ITC_Free(in.buf);
    return;
  }
  switch (tc.state) {
    case TRPT_IDLE:
      if (in.kind == IN_TP_CONNECT) {
        SendSimple(tc, T_CREATE_T_C);
        StartResponse(tc);
        tc.state = TRPT_CREATING;
      }
      return;
    case TRPT_CREATING:
      if (tpdu && in.tag == T_C_T_C_REPLY) {
        StopResponse(tc);
        // The reply alone doesn't leave TRPT_CREATING: the T_SB after it does, hence the restarted
        // timer.
        ToSession(SS_TC_CREATED, tc.tcid);
        StartResponse(tc);
      } else if (tpdu && in.tag == T_SB) {
        StopResponse(tc);
        if (in.da) {
          SendSimple(tc, T_RCV);
          tc.state = TRPT_RECEIVING;
        } else {
          SendSimple(tc, T_DATA_LAST);  // the poll
          tc.state = TRPT_POLLING;
        }
        StartResponse(tc);
      } else if (tpdu && in.tag == T_DELETE_T_C) {
        StopResponse(tc);
        SendSimple(tc, T_D_T_C_REPLY);
        tc.state = TRPT_IDLE;
      } else if (in.kind == IN_TP_DISCONNECT || in.kind == IN_RESPONSE_TIMEOUT) {
        StopResponse(tc);
        tc.state = TRPT_IDLE;
      } else {
        LOG_Trace("TRPT: protocol error while creating");
      }
      return;
    case TRPT_ACTIVE:
      if (in.kind == IN_SPDU) {
        StopPoll(tc);
        tc.sending = in.buf;
        tc.cursor = 0;
        tc.left = in.length;
        SendPiece(tc);
      } else if (in.kind == IN_SS_DELETE) {
        StopPoll(tc);
        DeleteConnection(tc);
      } else if (in.kind == IN_POLL_TIMEOUT) {
        SendSimple(tc, T_DATA_LAST);
        StartResponse(tc);
        tc.state = TRPT_POLLING;
      } else if (in.kind == IN_TP_DISCONNECT) {
        StopPoll(tc);
        ToSession(SS_TC_DELETED, tc.tcid);
        tc.state = TRPT_IDLE;
      }
      return;
    case TRPT_POLLING:
    case TRPT_SENDING_MORE:
    case TRPT_RECEIVING:
      if (in.kind == IN_SPDU || in.kind == IN_SS_DELETE) {
        // Waits for Run to take it once the exchange is over. With ten entries waiting a new one
        // is dropped, and its buffer has to be freed here.
        if (tc.queue.size() < TRPT_QUEUE_SIZE)
          tc.queue.push_back({in.kind, in.buf, in.length});
        else if (in.buf)
          ITC_Free(in.buf);
        return;
      }
      if (in.kind == IN_TP_DISCONNECT) {
        StopResponse(tc);
        ToSession(SS_TC_DELETED, tc.tcid);
        tc.state = TRPT_IDLE;
        return;
      }
      if (in.kind == IN_RESPONSE_TIMEOUT) {
        // A silent module gets delete_t_c and another 3000 ms; the next time-out then ends the
        // connection.
        DeleteConnection(tc);
        return;
      }
      if (in.kind == IN_POLL_TIMEOUT) return;
      if (!tpdu) return;
      if (in.tag == T_DELETE_T_C) {
        tc.marker = true;
        SendSimple(tc, T_D_T_C_REPLY);
        ToSession(SS_TC_DELETED, tc.tcid);
        StopResponse(tc);
        // Makes Decode release the connection without reading a T_SB behind this TPDU.
        tc.state = TRPT_IDLE;
        return;
      }
      if (in.tag == T_SB) {
        // The module's data goes first, even between two pieces of an outgoing SPDU. sending and
        // cursor stay untouched, so a later T_SB without DA resumes where it stopped.
        if (in.da) {
          StopResponse(tc);
          SendSimple(tc, T_RCV);
          StartResponse(tc);
          tc.state = TRPT_RECEIVING;
        } else if (tc.sending) {  // also after receiving in the middle of a long SPDU
          StopResponse(tc);
          SendPiece(tc);
        } else {
          ExchangeDone(tc);
        }
        return;
      }
      // In the other two states of this case a request counts as a protocol error.
      if (tc.state == TRPT_POLLING && in.tag == T_REQUEST_T_C) {
        NewConnection(tc);
        return;
      }
      if (tc.state == TRPT_RECEIVING && (in.tag == T_DATA_MORE || in.tag == T_DATA_LAST)) {
        StopResponse(tc);
        // Checked before appending: 65000 bytes held and 600 more make 65600, so the held bytes go
        // and the flag skips the pieces up to data_last.
        if (!tc.dropping && tc.received.size() + in.data.size() > kMaxSpdu) {
          LOG_Trace("TRPT: SPDU past 65535 bytes dropped");
          tc.received.clear();
          tc.dropping = true;
        } else if (!tc.dropping) {
          tc.received.insert(tc.received.end(), in.data.begin(), in.data.end());
        }
        if (in.tag == T_DATA_LAST) {
          const uint16_t length = uint16_t(tc.received.size());
          // A dropped SPDU and a failed allocation end alike: the session task gets nothing and
          // reassembly starts afresh.
          auto* spdu = tc.dropping ? nullptr : static_cast<uint8_t*>(ITC_Malloc(length));
          if (spdu) {
            if (length) std::memcpy(spdu, tc.received.data(), length);
            ToSession(SPDU, tc.tcid, spdu, length);
          }
          tc.received.clear();
          tc.dropping = false;
        }
        StartResponse(tc);
        return;
      }
      LOG_Trace("TRPT: protocol error");
      DeleteConnection(tc);
      return;
    case TRPT_DELETING:
      if ((tpdu && in.tag == T_D_T_C_REPLY) || in.kind == IN_TP_DISCONNECT || in.kind == IN_RESPONSE_TIMEOUT) {
        StopResponse(tc);
        ToSession(SS_TC_DELETED, tc.tcid);
        tc.state = TRPT_IDLE;
      }
      return;
    default:
      return;
  }
}

// Handles an input, then whatever waited while the connection was busy.
void Run(TRPT_TC& tc, const TInput& in) {
  Handle(tc, in);
  // A queued SPDU or delete request takes the state out of TRPT_ACTIVE, so one entry goes per
  // exchange. Entries still waiting when the connection ends are freed by Release.
  while (tc.state == TRPT_ACTIVE && !tc.queue.empty()) {
    TQueued q = tc.queue.front();
    tc.queue.pop_front();
    Handle(tc, Input(q.kind, q.buf, q.length));
  }
}

// The range covers 0x83 to 0x86. T_RCV, create_t_c, new_t_c and the error TPDU are sent by the
// host only, so they are refused.
bool ModuleTag(uint8_t tag) {
  return tag == T_SB || (tag >= T_C_T_C_REPLY && tag <= T_REQUEST_T_C) || tag == T_DATA_LAST || tag == T_DATA_MORE;
}

// A buffer from the link task: a module TPDU, possibly followed by its T_SB.
void Decode(uint8_t tcid, const uint8_t* buf, uint16_t n) {
  rtl::ByteReader r(buf, n);
  for (int count = 0; count < 2 && !r.atEnd(); ++count) {
    // For example, 80 02 01 80 is a T_SB of length 2 for tcid 1, whose body byte has the top bit
    // set: DA.
    const uint8_t tag = r.u8();
    // TPDU lengths take at most two length bytes.
    const std::optional<size_t> declared = asn1::ReadLength(r, 2);
    if (!declared) return;
    const size_t length = *declared;
    // The declared length must be there and hold at least the tcid.
    if (!r.ok() || length < 1 || length > r.remaining()) return;
    if (r.u8() != tcid || !ModuleTag(tag)) return;
    auto body = r.bytes(length - 1);
    TRPT_TC* tc = Find(tcid);
    if (!tc) return;
    TInput in;
    in.tag = tag;
    in.da = tag == T_SB && !body.empty() && (body[0] & 0x80);
    in.data = body;
    Run(*tc, in);
    if (tc->state == TRPT_IDLE) {
      Release(*tc);
      return;
    }
  }
  if (!r.atEnd()) LOG_Trace("TRPT: bytes after the second TPDU");
}

}  // namespace

bool TRPT_SlotConnected(uint16_t) { return g_slotConnected; }

uint8_t TRPT_State(uint8_t tcid) {
  const TRPT_TC* tc = Find(tcid);
  return tc ? tc->state : uint8_t(TRPT_FREE);
}

void TRPT_Init() {
  for (TRPT_TC& tc : g_tc)
    if (tc.state != TRPT_FREE) Release(tc);
  g_count = 0;
  SetSlotConnected(0, false);
}

void TRPT_Dispatch(const ITC_RECORD& rec) {
  const ITC_MESSAGE& m = rec.msg;
  if (rec.type == TIMER_EVT) {
    const uint16_t id = ITC_GetU16(m, ITC_OFF_TIMER_ID);
    // Timers fire every period until stopped, while the state machine wants one expiry per start.
    TIMER_Stop(id);
    for (TRPT_TC& tc : g_tc) {
      if (tc.state == TRPT_FREE) continue;
      // A stopped timer's field is 0, so an expiry that was still under way when its timer was
      // stopped matches nothing.
      if (id > TRPT_RESPONSE_TIMER_BASE && id <= TRPT_RESPONSE_TIMER_BASE + TRPT_MAX_TC && tc.responseTimer == id) {
        tc.responseTimer = 0;
        Run(tc, Input(IN_RESPONSE_TIMEOUT));
        if (tc.state == TRPT_IDLE) {
          SetSlotConnected(tc.slot, false);
          Release(tc);
        }
        return;
      }
      if (id > TRPT_POLL_TIMER_BASE && id <= TRPT_POLL_TIMER_BASE + TRPT_MAX_TC && tc.pollTimer == id) {
        tc.pollTimer = 0;
        Run(tc, Input(IN_POLL_TIMEOUT));
        return;
      }
    }
    return;
  }
  if (rec.type != MSG_EVT) return;
  switch (m.type()) {
    case TP_CONNECT: {
      const uint16_t slot = ITC_GetU16(m, ITC_OFF_BODY);
      TRPT_TC* tc = Take(slot);
      if (!tc) return;
      Run(*tc, Input(IN_TP_CONNECT));
      if (tc->state == TRPT_IDLE) Release(*tc);
      SetSlotConnected(slot, true);
      return;
    }
    case TP_DISCONNECT: {
      const uint16_t slot = ITC_GetU16(m, ITC_OFF_BODY);
      // A slot can carry several connections, and this input brings each to TRPT_IDLE whatever its
      // state.
      for (TRPT_TC& tc : g_tc) {
        if (tc.state == TRPT_FREE || tc.slot != slot) continue;
        Run(tc, Input(IN_TP_DISCONNECT));
        if (tc.state == TRPT_IDLE) Release(tc);
      }
      return;
    }
    case TPDU: {
      auto* buf = static_cast<uint8_t*>(ITC_GetPtr(m, ITC_OFF_BUF));
      if (buf) Decode(m.b[ITC_OFF_TCID], buf, ITC_GetU16(m, ITC_OFF_BUF_LEN));
      // Decode has copied the bytes it keeps.
      ITC_Free(buf);
      return;
    }
    case SPDU:
    case SS_DELETE_TC: {
      const bool spdu = m.type() == SPDU;
      auto* buf = spdu ? static_cast<uint8_t*>(ITC_GetPtr(m, ITC_OFF_BUF)) : nullptr;
      const uint16_t length = spdu ? ITC_GetU16(m, ITC_OFF_BUF_LEN) : 0;
      TRPT_TC* tc = Find(m.b[ITC_OFF_BODY]);
      // An SPDU for an unknown tcid still has a buffer to give back.
      if (!tc || (spdu && !buf)) {
        ITC_Free(buf);
        return;
      }
      // A kept SPDU belongs to the connection from here on.
      Run(*tc, Input(spdu ? IN_SPDU : IN_SS_DELETE, buf, length));
      if (tc->state == TRPT_IDLE) Release(*tc);
      return;
    }
    default:
      LOG_Trace("TRPT: message ignored");
      return;
  }
}

void TRPT_Close() { ITC_RunFlag(TRANSPORT) = false; }

void TRPT_Task() {
  // Reset at both ends: a run starts with an empty table and leaves no timers or buffers behind.
  TRPT_Init();
  ITC_RunTask(TRANSPORT, true, TRPT_Dispatch);
  TRPT_Init();
}
