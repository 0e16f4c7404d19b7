#pragma once
// What a PMT section says of a service, written into a TPMTInfo: the CA flag,
// video, audio tracks with their languages and kinds, teletext, subtitles, AIT
// and carousels, and the video/audio flags. Shared by the PMT parser and the
// channel scan, which differ only in the rules below.
#include <cstdint>
#include <functional>

#include "core/UTuner.h"
#include "dvbdata/pmt/PmtInfo.h"
#include "dvbdata/pmt/PmtSection.h"

namespace dvb {

struct TPmtReadRules {
  core::TTunerType TunerType = core::ttCable;
  // The scan keeps the first teletext stream; the parser follows the last one.
  bool FirstTeletext = false;
  // A stream of private sections announcing the portal (descriptor 0x90).
  std::function<void(uint16_t pid)> OnPortalPid;
};

// Adds the section's program descriptors and streams to `info` (which the
// caller cleared as far as it wants), then sets or clears the video and audio
// flags from what the service now has.
void ReadPmtStreams(const TPmtSection& section, TPMTInfo& info, const TPmtReadRules& rules);

// Appends a track unless 24 exist; a kind other than the previous track's
// marks the service as having more than one kind.
void AddAudioTrack(TPMTInfo& info, uint16_t pid, uint8_t type);

}  // namespace dvb
