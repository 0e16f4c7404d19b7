#pragma once
// The MMI command buffer of the exports: one CI_MMI_REQUEST in, one
// CI_MMI_REPLY out, framed with a checksum.
#include <cstddef>
#include <cstdint>

constexpr size_t CI_MMI_REQUEST_SIZE = 512;
constexpr size_t CI_MMI_REPLY_SIZE = 1024;

enum : uint8_t {
  MMI_CMD_APPLICATION_INFO = 1,
  MMI_CMD_CA_INFO = 2,
  MMI_CMD_DATE_TIME_INTERVAL = 5,
  MMI_CMD_ENQUIRY_ANSWER = 8,
  MMI_CMD_ENTER_MENU = 9,
  MMI_CMD_MENU_ANSWER = 11,
  MMI_CMD_GET_OBJECT = 13,
  MMI_CMD_CLOSE = 14,
};

// Byte 0 becomes n (0 when n passes 255) and byte n the checksum, so that
// bytes 0..n sum to 0 modulo 256.
void CI_SetReplyChecksum(uint8_t* reply, size_t n);
void CI_ProcessMmiCommand(void* handle, const uint8_t* request, uint8_t* reply);
