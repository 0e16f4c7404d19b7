/*
 * Converts a record to its 32 mailbox bytes and back: type and target low byte first (type 1
 * becomes 01 00 00 00), then the message bytes unchanged from offset 8.
 */
#include "camlib/ItcMessage.h"


void ITC_EncodeRecord(const ITC_RECORD& rec, uint8_t out[ITC_RECORD_SIZE]) {
  for (int i = 0; i < 4; ++i) {
    out[i] = uint8_t(rec.type >> (8 * i));
    out[4 + i] = uint8_t(rec.trans >> (8 * i));
  }
  for (size_t i = 0; i < ITC_MESSAGE_SIZE; ++i) out[8 + i] = rec.msg.b[i];
}

ITC_RECORD ITC_DecodeRecord(const uint8_t in[ITC_RECORD_SIZE]) {
  ITC_RECORD rec;
  for (int i = 0; i < 4; ++i) {
    rec.type |= uint32_t(in[i]) << (8 * i);
    rec.trans |= uint32_t(in[4 + i]) << (8 * i);
  }
  for (size_t i = 0; i < ITC_MESSAGE_SIZE; ++i) rec.msg.b[i] = in[8 + i];
  return rec;
}
