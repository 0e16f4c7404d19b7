#pragma once
// Writes skin packs: "SPAK", then per member a 35-byte header (name length,
// name in 30 bytes, zlib size little-endian) and the member's zlib stream at
// the best level. Members are sorted by name without regard to case, as the
// shipped packs are. Header only: for test programs that link zlib (orv_ui).
// tools/make_skin_pack.py writes the same bytes for the committed packs.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

struct TSkinPackMember {
  std::string Name;  // at most 30 bytes
  std::string Data;  // the member's plain bytes
};

// The zlib stream of data at the best level.
inline std::string CompressSkinMember(std::string_view data) {
  uLongf size = compressBound(uLong(data.size()));
  std::string packed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                uLong(data.size()), Z_BEST_COMPRESSION) != Z_OK)
    throw std::runtime_error("compress2 failed");
  packed.resize(size);
  return packed;
}

inline std::string WriteSkinPack(std::vector<TSkinPackMember> members) {
  std::stable_sort(members.begin(), members.end(), [](const TSkinPackMember& a, const TSkinPackMember& b) {
    return std::lexicographical_compare(a.Name.begin(), a.Name.end(), b.Name.begin(), b.Name.end(), [](char x, char y) {
      auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
      return uint8_t(lower(x)) < uint8_t(lower(y));
    });
  });
  std::string pack = "SPAK";
  for (const auto& m : members) {
    if (m.Name.size() > 30) throw std::invalid_argument("skin pack member name longer than 30 bytes: " + m.Name);
    const std::string packed = CompressSkinMember(m.Data);
    std::string name = m.Name;
    name.resize(30, '\0');
    pack += char(m.Name.size());
    pack += name;
    for (int i = 0; i < 4; ++i) pack += char(packed.size() >> (8 * i) & 0xFF);
    pack += packed;
  }
  return pack;
}

}  // namespace testing_support
