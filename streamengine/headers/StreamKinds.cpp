/*
 * Maps a stream kind code to its display name through a table indexed by the code.
 */
#include "streamengine/headers/StreamKinds.h"

#include <array>

namespace streamengine {

// Entries must stay in TStreamKind order; codes from 24 up fall back to entry 0.
std::string_view StreamKindName(uint8_t kind) {
  static constexpr std::array<std::string_view, 24> kNames = {
      "Unknown",       "PAT",           "PMT",          "PCR",
      "Private Data",  "Video",         "Audio",        "DVD Subtitles",
      "DVB Subtitles", "Videotext",     "MPEG2 Video",  "H.264 Video",
      "VC1 Video",     "MPEG Audio",    "AC3 Audio",    "AAC Audio",
      "DTS Audio",     "MP3 Audio",     "PCM Audio",    "LPCM Audio",
      "LPCM Audio",    "DTS-HD Audio",  "Dolby Digital Plus Audio", "Dolby TrueHD Audio",
  };
  return kind < kNames.size() ? kNames[kind] : kNames[0];
}

}  // namespace streamengine
