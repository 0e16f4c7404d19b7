/*
 * Runs the session layer as one task: SESS_Dispatch turns timer expiries, transport messages and
 * proxy messages into a TSessionInput, finds the session concerned and passes both to RunSession.
 * HandleSession covers the opening, then leaves the input to HandleRouted or HandleHost, depending
 * on whether routedTcid is set. The handlers send SPDUs or proxy messages and choose the next
 * state; a session left in SESS_IDLE is released by RunSession. The slot index fixes both session
 * numbers: index 2 is session 3, and 35 on the providing side. The tables have no lock and rely on
 * one thread handling the records.
 */
#include "camlib/Session.h"

#include <cstring>
#include <initializer_list>
#include <span>

#include "camlib/AppApdu.h"
#include "camlib/Itc.h"
#include "camlib/Log.h"
#include "camlib/ResourceEvent.h"
#include "camlib/Timer.h"
#include "platform/rtl/ByteReader.h"

// TIMER_Owner picks the receiving task from the id alone, so ids 112 to 127 must match the range
// kept for this task, or expiries would go elsewhere.
static_assert(SESS_TIMER_BASE == TIMER_SESS_FIRST && SESS_TIMER_BASE + SESS_TIMER_MAX - 1 == TIMER_SESS_LAST);

namespace {

constexpr uint16_t kRoutedBase = 33;  // the provider's side of session i is i + 33

// A default-built slot has the state SESS_FREE, so assigning SESS_SESSION{} is what frees one.
struct SESS_SESSION : TSessionInfo {
  uint16_t ssnb = 0;
  bool closeFromProvider = false;  // which side of a routed session asked to close
};

SESS_SESSION g_sessions[SESS_MAX];
int g_inUse = 0;
uint16_t g_sessionTimers[SESS_TIMER_MAX];  // the running session timers' ids, 0: free

// The IN_APP_ kinds come from the proxy; the request, response and data kinds are decoded from a
// module's SPDU.
enum TSessionInputKind {
  IN_OPEN_REQUEST, IN_CREATE_RESPONSE, IN_CLOSE_REQUEST, IN_CLOSE_RESPONSE, IN_DATA,
  IN_APP_OPEN_RESPONSE, IN_APP_APDU, IN_APP_CLOSE, IN_TC_DELETED, IN_TIMEOUT,
};

struct TSessionInput {
  explicit TSessionInput(TSessionInputKind k) : kind(k) {}
  TSessionInputKind kind;
  bool fromProvider = false;  // an SPDU that named the routed ssnb
  uint8_t tcid = 0;           // IN_TC_DELETED: the connection gone
  uint8_t status = 0;
  uint8_t provider = 0;       // IN_APP_OPEN_RESPONSE: 0 host, else the providing module's tcid
  uint32_t resourceId = 0;
  // Points into the received buffer, so it is valid only until SESS_Dispatch frees that buffer
  // after the handlers return.
  std::span<const uint8_t> apdu;
};

// --- out --------------------------------------------------------------------

void SendSpdu(uint8_t tcid, std::initializer_list<uint8_t> head, std::span<const uint8_t> apdu = {}) {
  ITC_MESSAGE m;
  m.set_header(ITC_Trans(SESSION, TRANSPORT), SPDU, 12);
  m.b[ITC_OFF_BODY] = tcid;
  // A failed send is only traced and the caller still changes state; a lost create or close
  // request then ends by timeout if the session got a timer.
  switch (ITC_SendCopy(m, ITC_PDU_BUFFER, {std::span(head.begin(), head.size()), apdu})) {
    case TItcSend::Sent: break;
    case TItcSend::TooLong: LOG_Trace("SESS: SPDU too long, dropped"); break;
    case TItcSend::NoBuffer: LOG_Trace("SESS: no buffer for an SPDU"); break;
    case TItcSend::NotDelivered: LOG_Trace("SESS: SPDU not delivered"); break;
  }
}

uint8_t Hi(uint32_t v, int shift) { return uint8_t(v >> shift); }

void OpenResponse(uint8_t tcid, uint8_t status, uint32_t rid, uint16_t ssnb) {
  // Length 7 counts the status, four id bytes and two ssnb bytes. The high ssnb byte can be a
  // constant 0 because session numbers end at 64.
  SendSpdu(tcid, {ST_OPEN_SESSION_RESPONSE, 7, status, Hi(rid, 24), Hi(rid, 16), Hi(rid, 8), Hi(rid, 0), 0,
                  uint8_t(ssnb)});
}
void CreateSession(uint8_t tcid, uint32_t rid, uint16_t ssnb) {
  SendSpdu(tcid, {ST_CREATE_SESSION, 6, Hi(rid, 24), Hi(rid, 16), Hi(rid, 8), Hi(rid, 0), 0, uint8_t(ssnb)});
}
void CloseRequest(uint8_t tcid, uint16_t ssnb) { SendSpdu(tcid, {ST_CLOSE_SESSION_REQUEST, 2, 0, uint8_t(ssnb)}); }
void CloseResponse(uint8_t tcid, uint8_t status, uint16_t ssnb) {
  SendSpdu(tcid, {ST_CLOSE_SESSION_RESPONSE, 3, status, 0, uint8_t(ssnb)});
}
void SessionNumber(uint8_t tcid, uint16_t ssnb, std::span<const uint8_t> apdu) {
  // The length byte covers the ssnb alone and the APDU follows uncounted: for session 3 the SPDU
  // is 90 02 00 03 and then the APDU. OnSpdu reads it the same way.
  SendSpdu(tcid, {ST_SESSION_NUMBER, 2, 0, uint8_t(ssnb)}, apdu);
}

void ToProxy(ITC_MESSAGE& m, uint8_t kind, uint16_t len) {
  m.set_header(ITC_Trans(SESSION, RM), kind, len);
  if (ITC_MsgSend(m.trans(), &m) != 1) LOG_Trace("SESS: message to the proxy not delivered");
}
void ProxyTc(uint8_t kind, uint8_t tcid) {
  ITC_MESSAGE m;
  m.b[ITC_OFF_BODY] = tcid;
  ToProxy(m, kind, 1);
}
void ProxyOpenRequest(const SESS_SESSION& s) {
  ITC_MESSAGE m;
  m.b[ITC_OFF_REQ_TCID] = s.tcid;
  ITC_PutU16(m, ITC_OFF_REQ_SSNB, s.ssnb);
  ITC_PutU32be(m, ITC_OFF_RESOURCE_ID, s.resourceId);
  ToProxy(m, RM_OPEN_SS_REQ, 8);
}
void ProxyOpened(const SESS_SESSION& s) {
  ITC_MESSAGE m;
  ITC_PutU16(m, ITC_OFF_SSNB, s.ssnb);
  m.b[ITC_OFF_TCID] = s.tcid;
  ToProxy(m, RM_SS_OPENED, 4);
}
void ProxyClosed(const SESS_SESSION& s) {
  ITC_MESSAGE m;
  ITC_PutU16(m, ITC_OFF_SSNB, s.ssnb);
  ToProxy(m, RM_SS_CLOSED, 4);
}
// --- timers -----------------------------------------------------------------

void StopTimer(SESS_SESSION& s) {
  // Handlers may call this after SESS_Dispatch has already stopped the timer; the second call
  // finds 0 and returns.
  if (!s.timer) return;
  TIMER_Stop(s.timer);
  for (uint16_t& t : g_sessionTimers)
    if (t == s.timer) t = 0;
  s.timer = 0;
}

// With all 16 session timers running the session goes without one.
void StartTimer(SESS_SESSION& s) {
  // Drops an earlier timer first, since overwriting s.timer would leave its g_sessionTimers entry
  // taken with no session to release it.
  StopTimer(s);
  for (int i = 0; i < SESS_TIMER_MAX; ++i) {
    if (g_sessionTimers[i]) continue;
    // Entry 0 asks for id 112 and entry 15 for 127. If no timer can be started the entry stays
    // free, and the session waits for a reply or a lost connection instead.
    const uint16_t id = TIMER_Start(uint16_t(SESS_TIMER_BASE + i), SESS_TIMEOUT_MS);
    if (id) {
      g_sessionTimers[i] = id;
      s.timer = id;
    }
    return;
  }
  LOG_Trace("SESS: no session timer free");
}

// --- the state machine ------------------------------------------------------

int Index(const SESS_SESSION& s) { return int(&s - g_sessions); }

// Returns false, with the session unchanged, for an input the current state does not accept.
bool HandleHost(SESS_SESSION& s, const TSessionInput& in) {
  switch (s.state) {
    case SESS_ACTIVE:
      switch (in.kind) {
        case IN_APP_APDU: SessionNumber(s.tcid, s.ssnb, in.apdu); return true;
        case IN_DATA: APP_SendApdu(ITC_Trans(SESSION, RM), s.ssnb, in.apdu); return true;
        case IN_APP_CLOSE:
          // The slot stays taken until the module answers, the timer expires or the connection
          // goes, so its number is not given to a new session while the close is pending.
          CloseRequest(s.tcid, s.ssnb);
          StartTimer(s);
          s.state = SESS_CLOSING;
          return true;
        case IN_CLOSE_REQUEST:
          // A close the module asks for needs no waiting: it is answered at once, the proxy is
          // told and the slot is released.
          CloseResponse(s.tcid, SS_STATUS_OK, s.ssnb);
          ProxyClosed(s);
          s.state = SESS_IDLE;
          return true;
        // The proxy gets no RM_SS_CLOSED here; SESS_Dispatch sends it RM_TC_DELETED for the
        // connection once the sessions have been handled.
        case IN_TC_DELETED: s.state = SESS_IDLE; return true;
        default: return false;
      }
    case SESS_CLOSING:
      if (in.kind == IN_CLOSE_RESPONSE || in.kind == IN_TIMEOUT || in.kind == IN_TC_DELETED) {
        StopTimer(s);
        ProxyClosed(s);
        s.state = SESS_IDLE;
        return true;
      }
      return false;
    default:
      return false;
  }
}

// Sides of a routed session: the asking module (tcid, ssnb) and the providing
// one (routed tcid, routed ssnb); either may be the same connection.
bool HandleRouted(SESS_SESSION& s, const TSessionInput& in) {
  switch (s.state) {
    case SESS_CREATING:
      // The answer must come from the providing side and repeat the resource id sent in
      // create_session; another id is a protocol error and the timer runs on.
      if (in.kind == IN_CREATE_RESPONSE && in.fromProvider && in.resourceId == s.resourceId) {
        StopTimer(s);
        // The asking module has had no answer to its open request until now, so the provider's
        // status is passed on as it came, refusals included.
        OpenResponse(s.tcid, in.status, s.resourceId, s.ssnb);
        s.state = in.status == SS_STATUS_OK ? SESS_ACTIVE : SESS_IDLE;
        return true;
      }
      if (in.kind == IN_TIMEOUT || (in.kind == IN_TC_DELETED && in.tcid == s.routedTcid)) {
        StopTimer(s);
        // After a timeout or the loss of the provider, the asking module is refused. It is left
        // out only when the lost connection was its own as well.
        if (in.kind == IN_TIMEOUT || s.tcid != s.routedTcid)
          OpenResponse(s.tcid, SS_STATUS_UNAVAILABLE, s.resourceId, s.ssnb);
        s.state = SESS_IDLE;
        return true;
      }
      // Only the asking module is gone. The provider may still accept the create, so the slot is
      // kept to close that session when the answer comes.
      if (in.kind == IN_TC_DELETED) {
        s.state = SESS_CREATING_ORPHAN;  // the timer runs on
        return true;
      }
      return false;
    case SESS_ACTIVE:
      if (in.kind == IN_DATA) {
        if (in.fromProvider) SessionNumber(s.tcid, s.ssnb, in.apdu);
        else SessionNumber(s.routedTcid, s.routedSsnb, in.apdu);
        return true;
      }
      if (in.kind == IN_CLOSE_REQUEST) {
        // Remembered because the close_session_response has to go back to this side, under the
        // number this side knows.
        s.closeFromProvider = in.fromProvider;
        if (in.fromProvider) CloseRequest(s.tcid, s.ssnb);
        else CloseRequest(s.routedTcid, s.routedSsnb);
        StartTimer(s);
        s.state = SESS_CLOSING;
        return true;
      }
      if (in.kind == IN_TC_DELETED) {
        // One connection held both ends, so nobody is left to send a close to.
        if (s.tcid == s.routedTcid) {
          s.state = SESS_IDLE;
          return true;
        }
        // The surviving side is asked to close, and SESS_CLOSING_ROUTED waits for its answer
        // without passing it on.
        if (in.tcid == s.routedTcid) CloseRequest(s.tcid, s.ssnb);
        else CloseRequest(s.routedTcid, s.routedSsnb);
        StartTimer(s);
        s.state = SESS_CLOSING_ROUTED;
        return true;
      }
      return false;
    case SESS_CLOSING: {
      // The side that asked to close gets the close_session_response.
      const uint8_t askTcid = s.closeFromProvider ? s.routedTcid : s.tcid;
      const uint16_t askSsnb = s.closeFromProvider ? s.routedSsnb : s.ssnb;
      // If module 1 closes session 3 routed to module 2, the request went out as number 35; the
      // response to 35 comes from the provider, and its status returns to module 1 as session 3. A
      // response from the asking side itself is refused below.
      if (in.kind == IN_CLOSE_RESPONSE && in.fromProvider != s.closeFromProvider) {
        CloseResponse(askTcid, in.status, askSsnb);
      } else if (in.kind == IN_TIMEOUT || (in.kind == IN_TC_DELETED && in.tcid != askTcid)) {
        CloseResponse(askTcid, SS_STATUS_OK, askSsnb);
      } else if (in.kind != IN_TC_DELETED) {
        return false;
      }
      // Also reached, with nothing sent, when the connection that asked for the close is the one
      // lost.
      StopTimer(s);
      s.state = SESS_IDLE;
      return true;
    }
    case SESS_CREATING_ORPHAN:
      if (in.kind == IN_CREATE_RESPONSE && in.fromProvider) {
        StopTimer(s);
        // The provider opened a session nobody wants any more, so it is closed again under a new
        // timer.
        if (in.status == SS_STATUS_OK) {
          CloseRequest(s.routedTcid, s.routedSsnb);
          StartTimer(s);
          s.state = SESS_CLOSING_ROUTED;
        } else {
          s.state = SESS_IDLE;  // a refusal leaves nothing to close
        }
        return true;
      }
      if (in.kind == IN_TIMEOUT || in.kind == IN_TC_DELETED) {
        StopTimer(s);
        s.state = SESS_IDLE;
        return true;
      }
      return false;
    case SESS_CLOSING_ROUTED:
      if (in.kind == IN_CLOSE_RESPONSE || in.kind == IN_TIMEOUT || in.kind == IN_TC_DELETED) {
        StopTimer(s);
        s.state = SESS_IDLE;
        return true;
      }
      return false;
    default:
      return false;
  }
}

bool HandleSession(SESS_SESSION& s, const TSessionInput& in) {
  if (s.state == SESS_IDLE && in.kind == IN_OPEN_REQUEST) {
    s.resourceId = in.resourceId;
    ProxyOpenRequest(s);
    s.state = SESS_OPENING;
    return true;
  }
  if (s.state == SESS_OPENING) {
    // The module is gone before the proxy answered. A late answer finds the slot free, unless the
    // number has been taken again.
    if (in.kind == IN_TC_DELETED) {
      s.state = SESS_IDLE;
      return true;
    }
    if (in.kind != IN_APP_OPEN_RESPONSE) return false;
    // Provider 0 means a host resource, answered here directly. A refusal takes this path whatever
    // the provider, as there is nothing to route.
    if (in.provider == 0 || in.status != SS_STATUS_OK) {
      OpenResponse(s.tcid, in.status, in.resourceId, s.ssnb);
      if (in.status == SS_STATUS_OK) {
        // The module hears of the open session before the resource does, since the resource may
        // start sending APDUs as soon as it is told.
        ProxyOpened(s);
        s.state = SESS_ACTIVE;
      } else {
        s.state = SESS_IDLE;
      }
    } else {
      // The id from the proxy replaces the one the module asked for, and both create_session and
      // the later open response carry it.
      s.resourceId = in.resourceId;
      s.routedTcid = in.provider;
      s.routedSsnb = uint16_t(Index(s) + kRoutedBase);
      CreateSession(s.routedTcid, s.resourceId, s.routedSsnb);
      StartTimer(s);
      s.state = SESS_CREATING;
    }
    return true;
  }
  // routedTcid is set only on the way to SESS_CREATING, so a session served by the host still has
  // 0 here.
  return s.routedTcid ? HandleRouted(s, in) : HandleHost(s, in);
}

void ReleaseSession(SESS_SESSION& s) {
  StopTimer(s);
  s = SESS_SESSION{};
  --g_inUse;
}

// Handles an input; a session left idle is freed.
void RunSession(SESS_SESSION& s, const TSessionInput& in) {
  // A refused input has changed nothing, so the trace is all that is needed.
  if (!HandleSession(s, in)) LOG_Trace("SESS: protocol error");
  // Handlers only mark the session idle; releasing it here, in one place, stops its timer and
  // lowers g_inUse once.
  if (s.state == SESS_IDLE) ReleaseSession(s);
}

SESS_SESSION* TakeSession(uint8_t tcid) {
  if (g_inUse >= SESS_MAX) return nullptr;
  for (int i = 0; i < SESS_MAX; ++i) {
    SESS_SESSION& s = g_sessions[i];
    if (s.state != SESS_FREE) continue;
    s = SESS_SESSION{};
    // Idle instead of free marks the slot as taken. The caller must run the open request at once,
    // which moves the session to SESS_OPENING.
    s.state = SESS_IDLE;
    s.tcid = tcid;
    s.ssnb = uint16_t(i + 1);
    ++g_inUse;
    return &s;
  }
  return nullptr;
}

// The session an SPDU from tcid names: by its own ssnb when it came from the
// asking module, by the routed ssnb when from the providing one. A number
// that belongs to another connection names nothing.
SESS_SESSION* Lookup(uint16_t ssnb, uint8_t tcid, bool& fromProvider) {
  if (ssnb >= 1 && ssnb <= SESS_MAX) {
    SESS_SESSION& s = g_sessions[ssnb - 1];
    fromProvider = false;
    return s.state != SESS_FREE && s.tcid == tcid ? &s : nullptr;
  }
  if (ssnb >= kRoutedBase && ssnb < kRoutedBase + SESS_MAX) {
    SESS_SESSION& s = g_sessions[ssnb - kRoutedBase];
    fromProvider = true;
    // A session that is not routed has routedTcid 0, so a number such as 35 finds nothing until
    // session 3 has a provider.
    return s.state != SESS_FREE && s.routedTcid != 0 && s.routedSsnb == ssnb && s.routedTcid == tcid ? &s : nullptr;
  }
  return nullptr;
}

void OnSpdu(uint8_t tcid, const uint8_t* buf, size_t n) {
  rtl::ByteReader r(buf, n);
  const uint8_t tag = r.u8();
  const uint8_t length = r.u8();
  // The length byte, and the total for the fixed-size SPDUs, must agree; a
  // session_number needs at least its ssnb.
  auto fixed = [&](uint8_t want) { return r.ok() && length == want && n == size_t(want) + 2; };
  TSessionInput in{IN_DATA};
  uint16_t ssnb = 0;
  bool decoded = false;
  switch (tag) {
    case ST_SESSION_NUMBER:
      // n may exceed 4 by the length of the APDU; exactly 4 bytes give an empty one.
      if (!r.ok() || length != 2 || n < 4) break;
      ssnb = r.u16be();
      in.apdu = std::span<const uint8_t>(buf + 4, n - 4);
      decoded = true;
      break;
    case ST_OPEN_SESSION_REQUEST:
      if (!fixed(4)) break;
      in.kind = IN_OPEN_REQUEST;
      in.resourceId = r.u32be();
      // An open request names no session yet, so it takes a new slot and skips Lookup. With all 32
      // taken it is refused with number 0.
      if (SESS_SESSION* s = TakeSession(tcid)) RunSession(*s, in);
      else OpenResponse(tcid, SS_STATUS_UNAVAILABLE, in.resourceId, 0);
      return;
    case ST_CREATE_SESSION_RESPONSE:
      if (!fixed(7)) break;
      in.kind = IN_CREATE_RESPONSE;
      in.status = r.u8();
      in.resourceId = r.u32be();
      ssnb = r.u16be();
      decoded = true;
      break;
    case ST_CLOSE_SESSION_REQUEST:
      if (!fixed(2)) break;
      in.kind = IN_CLOSE_REQUEST;
      ssnb = r.u16be();
      decoded = true;
      break;
    case ST_CLOSE_SESSION_RESPONSE:
      if (!fixed(3)) break;
      in.kind = IN_CLOSE_RESPONSE;
      in.status = r.u8();
      ssnb = r.u16be();
      decoded = true;
      break;
    default:
      break;
  }
  if (!decoded) {
    LOG_Trace("SESS: SPDU dropped");
    return;
  }
  if (SESS_SESSION* s = Lookup(ssnb, tcid, in.fromProvider)) RunSession(*s, in);
  else LOG_Trace("SESS: SPDU for no session of this connection");
}

SESS_SESSION* HostSession(uint16_t ssnb) {
  // The proxy knows sessions by the asking side's number only, so 33 to 64 are refused here.
  if (ssnb < 1 || ssnb > SESS_MAX) return nullptr;
  SESS_SESSION& s = g_sessions[ssnb - 1];
  return s.state == SESS_FREE ? nullptr : &s;
}

}  // namespace

void SESS_Init() {
  for (SESS_SESSION& s : g_sessions) {
    // Stopped before the slot is cleared, because the timer id is known only through it.
    StopTimer(s);
    s = SESS_SESSION{};
  }
  for (uint16_t& t : g_sessionTimers) t = 0;
  g_inUse = 0;
}

void SESS_Dispatch(const ITC_RECORD& rec) {
  const ITC_MESSAGE& m = rec.msg;
  if (rec.type == TIMER_EVT) {
    const uint16_t id = ITC_GetU16(m, ITC_OFF_TIMER_ID);
    if (id < SESS_TIMER_BASE || id >= SESS_TIMER_BASE + SESS_TIMER_MAX) return;
    for (SESS_SESSION& s : g_sessions) {
      if (s.state == SESS_FREE || s.timer != id) continue;
      // Timers repeat until stopped, so this one is ended before the handler runs; the handler may
      // then start a new one.
      StopTimer(s);
      RunSession(s, TSessionInput{IN_TIMEOUT});
      return;
    }
    TIMER_Stop(id);  // held by no session: let it fire no more
    return;
  }
  if (rec.type != MSG_EVT) return;
  switch (m.type()) {
    case SS_TC_CREATED:
      ProxyTc(RM_TC_CREATED, m.b[ITC_OFF_BODY]);
      return;
    case SS_TC_DELETED: {
      TSessionInput in{IN_TC_DELETED};
      in.tcid = m.b[ITC_OFF_BODY];
      // A routed session matches by either end but runs once, even when both ends are on the lost
      // connection.
      for (SESS_SESSION& s : g_sessions)
        if (s.state != SESS_FREE && (s.tcid == in.tcid || s.routedTcid == in.tcid)) RunSession(s, in);
      // Comes after the loop, so RM_SS_CLOSED messages for sessions that were closing go out
      // before the proxy hears that the connection is gone.
      ProxyTc(RM_TC_DELETED, in.tcid);
      return;
    }
    case SPDU: {
      auto* buf = static_cast<uint8_t*>(ITC_GetPtr(m, ITC_OFF_BUF));
      if (buf) OnSpdu(m.b[ITC_OFF_BODY], buf, ITC_GetU16(m, ITC_OFF_BUF_LEN));
      // The task owns the buffer. It is freed only now because the APDU passed through the
      // handlers points into it.
      ITC_Free(buf);
      return;
    }
    case APP_OPEN_SESSION_RESPONSE: {
      TSessionInput in{IN_APP_OPEN_RESPONSE};
      in.status = m.b[ITC_OFF_RSP_STATUS];
      in.provider = m.b[ITC_OFF_RSP_PROVIDER];
      in.resourceId = ITC_GetU32be(m, ITC_OFF_RESOURCE_ID);
      if (SESS_SESSION* s = HostSession(ITC_GetU16(m, ITC_OFF_SSNB))) RunSession(*s, in);
      return;
    }
    case APP_APDU: {
      auto* buf = static_cast<uint8_t*>(ITC_GetPtr(m, ITC_OFF_BUF));
      TSessionInput in{IN_APP_APDU};
      if (buf) in.apdu = std::span<const uint8_t>(buf, ITC_GetU16(m, ITC_OFF_BUF_LEN));
      SESS_SESSION* s = HostSession(ITC_GetU16(m, ITC_OFF_SSNB));
      if (s && buf) RunSession(*s, in);
      // Freed also when no session has that number, since the buffer arrived with the message and
      // nobody else will release it.
      ITC_Free(buf);
      return;
    }
    case APP_CLOSE_SESSION_REQUEST:
      if (SESS_SESSION* s = HostSession(ITC_GetU16(m, ITC_OFF_SSNB))) RunSession(*s, TSessionInput{IN_APP_CLOSE});
      return;
    default:
      LOG_Trace("SESS: message ignored");
      // An unexpected message can still carry a buffer, which would leak if the record were just
      // ignored.
      ITC_FreeRecordBuffer(rec);
      return;
  }
}

TSessionInfo SESS_Info(uint16_t ssnb) {
  const SESS_SESSION* s = HostSession(ssnb);
  if (!s) return {};
  return *s;  // the public part
}

int SESS_InUse() { return g_inUse; }

void SESS_Close() { ITC_RunFlag(SESSION) = false; }

void SESS_Task() {
  SESS_Init();
  ITC_RunTask(SESSION, true, SESS_Dispatch);
  // Run again after the loop so that no session timer goes on counting for a task that has ended.
  SESS_Init();
}
