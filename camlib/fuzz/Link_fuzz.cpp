// Runs a row of inputs through the link layer: slot connects with any status
// and buffer size, LPDUs of any size from the physical layer (on the slot or
// another), acknowledgements, disconnects and TPDUs from the transport layer.
// The physical and transport tasks are mailboxes only; what reaches them is
// taken out and freed after every input, so nothing piles up.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "camlib/CXQueue.h"
#include "camlib/CiTasks.h"
#include "camlib/Itc.h"
#include "camlib/Link.h"
#include "platform/rtl/ByteReader.h"

namespace {

void NoTask() {}

void Drain(uint8_t task) {
  CXQueue* q = ITC_GetTaskQueue(task);
  for (;;) {
    uint32_t length = 0, id = 0;
    if (!q || q->Read(nullptr, &length, &id, nullptr, 100) != XQ_OK || length == 0) return;
    ITC_RECORD rec;
    if (!ITC_WaitEvt(task, 1, &rec) || rec.type == 0) return;
    ITC_FreeRecordBuffer(rec);
  }
}

ITC_MESSAGE Message(uint8_t from, uint8_t kind, uint16_t slot) {
  ITC_MESSAGE m;
  m.set_header(ITC_Trans(from, LINK), kind, 8);
  ITC_PutU16(m, ITC_OFF_SLOT, slot);
  return m;
}

uint8_t* Copy(std::span<const uint8_t> bytes) {
  auto* buf = static_cast<uint8_t*>(ITC_Malloc(uint16_t(bytes.size())));
  if (!bytes.empty()) std::memcpy(buf, bytes.data(), bytes.size());
  return buf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    CI_StartTasksWith(1, {nullptr, nullptr, NoTask, nullptr, NoTask, nullptr, nullptr});
    // Stopped before the statics the mailboxes use are destroyed.
    std::atexit(CI_StopTasks);
    return ITC_GetTaskQueue(PHYSICAL) && ITC_GetTaskQueue(TRANSPORT);
  }();
  if (!started) return 0;
  LINK_Init();
  rtl::ByteReader r(data, size);
  while (!r.atEnd()) {
    const uint8_t op = r.u8();
    const uint16_t slot = (op & 0x40) ? 2 : 1;
    switch (op % 5) {
      case 0: {  // the physical layer found a module: status, buffer size
        ITC_MESSAGE m = Message(PHYSICAL, LN_CONNECT, slot);
        m.b[ITC_OFF_LN_STATUS] = r.u8();
        ITC_PutU16(m, ITC_OFF_LN_SIZE, r.u16le());
        if (r.ok()) LINK_Dispatch(m);
        break;
      }
      case 1:
        LINK_Dispatch(Message(PHYSICAL, LN_DISCONNECT, slot));
        break;
      case 2: {  // an LPDU from the module: length (two bytes when the op says so), bytes
        size_t n = r.u8();
        if (op & 0x80) n = n << 8 | r.u8();
        auto bytes = r.bytes(n);
        if (!r.ok()) break;
        ITC_MESSAGE m = Message(PHYSICAL, LPDU, slot);
        ITC_PutPtr(m, ITC_OFF_BUF, Copy(bytes));
        ITC_PutU16(m, ITC_OFF_LPDU_LEN, uint16_t(n));
        LINK_Dispatch(m);
        break;
      }
      case 3:
        LINK_Dispatch(Message(PHYSICAL, LN_ACK, slot));
        break;
      default: {  // a TPDU to send: tcid, length in steps that cut into several LPDUs
        const uint8_t tcid = r.u8();
        const size_t n = size_t(r.u8()) * ((op & 0x80) ? 37 : 1);
        if (!r.ok()) break;
        ITC_MESSAGE m = Message(TRANSPORT, TPDU, slot);
        m.b[ITC_OFF_TCID] = tcid;
        std::vector<uint8_t> tpdu(n, 0xA5);
        ITC_PutPtr(m, ITC_OFF_BUF, Copy(tpdu));
        ITC_PutU16(m, ITC_OFF_BUF_LEN, uint16_t(n));
        LINK_Dispatch(m);
        break;
      }
    }
    Drain(PHYSICAL);
    Drain(TRANSPORT);
  }
  LINK_Init();
  return 0;
}
