/*
 * Finds a program's version record by walking the ELF structures by hand: the file header leads to
 * the section table, the table to the section names, and the matching name to the record. Offsets
 * and sizes taken from the file are compared with its size before a seek or an allocation relies
 * on them.
 */
#include "platform/rtl/VersionInfo.h"

#include <cstring>
#include <vector>

#include "platform/rtl/ByteReader.h"
#include "platform/rtl/Files.h"

namespace rtl {

namespace {

bool ReadAt(TFileStream& f, int64_t offset, size_t size, std::vector<uint8_t>& out) {
  out.resize(size);
  return f.Seek(offset, TFileStream::soBeginning) == offset && f.Read(out.data(), size) == size;
}

}  // namespace

bool GetFileVersionInfo(const std::string& path, TFixedFileInfo& info) {
  // Reset up front, so a refused file leaves zeros rather than an earlier call's values.
  info = {};
  TFileStream f;
  if (!f.Open(path, TFileStream::fmOpenRead)) return false;
  const int64_t fileSize = f.Size();
  std::vector<uint8_t> buf;
  if (!ReadAt(f, 0, 64, buf)) return false;
  ByteReader h(buf.data(), buf.size());
  if (h.u32be() != 0x7F454C46 || h.u8() != 2 /* 64-bit */ || h.u8() != 1 /* little-endian */) return false;
  h.seek(0x28);
  const uint64_t shoff = h.u64le();
  h.seek(0x3A);
  const uint16_t shentsize = h.u16le(), shnum = h.u16le(), shstrndx = h.u16le();
  if (!h.ok() || shentsize < 64 || shnum == 0 || shstrndx >= shnum) return false;
  const uint64_t tableSize = uint64_t(shentsize) * shnum;
  // Subtracting instead of adding keeps the test from wrapping: with shoff near 2^64, shoff +
  // tableSize would come out small and pass.
  if (shoff > uint64_t(fileSize) || tableSize > uint64_t(fileSize) - shoff) return false;
  std::vector<uint8_t> table;
  if (!ReadAt(f, int64_t(shoff), size_t(tableSize), table)) return false;

  struct Section { uint32_t name; uint64_t offset, size; };
  auto section = [&](size_t i) {
    ByteReader r(table.data() + i * shentsize, shentsize);
    Section s{r.u32le(), 0, 0};
    r.seek(0x18);
    s.offset = r.u64le();
    s.size = r.u64le();
    return s;
  };
  const Section names = section(shstrndx);
  if (names.offset > uint64_t(fileSize) || names.size > uint64_t(fileSize) - names.offset || names.size > (1u << 24))
    return false;
  std::vector<uint8_t> strtab;
  if (!ReadAt(f, int64_t(names.offset), size_t(names.size), strtab)) return false;
  // Counts the closing NUL, so a longer section name that merely starts with the wanted one does
  // not match.
  const size_t wantLen = std::strlen(VersionSectionName) + 1;
  for (size_t i = 0; i < shnum; ++i) {
    const Section s = section(i);
    if (s.name >= strtab.size() || strtab.size() - s.name < wantLen ||
        std::memcmp(strtab.data() + s.name, VersionSectionName, wantLen) != 0)
      continue;
    // The section table alone takes at least 64 bytes within fileSize, so fileSize - 16 cannot
    // wrap.
    if (s.size < 16 || s.offset > uint64_t(fileSize) - 16) return false;
    std::vector<uint8_t> rec;
    if (!ReadAt(f, int64_t(s.offset), 16, rec)) return false;
    ByteReader r(rec.data(), rec.size());
    if (r.u32le() != VersionSignature) return false;
    info.major = r.u16le();
    info.minor = r.u16le();
    info.release = r.u16le();
    info.build = r.u16le();
    info.fileFlags = r.u32le();
    return r.ok();
  }
  return false;
}

}  // namespace rtl
