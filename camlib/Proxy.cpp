#include "camlib/Proxy.h"

#include <cstring>

#include "camlib/Itc.h"
#include "camlib/Log.h"

int proxy_send_message(const uint8_t* record, size_t size) {
  if (!record) return -1;
  if (size > 0xFFFF) return -2;
  auto* buf = static_cast<uint8_t*>(ITC_Malloc(uint16_t(size)));
  if (!buf) return -2;
  std::memcpy(buf, record, size);
  ITC_MESSAGE m;
  m.set_header(ITC_Trans(RM, RM), RESOURCE_MSG, uint16_t(size));
  ITC_PutPtr(m, ITC_OFF_RESOURCE_BUF, buf);
  if (ITC_MsgSend(m.trans(), &m) != 1) {
    LOG_Trace("PROXY: resource record not delivered");
    ITC_Free(buf);
    return -3;
  }
  return 0;
}

int proxy_open_session_response(uint16_t ssnb, uint8_t providerTcid, uint8_t status, uint32_t resourceId) {
  ITC_MESSAGE m;
  m.set_header(ITC_Trans(RM, SESSION), APP_OPEN_SESSION_RESPONSE, 8);
  ITC_PutU16(m, ITC_OFF_BODY, ssnb);
  m.b[6] = status;
  m.b[7] = providerTcid;
  for (int i = 0; i < 4; ++i) m.b[8 + i] = uint8_t(resourceId >> (24 - 8 * i));
  return ITC_MsgSend(m.trans(), &m);
}
