// Runs a row of inputs through the transport layer: what the link layer hands
// up from the module (TPDUs of any tag and length on any connection), slot
// connects and disconnects, SPDUs and deletes from the session layer, and
// time-outs. No task mailboxes: what the layer sends is dropped and freed.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "camlib/Itc.h"
#include "camlib/Timer.h"
#include "camlib/Transport.h"
#include "platform/rtl/ByteReader.h"

namespace {

void Send(uint8_t kind, uint8_t tcid, const uint8_t* data = nullptr, size_t size = 0, bool withBuffer = false) {
  ITC_RECORD rec;
  rec.type = MSG_EVT;
  rec.msg.set_header(0, kind, 12);
  ITC_PutU16(rec.msg, ITC_OFF_BODY, 1);  // the slot
  if (kind == TPDU)
    rec.msg.b[ITC_OFF_TCID] = tcid;
  else if (kind == SPDU || kind == SS_DELETE_TC)
    rec.msg.b[ITC_OFF_BODY] = tcid;
  if (withBuffer) {
    auto* buf = static_cast<uint8_t*>(ITC_Malloc(uint16_t(size)));
    if (size && data) std::memcpy(buf, data, size);
    else if (size) std::memset(buf, 0x5A, size);
    ITC_PutPtr(rec.msg, ITC_OFF_BUF, buf);
    ITC_PutU16(rec.msg, ITC_OFF_BUF_LEN, uint16_t(size));
  }
  TRPT_Dispatch(rec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TRPT_Init();
  rtl::ByteReader r(data, size);
  while (!r.atEnd()) {
    const uint8_t op = r.u8();
    switch (op % 6) {
      case 0:
        Send(TP_CONNECT, 0);
        break;
      case 1:
        Send(TP_DISCONNECT, 0);
        break;
      case 2: {  // a buffer from the link layer: tcid, length (two bytes when the op says so), bytes
        const uint8_t tcid = r.u8();
        size_t n = r.u8();
        if (op & 0x80) n = n << 8 | r.u8();
        auto bytes = r.bytes(n);
        if (!r.ok()) break;
        Send(TPDU, tcid, bytes.data(), bytes.size(), true);
        break;
      }
      case 3: {  // an SPDU to send; long ones go in pieces
        const uint8_t tcid = r.u8();
        const size_t n = size_t(r.u8()) * ((op & 0x80) ? 64 : 1);
        if (!r.ok()) break;
        Send(SPDU, tcid, nullptr, n, true);
        break;
      }
      case 4:
        Send(SS_DELETE_TC, r.u8());
        break;
      default: {  // a response or poll time-out (ids 80..111)
        ITC_RECORD rec;
        rec.type = TIMER_EVT;
        ITC_PutU16(rec.msg, ITC_OFF_TIMER_ID, uint16_t(TIMER_TRPT_FIRST + r.u8() % 32));
        TRPT_Dispatch(rec);
        break;
      }
    }
  }
  TRPT_Init();
  return 0;
}
