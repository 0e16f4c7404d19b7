#pragma once
// The services one transponder scan found, turned into channels of a channel
// list: a channel per service with a subchannel per further audio stream, or,
// when updating, the channels already there for the service brought up to
// date.
#include <cstdint>
#include <span>
#include <string>

#include "core/UTuner.h"
#include "dvbdata/pmt/PmtInfo.h"

namespace core {
class TChannelList;
}

namespace hardware {

struct TScanChannelSettings {
  std::string ScanRoot;
  bool FTAOnly = false;          // skip scrambled services
  bool Update = false;           // update the channels already listed for a service
  bool SortByFrequency = false;  // terrestrial: the category is the frequency
};

struct TScanCounters {
  int32_t ProgramsFound = 0;
  int32_t ChannelsUpdated = 0;
};

// Adds (or updates) the channels of the services scanned on the transponder
// whose tuning record is given. Channels made or touched carry ScanMark.
void AddScannedServices(core::TChannelList& list, const core::TTuningRec& transponder,
                        std::span<const dvb::TPMTInfo> services, const TScanChannelSettings& settings,
                        TScanCounters& counters);

}  // namespace hardware
