#pragma once
// One selectable subtitle source of a player: a teletext page, a caption
// channel or a DVB subtitle stream.
#include <cstdint>
#include <string>

struct TSubtitleTrack {
  std::string Name;      // at most 255 characters
  std::string Language;  // at most 3 characters
  int16_t Page = 0;      // teletext page number, or caption channel 1-4
  int16_t PID = 0;
  int16_t SubPage = 0;
  uint8_t Charset = 0;   // the teletext TLanguage
  uint8_t Kind = 0;      // 0 teletext, 1 closed captions, 2 DVB subtitles
};
