/*
 * Carries out one MMI command from the caller's request buffer and builds the framed reply. The
 * reply starts as the empty frame, and queries overwrite it when they have data: kind at 4, length
 * at 5 and 6, payload from 7, then a checksum. Answers and menu commands go to the MMI and
 * application information code and leave the empty frame in place. A null request or reply is
 * ignored.
 */
#include "camlib/MmiCommand.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "camlib/AppInfo.h"
#include "camlib/CaSupport.h"
#include "camlib/DateTime.h"
#include "camlib/Log.h"
#include "camlib/Mmi.h"
#include "platform/rtl/ByteReader.h"

namespace {

// Carries its checksum already: 0x07 + 0x40 = 0x47, and 0x100 - 0x47 = 0xB9.
constexpr uint8_t kEmptyReply[8] = {0x07, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0xB9};
// The payload may not pass the request buffer: [0] command, [1..2] length.
constexpr size_t kMaxRequestPayload = CI_MMI_REQUEST_SIZE - 3;

void SetEmpty(uint8_t* reply) { std::memcpy(reply, kEmptyReply, sizeof kEmptyReply); }

void SetKind(uint8_t* reply, uint8_t kind, size_t n) {
  reply[4] = kind;
  reply[5] = uint8_t(n);
  reply[6] = uint8_t(n >> 8);
}

void ApplicationInfo(uint8_t* reply) {
  const std::vector<uint8_t> info = ai_get_application_info();  // 6 header bytes and the menu string
  const size_t n = info.size();
  SetKind(reply, 1, n);
  std::memcpy(reply + 7, info.data(), n);
  reply[7 + 5] = 0x20;  // in place of the menu string's length
  reply[7 + n] = 0;
  CI_SetReplyChecksum(reply, n + 9);
}

void CaInfo(uint8_t* reply) {
  const std::vector<uint16_t> ids = cas_get_ca_system_ids();
  const size_t count = ids.size();
  // One count byte and two bytes per id, low byte first: two ids give a length of 5.
  const size_t n = 2 * count + 1;
  SetKind(reply, 2, n);
  reply[7] = uint8_t(count);
  for (size_t i = 0; i < count; ++i) {
    reply[8 + 2 * i] = uint8_t(ids[i]);
    reply[9 + 2 * i] = uint8_t(ids[i] >> 8);
  }
  const size_t N = n + 8;
  LOG_Debug(" get ca system id:  \n\r");
  for (size_t i = 0; i + 1 < N; ++i) {
    char text[16];
    std::snprintf(text, sizeof text, "  %2x ", reply[i]);
    LOG_Debug(text);
  }
  LOG_Debug(" ------------  \n\r");
  CI_SetReplyChecksum(reply, N);
}

void DateTimeInterval(uint8_t* reply) {
  const uint8_t frame[9] = {0x08, 0x40, 0x00, 0x00, 0x05, 0x01, 0x00, 0x00, 0x00};
  std::memcpy(reply, frame, sizeof frame);
  // Byte 7 is the one that varies, so the checksum over bytes 0 to 7 is worked out afresh and
  // lands in byte 8.
  reply[7] = dt_get_interval();
  CI_SetReplyChecksum(reply, 8);
}

void GetObject(uint8_t* reply) {
  // The object goes to [5..]: its length, then its bytes; the checksum at
  // n + 8 must stay inside the reply.
  const uint8_t kind = mmi_get_object(reply + 5, CI_MMI_REPLY_SIZE - 5 - 1);
  // mmi_get_object leaves the area untouched in this case, so the empty reply stands.
  if (kind == MMI_OBJ_NONE) return;
  // For a menu this length leaves out the count byte: with 6, bytes 7 to 13 are filled and the
  // checksum goes to 14. The capacity passed above limits the length to 1015, which puts the
  // checksum in the last byte, 1023.
  const size_t n = size_t(reply[5] | reply[6] << 8);
  reply[4] = kind;
  CI_SetReplyChecksum(reply, n + 8);
}

}  // namespace

void CI_SetReplyChecksum(uint8_t* reply, size_t n) {
  // Byte 0 holds n only while it fits; the caller then takes the length from
  // [5..6]. The checksum stays behind the payload either way.
  reply[0] = n <= 255 ? uint8_t(n) : 0;
  // Byte 0 is part of the sum and so must be set before this. Adding the checksum brings the total
  // to 0 modulo 256.
  uint8_t sum = 0;
  for (size_t i = 0; i < n; ++i) sum = uint8_t(sum + reply[i]);
  reply[n] = uint8_t(0x100 - sum);
}

void CI_ProcessMmiCommand(void*, const uint8_t* request, uint8_t* reply) {
  if (!request || !reply) return;
  rtl::ByteReader r(request, CI_MMI_REQUEST_SIZE);
  const uint8_t cmd = r.u8();
  const size_t declared = r.u16le();
  // Other commands use a single payload byte, whatever length the request declares.
  size_t length = 1;
  if (cmd == MMI_CMD_ENQUIRY_ANSWER) {
    length = declared;
    if (length > 1024) {
      LOG_Debug(" msg length error, more than 1024.");
      SetEmpty(reply);
      return;
    }
    if (length == 0 || length > kMaxRequestPayload) {  // past the caller's buffer, or no answer id
      LOG_Debug(" msg length error.");
      SetEmpty(reply);
      return;
    }
  }
  const std::span<const uint8_t> bytes = r.bytes(length);
  // Copied before the reply is touched, so the payload survives even if both pointers name the
  // same buffer.
  const std::vector<uint8_t> payload(bytes.begin(), bytes.end());
  SetEmpty(reply);

  switch (cmd) {
    case MMI_CMD_APPLICATION_INFO:
      if (cas_is_ready()) ApplicationInfo(reply);
      break;
    case MMI_CMD_CA_INFO:
      if (cas_is_ready()) CaInfo(reply);
      break;
    case MMI_CMD_DATE_TIME_INTERVAL:
      if (cas_is_ready()) DateTimeInterval(reply);
      break;
    case MMI_CMD_ENQUIRY_ANSWER:
      // Cleared before the answer goes out: the module may respond with a new object straight
      // away, and clearing afterwards would drop it.
      mmi_set_pending_kind(MMI_OBJ_NONE);
      // The first payload byte is the answer id and the rest is the text; the length check above
      // ensures the id is there.
      if (mmi_answ(payload[0], payload.data() + 1, length - 1) != 0) LOG_Debug(" Text answer error!");
      break;
    case MMI_CMD_ENTER_MENU:
      mmi_set_pending_kind(MMI_OBJ_NONE);
      if (mmi_session_open()) mmi_close();
      // Cleared again to drop an object that arrived while the old session was being closed,
      // before the new menu is asked for.
      mmi_set_pending_kind(MMI_OBJ_NONE);
      ai_enter_menu(0);
      break;
    case MMI_CMD_MENU_ANSWER:
      mmi_set_pending_kind(MMI_OBJ_NONE);
      if (mmi_menu_answ(payload[0]) != 0) LOG_Debug(" Enter choice error!");
      break;
    case MMI_CMD_GET_OBJECT:
      GetObject(reply);
      break;
    case MMI_CMD_CLOSE:
      mmi_set_pending_kind(MMI_OBJ_NONE);
      mmi_close();
      break;
    default:
      break;
  }
}
