/*
 * Runs the one CI slot from a single task and passes LPDUs between the module's registers and the
 * link task. PHYS_Task waits for a record: an LPDU message goes through OnLpdu to PHYS_Write, and
 * a turn without a message calls PHYS_Poll, whose result OnEvent turns into a link message.
 * PHYS_Poll receives while g_slot is PHYS_READY and otherwise runs the whole reset and size
 * negotiation. The functions share g_slot, so PHYS_Open has to run first; a failed register access
 * there sets PHYS_NO_MODULE, and sending and receiving then fail at once.
 */
#include "camlib/Physical.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>

#include "camlib/Cis.h"
#include "camlib/Driver.h"
#include "camlib/Itc.h"
#include "camlib/Log.h"

namespace {

constexpr uint8_t DA = 0x80, FR = 0x40, WE = 0x02;
constexpr uint8_t RS = 0x08, SR = 0x04, SW = 0x02, HC = 0x01;
constexpr uint8_t STATUS_MASK = 0xC3;
enum : uint8_t { REG_DATA = 0, REG_COMMAND = 1, REG_SIZE_LOW = 2, REG_SIZE_HIGH = 3 };
// A wait loop of kTries sleeps of kPollMs gives up after about 20 seconds (1000 * 20 ms).
constexpr int kTries = 1000;
constexpr uint32_t kPollMs = 20;

struct PHYS_SLOT {
  uint16_t id = 0;
  uint16_t negotiated = 0;
  std::atomic<uint16_t> state{PHYS_NO_MODULE};
  std::deque<std::vector<uint8_t>> pending;  // LPDUs read while the host wanted to write
  uint8_t command = 0;                        // shadow of the command register
};

// Only the physical task runs this layer; tests drive it from one thread.
PHYS_SLOT g_slot;
std::vector<uint8_t> g_receive;
// While this is false, a poll in PHYS_READY reports an extraction without touching the registers.
std::atomic<bool> g_connected{false};

bool ReadRegister(uint8_t reg, uint8_t* value) {
  DRV_REGISTER_REQUEST r{reg, value};
  if (DRV_Ioctl(g_slot.id, DRV_IORD, &r) == 1) return true;
  g_slot.state = PHYS_NO_MODULE;
  return false;
}

bool WriteRegister(uint8_t reg, uint8_t value) {
  DRV_REGISTER_REQUEST r{reg, &value};
  if (DRV_Ioctl(g_slot.id, DRV_IOWT, &r) == 1) return true;
  g_slot.state = PHYS_NO_MODULE;
  return false;
}

bool ReadStatus(uint8_t* status) {
  if (!ReadRegister(REG_COMMAND, status)) return false;
  *status &= STATUS_MASK;
  return true;
}

// Changes one bit and writes the whole shadow, so the other bits hold. During negotiation SW
// (0x02) is set; adding HC writes 0x03, and clearing HC writes 0x02 again.
bool SetCommand(uint8_t bit) {
  g_slot.command |= bit;
  return WriteRegister(REG_COMMAND, g_slot.command);
}

bool ClearCommand(uint8_t bit) {
  g_slot.command &= uint8_t(~bit);
  return WriteRegister(REG_COMMAND, g_slot.command);
}

bool Control(uint8_t selector, uint8_t value) {
  DRV_CONTROL_REQUEST r{selector, value};
  return DRV_Ioctl(g_slot.id, DRV_CONTROL, &r) == 1;
}

// A failed ioctl reads as 0, the same as an inactive signal.
int Signal(uint8_t selector) {
  DRV_SIGNAL_REQUEST r{selector, 0};
  return DRV_Ioctl(g_slot.id, DRV_SIGNAL, &r) == 1 && r.value ? 1 : 0;
}

// Resets only when a card is detected, then waits 2 seconds before asking for ready. A false from
// ITC_Sleep abandons the wait at once.
bool DetectAndReset() {
  if (!Signal(DRV_CARD_DETECT)) return false;
  if (!Control(DRV_RESET, 0)) return false;
  if (!ITC_Sleep(2000)) return false;
  for (int i = 0; i < kTries; ++i) {
    if (Signal(DRV_CARD_READY)) return true;
    if (!ITC_Sleep(kPollMs)) return false;
  }
  return false;
}

}  // namespace

void PHYS_SetSlotConnected(uint16_t, bool connected) { g_connected = connected; }
uint16_t PHYS_SlotState() { return g_slot.state; }
uint16_t PHYS_NegotiatedSize() { return g_slot.negotiated; }

int PHYS_Open() {
  g_receive.assign(PHYS_MAX_BUFFER, 0);
  g_slot.pending.clear();
  g_slot.state = PHYS_NO_MODULE;
  g_slot.command = 0;
  g_slot.negotiated = 0;
  g_slot.id = DRV_Open("");
  return 1;
}

void PHYS_Close() {
  // This needs the slot id still open, so it comes before DRV_Close.
  Control(DRV_EMSTREAM, 0);
  g_receive.clear();
  DRV_Close(g_slot.id);
  g_slot.pending.clear();
}

void PHYS_Stop() { ITC_RunFlag(PHYSICAL) = false; }

// Returns 0 when done, 6 when a memory access fails and 7 when CIS_Check rejects the data. On
// success the byte CIS_Check chose is written at the address it gave.
int PHYS_ReadCIS(uint16_t) {
  uint8_t cis[128] = {};
  DRV_MEMORY_REQUEST read{0, sizeof cis, cis, 0};
  if (DRV_Ioctl(g_slot.id, DRV_READMEM, &read) != 1) return 6;
  uint16_t address = 0;
  uint8_t value = 0;
  if (CIS_Check(cis, std::min<size_t>(read.done, sizeof cis), &address, &value) != 0) return 7;
  DRV_MEMORY_REQUEST write{address, 1, &value, 0};
  if (DRV_Ioctl(g_slot.id, DRV_WRITEMEM, &write) != 1 || write.done != 1) return 6;
  return 0;
}

// Returns 0 when initialised, 7 for a wrong CIS and 1 for other failures. The 7 must stay
// distinct, because PHYS_Poll reports it as an insertion.
int PHYS_InitModule(uint16_t slot, uint16_t maxSize, uint16_t* negotiated) {
  g_slot.state = PHYS_BUSY;
  if (!DetectAndReset()) {
    g_slot.state = PHYS_NO_MODULE;
    ITC_Sleep(500);
    return 1;
  }
  if (!ITC_Sleep(1000)) return 1;
  int rc = PHYS_ReadCIS(slot);
  if (rc == 7) return 7;
  if (rc != 0) return 1;
  if (!ITC_Sleep(1000)) return 1;
  if (PHYS_ResetModule(slot, maxSize, negotiated) != 0) {
    g_slot.state = PHYS_NO_MODULE;
    return 1;
  }
  return 0;
}

// Pulses RS, then raises SR to read the module's buffer size, answers with the agreed size under
// SW, and waits for FR. The size is stored only after that last step; each failure returns
// nonzero.
int PHYS_ResetModule(uint16_t slot, uint16_t maxSize, uint16_t* negotiated) {
  if (!Control(DRV_EMSTREAM, 1)) return 5;
  if (!SetCommand(RS) || !ClearCommand(RS) || !SetCommand(SR)) return 5;
  uint8_t bytes[PHYS_MAX_BUFFER];
  uint16_t length = 0;
  int rc = 3;
  // Code 3 means no data yet and is the only result retried.
  for (int i = 0; i < kTries && rc == 3; ++i) {
    rc = PHYS_ReceiveData(slot, bytes, &length, true);
    if (rc == 3 && !ITC_Sleep(kPollMs)) return 5;
  }
  if (rc != 0 || length < 2) return 5;
  // The size travels high byte first. A module offering 02 00 (512) against a maxSize of 256 is
  // answered with 01 00.
  uint16_t size = uint16_t(bytes[0] << 8 | bytes[1]);
  if (size > maxSize) size = maxSize;
  const uint8_t back[2] = {uint8_t(size >> 8), uint8_t(size)};
  if (!ClearCommand(SR) || !SetCommand(SW)) return 1;
  rc = 2;
  for (int i = 0; i < kTries && rc == 2; ++i) {
    rc = PHYS_SendData(slot, back, 2);
    if (rc == 2 && !ITC_Sleep(kPollMs)) return 5;
  }
  if (rc != 0) return 5;
  if (!ClearCommand(SW)) return 1;
  for (int i = 0; i < kTries; ++i) {
    uint8_t status = 0;
    if (!ReadStatus(&status)) return 5;
    if (status & FR) {
      g_slot.negotiated = size;
      if (negotiated) *negotiated = size;
      return 0;
    }
    if (!ITC_Sleep(kPollMs)) return 5;
  }
  return 5;
}

// Returns 0 when sent, 1 on failure, 2 when the module is not free and 4 when WE is set after the
// write.
int PHYS_SendData(uint16_t slot, const uint8_t* bytes, uint16_t length) {
  if (g_slot.state == PHYS_NO_MODULE) return 1;
  uint8_t status = 0;
  if (!ReadStatus(&status)) return 1;
  // Data waiting in the module is read into pending first. The status is then read again, since
  // that read may have changed FR.
  if (status & DA) PHYS_ReceiveIdle(slot);
  if (!ReadStatus(&status)) return 1;
  if (!(status & FR)) return 2;
  if (!SetCommand(HC) || !WriteRegister(REG_SIZE_LOW, uint8_t(length)) ||
      !WriteRegister(REG_SIZE_HIGH, uint8_t(length >> 8)))
    return 1;
  if (DRV_Write(g_slot.id, length, bytes) != length) {
    g_slot.state = PHYS_NO_MODULE;
    return 1;
  }
  // The status is taken while HC is still set, and HC is dropped before WE is judged, so a write
  // error does not leave HC raised.
  if (!ReadStatus(&status) || !ClearCommand(HC)) return 1;
  return status & WE ? 4 : 0;
}

// Returns 0 with an LPDU, 1 on failure and 3 when nothing is waiting; length is written only with
// 0. Pending LPDUs go first because they were read earlier than anything still in the module.
int PHYS_ReceiveData(uint16_t slot, uint8_t* buffer, uint16_t* length, bool takePending) {
  if (g_slot.state == PHYS_NO_MODULE) return 1;
  if (takePending && !g_slot.pending.empty()) {
    const std::vector<uint8_t>& lpdu = g_slot.pending.front();
    std::memcpy(buffer, lpdu.data(), lpdu.size());
    *length = uint16_t(lpdu.size());
    g_slot.pending.pop_front();
    return 0;
  }
  uint8_t status = 0;
  if (!ReadStatus(&status)) return 1;
  if (!(status & DA)) return 3;
  uint8_t low = 0, high = 0;
  if (!ReadRegister(REG_SIZE_LOW, &low) || !ReadRegister(REG_SIZE_HIGH, &high)) return 1;
  const uint16_t size = uint16_t(high << 8 | low);
  // 256 bytes still fit; 257 is refused before any data is read into the buffer.
  if (size > PHYS_MAX_BUFFER) return 1;  // also 0xFFFF
  if (DRV_Read(g_slot.id, size, buffer) != size) {
    g_slot.state = PHYS_NO_MODULE;
    return 1;
  }
  if (!ReadStatus(&status)) return 1;
  *length = size;
  return 0;
}

void PHYS_ReceiveIdle(uint16_t slot) {
  uint16_t length = 0;
  // PHYS_Close empties g_receive, so its size is checked before it is used as the target.
  if (g_receive.size() < PHYS_MAX_BUFFER) g_receive.assign(PHYS_MAX_BUFFER, 0);
  // takePending is false here: with true, a queued LPDU would go from the front of the queue to
  // its back and the module would not be read.
  if (PHYS_ReceiveData(slot, g_receive.data(), &length, false) == 0)
    g_slot.pending.emplace_back(g_receive.begin(), g_receive.begin() + length);
}

// Retries only code 2. The hundredth busy answer gives -1, after 99 sleeps or about 2 seconds;
// other failures give -1 immediately.
int PHYS_Write(uint16_t slot, const uint8_t* bytes, uint16_t length) {
  for (int busy = 0;;) {
    int rc = PHYS_SendData(slot, bytes, length);
    if (rc == 0) return 0;
    if (rc != 2 || ++busy >= 100) return -1;
    if (!ITC_Sleep(kPollMs)) return -1;
  }
}

// Returns 0 when there is nothing to report. Without a ready module this call blocks: a successful
// initialisation alone sleeps at least 4 seconds.
uint8_t PHYS_Poll(PHYS_EVENT* ev) {
  *ev = PHYS_EVENT{};
  ev->slot = g_slot.id;
  if (g_slot.state == PHYS_READY) {
    uint8_t buffer[PHYS_MAX_BUFFER];
    uint16_t length = 0;
    int rc = g_connected ? PHYS_ReceiveData(g_slot.id, buffer, &length, true) : 1;
    if (rc == 0) {
      ev->event = PHYS_EVT_DATA;
      ev->data.assign(buffer, buffer + length);
    } else if (rc == 1) {
      // Leaving PHYS_READY makes the next poll start a new initialisation.
      g_slot.state = PHYS_BUSY;
      ev->event = PHYS_EVT_EXTRACTED;
    }
    return ev->event;
  }
  uint16_t size = 0;
  int rc = PHYS_InitModule(g_slot.id, PHYS_MAX_BUFFER, &size);
  // With code 7 no negotiation took place, so the event carries status 2 and size 0.
  if (rc != 0 && rc != 7) return 0;
  ev->event = PHYS_EVT_INSERTED;
  ev->status = rc == 0 ? 1 : 2;
  ev->size = size;
  g_slot.state = PHYS_READY;
  return ev->event;
}

// ---- the task ----

namespace {

enum : uint8_t { ENTRY_FREE = 1, ENTRY_WAITING = 2, ENTRY_CONNECTED = 3 };
struct TTaskSlot {
  uint16_t id = 0;
  uint8_t state = ENTRY_FREE;
};

void SendToLink(uint8_t kind, uint16_t len, const std::function<void(ITC_MESSAGE&)>& body, bool* ok = nullptr) {
  ITC_MESSAGE m;
  m.set_header(ITC_Trans(PHYSICAL, LINK), kind, len);
  body(m);
  int sent = ITC_MsgSend(m.trans(), &m);
  if (ok) *ok = sent == 1;
}

// Keeps the link's view in step: data and extraction count only after LN_CONNECT was sent. If that
// send fails, the entry becomes free again.
void OnEvent(TTaskSlot& entry, const PHYS_EVENT& ev) {
  if (ev.event == PHYS_EVT_INSERTED) {
    if (entry.state != ENTRY_FREE) return;  // already taken for this slot
    entry = {ev.slot, ENTRY_WAITING};
    bool ok = false;
    SendToLink(LN_CONNECT, 6, [&](ITC_MESSAGE& m) {
      ITC_PutU16(m, ITC_OFF_SLOT, ev.slot);
      m.b[ITC_OFF_LN_STATUS] = ev.status;
      ITC_PutU16(m, ITC_OFF_LN_SIZE, ev.size);
    }, &ok);
    entry.state = ok ? ENTRY_CONNECTED : ENTRY_FREE;
    return;
  }
  if (entry.state != ENTRY_CONNECTED) {
    LOG_Trace("PHYS: protocol error");
    return;
  }
  if (ev.event == PHYS_EVT_DATA) {
    ITC_MESSAGE m;
    m.set_header(ITC_Trans(PHYSICAL, LINK), LPDU, 8);
    ITC_PutU16(m, ITC_OFF_SLOT, ev.slot);
    ITC_SendCopy(m, ITC_LPDU_BUFFER, {ev.data});
  } else if (ev.event == PHYS_EVT_EXTRACTED) {
    SendToLink(LN_DISCONNECT, 2, [&](ITC_MESSAGE& m) { ITC_PutU16(m, ITC_OFF_SLOT, ev.slot); });
    entry = TTaskSlot{};
  }
}

// Owns the message's buffer and releases it whether or not the write happened. LN_ACK goes out
// only after the module took the LPDU.
void OnLpdu(TTaskSlot& entry, const ITC_MESSAGE& m) {
  auto* buf = static_cast<uint8_t*>(ITC_GetPtr(m, ITC_OFF_BUF));
  const uint16_t slot = ITC_GetU16(m, ITC_OFF_SLOT), length = ITC_GetU16(m, ITC_OFF_LPDU_LEN);
  if (entry.state == ENTRY_CONNECTED && buf && PHYS_Write(slot, buf, length) == 0)
    SendToLink(LN_ACK, 2, [&](ITC_MESSAGE& ack) { ITC_PutU16(ack, ITC_OFF_SLOT, slot); });
  ITC_Free(buf);
}

}  // namespace

void PHYS_Task() {
  if (PHYS_Open() != 1) return;
  TTaskSlot entry;
  ITC_RunFlag(PHYSICAL) = true;
  while (ITC_RunFlag(PHYSICAL)) {
    ITC_RECORD rec;
    if (!ITC_WaitEvt_PHY(PHYSICAL, 50, &rec)) break;
    if (rec.type == EXIT_EVT) break;
    if (rec.type == MSG_EVT) {
      if (rec.msg.type() == LPDU && rec.msg.trans() == ITC_Trans(LINK, PHYSICAL))
        OnLpdu(entry, rec.msg);
      else
        LOG_Trace("PHYS: message dropped");
      // A message uses up the turn; the module is polled only when the wait brings neither a
      // message nor an exit.
      continue;
    }
    PHYS_EVENT ev;
    if (PHYS_Poll(&ev)) OnEvent(entry, ev);
  }
  PHYS_Close();
}
