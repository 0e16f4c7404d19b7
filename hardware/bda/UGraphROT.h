#pragma once
// Filter graphs entered in the running object table, so that outside graph
// tools can find and inspect them.
#include <cstdint>
#include <string>

#include "platform/com/Unknown.h"

namespace hardware {

// "FilterGraph <address> pid <process id>", both in hexadecimal of at least 8 digits.
std::string GraphROTName(const void* graph);

// The registration's cookie, 0 when the table refused it.
uint32_t RegisterGraphInROT(com::IUnknown* graph);
void RevokeGraphFromROT(uint32_t cookie);

}  // namespace hardware
