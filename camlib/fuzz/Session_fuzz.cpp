// Runs a row of inputs through the session layer: SPDUs from up to four
// connections, proxy answers, lost connections and time-outs.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "camlib/Itc.h"
#include "camlib/Session.h"
#include "camlib/Timer.h"
#include "platform/rtl/ByteReader.h"

namespace {

void Dispatch(uint8_t kind, const uint8_t* head, size_t n, const uint8_t* data = nullptr, size_t size = 0) {
  ITC_RECORD rec;
  rec.type = MSG_EVT;
  rec.msg.set_header(0, kind, 0);
  std::memcpy(rec.msg.b + 4, head, n);
  if (data) {
    auto* buf = static_cast<uint8_t*>(ITC_Malloc(uint16_t(size)));
    if (size) std::memcpy(buf, data, size);
    ITC_PutPtr(rec.msg, ITC_OFF_BUF, buf);
    ITC_PutU16(rec.msg, ITC_OFF_BUF_LEN, uint16_t(size));
  }
  SESS_Dispatch(rec);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  SESS_Init();
  rtl::ByteReader r(data, size);
  while (!r.atEnd()) {
    const uint8_t op = r.u8();
    switch (op % 5) {
      case 0: {  // an SPDU: tcid, length, bytes
        uint8_t head[1] = {uint8_t(1 + r.u8() % 4)};
        auto spdu = r.bytes(r.u8());
        if (!r.ok()) break;
        Dispatch(SPDU, head, 1, spdu.data(), spdu.size());
        break;
      }
      case 1: {  // the proxy's answer: ssnb, status, provider, resource id
        auto b = r.bytes(8);
        if (r.ok()) Dispatch(APP_OPEN_SESSION_RESPONSE, b.data(), 8);
        break;
      }
      case 2: {
        uint8_t head[1] = {r.u8()};
        Dispatch(SS_TC_DELETED, head, 1);
        break;
      }
      case 3: {
        ITC_RECORD rec;
        rec.type = TIMER_EVT;
        ITC_PutU16(rec.msg, 0, uint16_t(SESS_TIMER_BASE + r.u8() % 20));
        SESS_Dispatch(rec);
        break;
      }
      default: {  // from the proxy: an APDU or a close for ssnb
        uint8_t head[2] = {r.u8(), 0};
        auto apdu = r.bytes(r.u8());
        if (!r.ok()) break;
        if (op & 0x80) Dispatch(APP_CLOSE_SESSION_REQUEST, head, 2);
        else Dispatch(APP_APDU, head, 2, apdu.data(), apdu.size());
        break;
      }
    }
  }
  SESS_Init();
  return 0;
}
