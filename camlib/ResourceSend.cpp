/*
 * Wraps a resource's record in a message for the proxy task and reduces the send result to one
 * int.
 */
#include "camlib/ResourceSend.h"

#include <span>

#include "camlib/Itc.h"
#include "camlib/Log.h"

int proxy_send_message(const uint8_t* record, size_t size) {
  if (!record) return -1;
  ITC_MESSAGE m;
  m.set_header(ITC_Trans(RM, RM), RESOURCE_MSG, 0);  // the length goes in with the buffer
  // Too long and out of buffers both become -2.
  switch (ITC_SendCopy(m, ITC_RECORD_BUFFER, {std::span(record, size)})) {
    case TItcSend::Sent: return 0;
    case TItcSend::TooLong:
    case TItcSend::NoBuffer: return -2;
    case TItcSend::NotDelivered: LOG_Trace("PROXY: resource record not delivered"); return -3;
  }
  return -3;
}
