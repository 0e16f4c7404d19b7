#pragma once
// Writing what a PMT said into the channel model: PIDs, types and languages
// of the channel's group, one subchannel per audio track.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "dvbdata/pmt/PmtInfo.h"

namespace core {
class TBaseChannel;
}

namespace dvb {

// Change bits of ApplyPmtToChannel.
constexpr uint16_t PmtChangedStreamId = 0x0001;
constexpr uint16_t PmtChangedPmtPid = 0x0002;
constexpr uint16_t PmtChangedVideoPid = 0x0004;
constexpr uint16_t PmtChangedVideoType = 0x0008;
constexpr uint16_t PmtChangedAudioPid = 0x0010;
constexpr uint16_t PmtChangedAudioType = 0x0020;
constexpr uint16_t PmtChangedLanguage = 0x0040;
constexpr uint16_t PmtChangedTeletextPid = 0x0080;
constexpr uint16_t PmtChangedPcrPid = 0x0100;
constexpr uint16_t PmtChangedRds = 0x0200;
constexpr uint16_t PmtAddedSubchannel = 0x0800;
constexpr uint16_t PmtChangedSubchannel = 0x1000;

// What tells track `track` of a service from its other tracks: "AC3" or "AAC"
// when the kinds differ, the language when languages differ ("AC3,eng"),
// else the track number from the second track on; empty for a single track.
std::string AudioVariantSuffix(const TPMTInfo& info, size_t track);
// "name (suffix)" cut to a channel name's 25 characters; the name alone
// without a suffix.
std::string AudioVariantName(std::string_view name, std::string_view suffix);

// Writes the parsed PIDs and tracks into the channel's group, adding one
// subchannel per new audio track; `channel` may be replaced by another element
// of its group. The change bits (PmtChanged..., PmtAdded...), 0 for a channel
// of another service.
uint16_t ApplyPmtToChannel(const TPMTInfo& info, core::TBaseChannel*& channel);

}  // namespace dvb
