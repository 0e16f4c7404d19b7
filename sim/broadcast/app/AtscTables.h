#pragma once
// The PSIP of the ATSC demo multiplex: MGT, terrestrial VCT, STT on the base
// PID, EIT-0 and its ETT on the PIDs the MGT names.
#include <cstdint>
#include <vector>

#include "sim/broadcast/app/Lineup.h"
#include "sim/broadcast/app/SiTables.h"

namespace broadcast {

constexpr uint16_t kPsipBasePid = 0x1FFB, kAtscEitPid = 0x1D00, kAtscEttPid = 0x1E00;
constexpr uint32_t kGpsEpoch = 315964800;  // 1980-01-06 in Unix seconds
constexpr uint8_t kGpsUtcOffset = 18;      // leap seconds since then

// The source id of a service's virtual channel.
inline uint16_t SourceId(const Service& s) { return uint16_t(s.id); }
// Major channel number of the multiplex, minor = position + 1.
constexpr uint16_t kAtscMajor = 2;

std::vector<Bytes> AtscEit(const Service& service);  // EIT-0: the three-hour slot of the demo time
std::vector<Bytes> AtscEtt(const Service& service);  // an extended text per event
Bytes Tvct(const Multiplex& mux);
Bytes Mgt(const Multiplex& mux);
Bytes Stt(int64_t utc);

}  // namespace broadcast
