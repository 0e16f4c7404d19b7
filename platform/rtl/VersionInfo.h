#pragma once
// Fixed version information of a program file. A program built here carries
// a 16-byte record in its own ELF section, written from the build's version
// (see ORVANTA_VERSION_RECORD); reading it from a file needs no loading.
//
// Record, little-endian: u32 signature 0xFEEF04BD, u16 major, u16 minor,
// u16 release, u16 build, u32 file flags.
#include <cstdint>
#include <string>

namespace rtl {

constexpr uint32_t VersionSignature = 0xFEEF04BD;
constexpr uint32_t VS_FF_PRERELEASE = 0x2;
constexpr const char* VersionSectionName = ".orvanta_version";

struct TFixedFileInfo {
  uint16_t major = 0, minor = 0, release = 0, build = 0;
  uint32_t fileFlags = 0;
};

// False when the file cannot be read, is no 64-bit little-endian ELF file,
// or holds no valid record.
bool GetFileVersionInfo(const std::string& path, TFixedFileInfo& info);

}  // namespace rtl

// Defines the record in the object file that uses it; that object must be
// linked into the program (reference something else it defines).
#define ORVANTA_VERSION_RECORD(name, major, minor, release, build, flags)                                  \
  __attribute__((used, section(".orvanta_version"))) const unsigned char name[16] = {                       \
      0xBD, 0x04, 0xEF, 0xFE, (major) & 0xFF, ((major) >> 8) & 0xFF, (minor) & 0xFF, ((minor) >> 8) & 0xFF, \
      (release) & 0xFF, ((release) >> 8) & 0xFF, (build) & 0xFF, ((build) >> 8) & 0xFF, (flags) & 0xFF,    \
      ((flags) >> 8) & 0xFF, ((flags) >> 16) & 0xFF, ((flags) >> 24) & 0xFF}
