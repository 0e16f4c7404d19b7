#pragma once
// The card information structure check: is this a DVB CI module, and which
// configuration register and value switch it to its DVB entry.
#include <cstddef>
#include <cstdint>

// 0 accepted (with the register address and value), -1 refused. The walk
// never reads past a tuple's end or past length.
int CIS_Check(const uint8_t* cis, size_t length, uint16_t* configAddress, uint8_t* configValue);
