/*
 * Packs requests into fixed-size blocks by writing values at set byte offsets, and unpacks PID
 * lists and adapter records from such bytes. The functions share no state, and each block is
 * returned by value. Counts are limited before they steer a loop or a copy, so excess input is cut
 * off without an error.
 */
#include "hardware/skystar/USkyBlocks.h"

#include <algorithm>

#include "platform/rtl/ByteReader.h"
#include "platform/rtl/CodePage.h"

namespace hardware {

namespace {
constexpr size_t kNameAt = 28, kNameChars = 31;
constexpr uint32_t kPidMark = 0x1FFF;
}  // namespace

TSkyBlock<352> SkyStreamBlock(uint32_t streamSet, uint32_t streamNr) {
  TSkyBlock<352> b;
  b.Put32(0, streamSet);
  // The mark goes into word streamNr + 17. Number 70 lands at byte 348, the last word of the
  // block, so streamNr must not exceed 70.
  b.Put32(4 * (size_t(streamNr) + 17), kPidMark);
  return b;
}

TSkyBlock<32> SkySwitchBlock(uint32_t streamSet, bool start) {
  TSkyBlock<32> b;
  b.Put32(0, streamSet);
  b.Put32(4, start ? 1 : 0);
  return b;
}

TSkyBlock<90> SkyPidListBlock(std::span<const uint16_t> pids, bool add) {
  TSkyBlock<90> b;
  const size_t n = std::min(pids.size(), SkyPidListMax);
  b.Put32(0, SkyFilteredStream);
  // The count written is the shortened one, matching the PIDs that follow.
  b.Put32(4, uint32_t(n));
  for (size_t i = 0; i < n; ++i) b.Put16(8 + 2 * i, pids[i]);
  b.Put32(86, add ? 1 : 0);
  return b;
}

std::vector<uint16_t> SkyPidListPids(const TSkyBlock<90>& block) {
  // The count comes out of the block itself, so it is limited again before it is used.
  const size_t n = std::min<size_t>(block.Get32(4), SkyPidListMax);
  std::vector<uint16_t> pids;
  for (size_t i = 0; i < n; ++i) pids.push_back(block.Get16(8 + 2 * i));
  return pids;
}

TSkyBlock<160> SkyPidMaskBlock() {
  TSkyBlock<160> b;
  b.Put32(0, 0x8000);
  b.Put32(132, 0x8000);
  return b;
}

TSkyBlock<32> SkyRegisterBlock(uint32_t reg, uint32_t mode, uint32_t value) {
  TSkyBlock<32> b;
  b.Put32(0, reg);
  b.Put32(4, mode);
  b.Put32(8, value);
  return b;
}

TSkyBlock<20> SkyDiSEqCBlock(std::span<const uint8_t> message) {
  TSkyBlock<20> b;
  // After the 4-byte length, 16 of the 20 bytes remain for the message.
  const size_t n = std::min<size_t>(message.size(), 16);
  b.Put32(0, uint32_t(n));
  std::copy_n(message.begin(), n, b.Bytes.begin() + 4);
  return b;
}

std::vector<TSkyAdapterRecord> ReadSkyAdapterList(std::span<const uint8_t> list, uint32_t count) {
  std::vector<TSkyAdapterRecord> out;
  // The division ignores an incomplete record at the end of the list.
  const size_t n = std::min<size_t>({count, SkyMaxAdapters, list.size() / SkyAdapterRecordSize});
  for (size_t i = 0; i < n; ++i) {
    rtl::ByteReader r(list.subspan(i * SkyAdapterRecordSize, SkyAdapterRecordSize));
    TSkyAdapterRecord a;
    a.Key = r.u32le();
    const auto mac = r.bytes(6);
    std::copy(mac.begin(), mac.end(), a.Mac.begin());
    // Key and MAC end at byte 10; the next value starts at 12.
    r.seek(12);
    a.Kind = r.u32le();
    a.Filtering = r.u32le();
    r.seek(kNameAt);
    std::u16string name;
    for (size_t c = 0; c < kNameChars; ++c) {
      const char16_t ch = char16_t(r.u16le());
      // A name that fills all 31 units needs no terminator.
      if (ch == 0) break;
      name.push_back(ch);
    }
    a.Name = rtl::Utf16ToUtf8(name);
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace hardware
