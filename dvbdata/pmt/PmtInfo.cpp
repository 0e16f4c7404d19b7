/*
 * Looks up a PID among the audio tracks in use and strips language text for display.
 */
#include "dvbdata/pmt/PmtInfo.h"

#include <algorithm>

namespace dvb {

bool HasAudioPid(const TPMTInfo& info, uint16_t pid) {
  const int32_t count = std::clamp(info.AudioCount, 0, MaxAudioTracks);
  return std::find(info.AudioPids.begin(), info.AudioPids.begin() + count, pid) != info.AudioPids.begin() + count;
}

std::string CleanLanguageText(std::string_view text) {
  size_t first = 0, last = text.size();
  while (first < last && uint8_t(text[first]) <= 0x20) ++first;
  while (last > first && uint8_t(text[last - 1]) <= 0x20) --last;
  std::string out;
  for (char c : text.substr(first, last - first)) {
    const uint8_t b = uint8_t(c);
    // A space inside the text stays, while a tab there is dropped: "a", tab, "b" gives "ab".
    if (b < 0x20 || (b >= 0x80 && b <= 0xBF)) continue;
    out += c;
  }
  return out;
}

}  // namespace dvb
