#include "camlib/AppApdu.h"

#include <cstring>

#include "camlib/Itc.h"
#include "camlib/Log.h"

int APP_SendApdu(uint8_t trans, uint16_t ssnb, std::span<const uint8_t> apdu) {
  if (apdu.size() > 0xFFFF) {
    LOG_Trace("APP_APDU too long, dropped");
    return 0;
  }
  auto* buf = static_cast<uint8_t*>(ITC_Malloc(uint16_t(apdu.size())));
  if (!buf) {
    LOG_Trace("no buffer for an APP_APDU");
    return 0;
  }
  if (!apdu.empty()) std::memcpy(buf, apdu.data(), apdu.size());
  ITC_MESSAGE m;
  m.set_header(trans, APP_APDU, 12);
  ITC_PutU16(m, ITC_OFF_BODY, ssnb);
  ITC_PutPtr(m, ITC_OFF_BUF, buf);
  ITC_PutU16(m, ITC_OFF_BUF_LEN, uint16_t(apdu.size()));
  if (ITC_MsgSend(trans, &m) != 1) {
    LOG_Trace("APP_APDU not delivered");
    ITC_Free(buf);
    return 0;
  }
  return 1;
}
