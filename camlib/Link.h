#pragma once
// The link layer: cuts TPDUs into LPDUs of the negotiated size, one LPDU per
// acknowledgement, taking turns between transport connections, and joins the
// module's LPDUs back into TPDUs.
#include <cstdint>

#include "camlib/ItcMessage.h"

constexpr int LINK_MAX_TC = 8;
constexpr int LINK_QUEUE_SIZE = 10;
constexpr size_t LINK_MAX_TPDU = 65535;  // a joined TPDU never grows past this

enum : uint8_t { LINK_FREE = 1, LINK_WAITING = 2, LINK_CONNECTED = 3, LINK_SENDING = 4 };

void LINK_Task();
void LINK_Close();
// Resets the tables (task start) and handles one message as the task does;
// the message's buffer is owned by the call. For tests.
void LINK_Init();
void LINK_Dispatch(const ITC_MESSAGE& msg);
uint8_t LINK_SlotState();
