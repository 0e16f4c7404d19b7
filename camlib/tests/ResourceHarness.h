#pragma once
// The application proxy's mailbox without its task, so that a test can call a
// resource routine directly and see every record the resource queued back.
#include <cstdint>
#include <cstring>
#include <vector>

#include "camlib/CXQueue.h"
#include "camlib/Itc.h"
#include "camlib/ResourceEvent.h"

namespace camlib_test {

using Bytes = std::vector<uint8_t>;

class TProxyMailbox {
public:
  TProxyMailbox() {
    ITC_Init();
    ITC_CreateTask(+[] {}, RM, "/app_proxy_test");
  }
  ~TProxyMailbox() { ITC_StopAll(); }
  TProxyMailbox(const TProxyMailbox&) = delete;
  TProxyMailbox& operator=(const TProxyMailbox&) = delete;

  // The records queued since the last call, oldest first.
  std::vector<Bytes> Take() {
    std::vector<Bytes> out;
    ITC_RECORD rec;
    // Only a mailbox that holds a record is read, so no wait depends on the
    // process clock (which a test may have stopped).
    while (Pending() && ITC_WaitEvt(RM, 1, &rec) == 1 && rec.type == MSG_EVT) {
      if (rec.msg.type() == RESOURCE_MSG) {
        const auto* p = static_cast<const uint8_t*>(ITC_GetPtr(rec.msg, ITC_OFF_RESOURCE_BUF));
        out.emplace_back(p, p + rec.msg.len());
      }
      ITC_FreeRecordBuffer(rec);
    }
    return out;
  }

private:
  static bool Pending() {
    CXQueue* q = ITC_GetTaskQueue(RM);
    uint32_t length = 0, id = 0;
    return q && q->Read(nullptr, &length, &id, nullptr, 0) == XQ_OK && length > 0;
  }
};

// Hands a record to a resource routine.
template <typename Routine>
void Give(Routine routine, const Bytes& record) {
  routine(record.data(), record.size());
}

// Kind 6 with one APDU (brace lists welcome).
inline Bytes Apdu(uint16_t ssnb, uint32_t tag, const Bytes& body = {}) { return RE_Apdu(ssnb, tag, body); }
inline Bytes Closed(uint16_t ssnb) { return RE_Build(RE_SESSION_CLOSED, ssnb, Bytes{1}); }
inline Bytes Opened(uint16_t ssnb) { return RE_Build(RE_SESSION_OPENED, ssnb, Bytes{1}); }

}  // namespace camlib_test
