#pragma once
// Program files with a version record of the tests' choosing: a minimal
// 64-bit ELF file holding one named section, and the 16-byte record of
// platform/rtl/VersionInfo.h. Header only.
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// Header, one section named `section` holding `record`, the section-name
// table and the section headers.
inline std::vector<uint8_t> MakeElf(const std::string& section, const std::vector<uint8_t>& record) {
  std::vector<uint8_t> f = {0x7F, 'E', 'L', 'F', 2, 1, 1};
  f.resize(64, 0);
  const size_t recordOff = f.size();
  for (uint8_t b : record) f.push_back(b);
  const size_t namesOff = f.size();
  const std::string names = std::string("\0", 1) + section + '\0' + ".shstrtab" + '\0';
  for (char c : names) f.push_back(uint8_t(c));
  while (f.size() % 8) f.push_back(0);
  const size_t shoff = f.size();
  auto put = [&](size_t at, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) f[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  auto header = [&](uint32_t name, uint64_t off, uint64_t size) {
    const size_t at = f.size();
    f.resize(at + 64, 0);
    put(at, name, 4);
    put(at + 0x18, off, 8);
    put(at + 0x20, size, 8);
  };
  header(0, 0, 0);
  header(1, recordOff, record.size());
  header(uint32_t(2 + section.size()), namesOff, names.size());
  put(0x28, shoff, 8);
  put(0x3A, 64, 2);
  put(0x3C, 3, 2);
  put(0x3E, 2, 2);
  return f;
}

inline std::vector<uint8_t> VersionRecord(uint16_t major, uint16_t minor, uint16_t release, uint16_t build,
                                          uint32_t flags, uint32_t signature = 0xFEEF04BD) {
  std::vector<uint8_t> r;
  for (int i = 0; i < 4; ++i) r.push_back(uint8_t(signature >> (8 * i)));
  for (uint16_t v : {major, minor, release, build}) {
    r.push_back(uint8_t(v));
    r.push_back(uint8_t(v >> 8));
  }
  for (int i = 0; i < 4; ++i) r.push_back(uint8_t(flags >> (8 * i)));
  return r;
}

}  // namespace testing_support
