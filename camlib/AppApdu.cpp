/*
 * Wraps a session's APDU in an ITC message and sends a copy, turning each failure into a trace
 * line and 0.
 */
#include "camlib/AppApdu.h"

#include "camlib/Itc.h"
#include "camlib/Log.h"

int APP_SendApdu(uint8_t trans, uint16_t ssnb, std::span<const uint8_t> apdu) {
  ITC_MESSAGE m;
  m.set_header(trans, APP_APDU, 12);
  ITC_PutU16(m, ITC_OFF_BODY, ssnb);
  switch (ITC_SendCopy(m, ITC_PDU_BUFFER, {apdu})) {
    case TItcSend::Sent: return 1;
    case TItcSend::TooLong: LOG_Trace("APP_APDU too long, dropped"); return 0;
    case TItcSend::NoBuffer: LOG_Trace("no buffer for an APP_APDU"); return 0;
    case TItcSend::NotDelivered: LOG_Trace("APP_APDU not delivered"); return 0;
  }
  // Reached only for a result outside the four cases.
  return 0;
}
