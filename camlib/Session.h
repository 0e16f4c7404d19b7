#pragma once
// The session layer: sessions 1 to 32 opened by the module, answered through
// the application proxy, APDUs carried in session_number SPDUs, closes timed
// out after 10 s, and sessions to a resource another module provides routed
// to that module's transport connection (its side numbered 33 to 64).
#include <cstdint>

#include "camlib/ItcMessage.h"

constexpr int SESS_MAX = 32;
constexpr int SESS_TIMER_MAX = 16;
constexpr uint16_t SESS_TIMER_BASE = 112;
constexpr uint16_t SESS_TIMEOUT_MS = 10000;

enum : uint8_t {
  SESS_FREE = 1, SESS_IDLE, SESS_OPENING, SESS_ACTIVE, SESS_CREATING, SESS_CLOSING,
  SESS_CREATING_ORPHAN,  // creating, the asking module's connection is gone
  SESS_CLOSING_ROUTED,   // closing a routed session after a connection was lost
};

// SPDU tags.
enum : uint8_t {
  ST_SESSION_NUMBER = 0x90, ST_OPEN_SESSION_REQUEST = 0x91, ST_OPEN_SESSION_RESPONSE = 0x92,
  ST_CREATE_SESSION = 0x93, ST_CREATE_SESSION_RESPONSE = 0x94, ST_CLOSE_SESSION_REQUEST = 0x95,
  ST_CLOSE_SESSION_RESPONSE = 0x96,
};

void SESS_Task();
void SESS_Close();

// Resets the tables and handles one record as the task does (tests).
void SESS_Init();
void SESS_Dispatch(const ITC_RECORD& rec);

struct TSessionInfo {
  uint8_t state = SESS_FREE;
  uint8_t tcid = 0;
  uint8_t routedTcid = 0;
  uint16_t routedSsnb = 0;
  uint16_t timer = 0;
  uint32_t resourceId = 0;
};
TSessionInfo SESS_Info(uint16_t ssnb);  // state SESS_FREE for a number not in use
int SESS_InUse();
