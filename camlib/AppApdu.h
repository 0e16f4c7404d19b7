#pragma once
// APP_APDU, the message that carries one session's APDUs between the session
// task and the application proxy, in both directions.
#include <cstdint>
#include <span>

// Sends a copy of apdu for ssnb as APP_APDU with the routing byte trans;
// 1 sent, 0 not (no buffer, too long, or the mailbox refused it).
int APP_SendApdu(uint8_t trans, uint16_t ssnb, std::span<const uint8_t> apdu);
