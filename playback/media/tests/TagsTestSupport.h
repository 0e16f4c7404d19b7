#pragma once
// Fixture paths and small builders of tag bytes for the tag and AVI tests.
#include <cstdint>
#include <string>
#include <vector>

namespace playback::media::testing {

inline std::string TagFixture(const std::string& name) { return std::string(ORV_PLAYBACK_MEDIA_FIXTURES) + "/" + name; }

inline void Put(std::vector<uint8_t>& b, const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
inline void PutBe32(std::vector<uint8_t>& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(uint8_t(v >> s));
}
inline void PutLe32(std::vector<uint8_t>& b, uint32_t v) {
  for (int s = 0; s < 32; s += 8) b.push_back(uint8_t(v >> s));
}
inline void PutSyncsafe(std::vector<uint8_t>& b, uint32_t v) {
  for (int s = 21; s >= 0; s -= 7) b.push_back(uint8_t((v >> s) & 0x7F));
}

}  // namespace playback::media::testing
