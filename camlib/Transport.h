#pragma once
// The transport layer: creates transport connections to the module, polls
// it, sends SPDUs as TPDUs (in pieces of 1023 bytes past 1024), fetches the
// module's data and hands complete SPDUs to the session task.
#include <cstdint>

#include "camlib/ItcMessage.h"

constexpr int TRPT_MAX_TC = 8;
constexpr int TRPT_QUEUE_SIZE = 10;
constexpr uint16_t TRPT_RESPONSE_MS = 3000;
constexpr uint16_t TRPT_POLL_MS = 70;
// Timer ids: base + tcid (1..TRPT_MAX_TC), inside the transport task's range.
constexpr uint16_t TRPT_RESPONSE_TIMER_BASE = 80;
constexpr uint16_t TRPT_POLL_TIMER_BASE = 96;

enum : uint8_t {
  TRPT_FREE = 1, TRPT_IDLE, TRPT_CREATING, TRPT_ACTIVE, TRPT_POLLING, TRPT_SENDING_MORE, TRPT_RECEIVING,
  TRPT_DELETING,
};

enum : uint8_t {
  T_SB = 0x80, T_RCV = 0x81, T_CREATE_T_C = 0x82, T_C_T_C_REPLY = 0x83, T_DELETE_T_C = 0x84,
  T_D_T_C_REPLY = 0x85, T_REQUEST_T_C = 0x86, T_NEW_T_C = 0x87, T_T_C_ERROR = 0x88, T_DATA_LAST = 0xA0,
  T_DATA_MORE = 0xA1,
};

void TRPT_Task();
void TRPT_Close();
bool TRPT_SlotConnected(uint16_t slot);
// Resets the tables and handles one record as the task does (tests).
void TRPT_Init();
void TRPT_Dispatch(const ITC_RECORD& rec);
uint8_t TRPT_State(uint8_t tcid);  // TRPT_FREE when no connection has it
