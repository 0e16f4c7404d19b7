#pragma once
// Video and audio for the demo services: encoded by the ffmpeg program into
// elementary streams, then cut into access units with their decode times.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sim/broadcast/app/Lineup.h"

namespace broadcast {

struct AccessUnit {
  std::vector<uint8_t> bytes;
  uint64_t dts = 0;  // 90 kHz from the start of the loop; PTS equals it (no reordering)
};

struct VideoSize {
  int width = 320, height = 180;
};

// A test pattern showing `label` and a running clock, `seconds` long,
// made in files beside `base` (a path without extension). The bit rate and
// the text grow with the picture.
// Empty with a message when ffmpeg fails or its output does not parse.
std::vector<AccessUnit> EncodeVideo(Codec codec, const std::string& label, const std::string& base,
                                    std::string* error, VideoSize size = {}, int seconds = kLoopSeconds);
// A tone of `hz`, `seconds` long.
std::vector<AccessUnit> EncodeAudio(Codec codec, int hz, const std::string& base, std::string* error,
                                    int seconds = kLoopSeconds);

// Cutting elementary streams into access units; empty when the stream does not parse.
std::vector<AccessUnit> SplitMpeg2Video(std::span<const uint8_t> es);
std::vector<AccessUnit> SplitH264(std::span<const uint8_t> es);  // access unit delimiters required
std::vector<AccessUnit> SplitMpegAudio(std::span<const uint8_t> es);
std::vector<AccessUnit> SplitAc3(std::span<const uint8_t> es);
std::vector<AccessUnit> SplitAdts(std::span<const uint8_t> es);

}  // namespace broadcast
