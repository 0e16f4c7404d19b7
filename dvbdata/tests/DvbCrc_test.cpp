/*
 * Checks the CRC routines against a known value, a bitwise reference and each other. The reference
 * settles what is right; the table version then serves as the yardstick for running registers and
 * for a dense sweep of lengths. The last test covers the section check built on the same CRC.
 */
#include "dvbdata/si/DvbCrc.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "testing/TsBuilder.h"

using namespace dvb;

namespace {
const uint8_t* AsBytes(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }
}

TEST(DvbCrc, CheckValue) {
  EXPECT_EQ(Crc32Mpeg2(AsBytes("123456789"), 9), 0x0376E6E7u);
  EXPECT_EQ(CrcMpeg2(AsBytes("123456789"), 9), 0xE7E67603u);  // stored bytes read little-endian
  // No bytes leave the start register as it is, since no final inversion is applied.
  EXPECT_EQ(Crc32Mpeg2(nullptr, 0), 0xFFFFFFFFu);
}

TEST(DvbCrc, TableMatchesBitwiseReferenceAtEveryLengthAndSplit) {
  std::vector<uint8_t> data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 131 + 7);
  for (size_t n = 0; n <= data.size(); ++n) {
    ASSERT_EQ(Crc32Mpeg2(data.data(), n), testing_support::ReferenceCrc32Mpeg2(data.data(), n)) << n;
    // Continuing a run gives the same as one run.
    const size_t half = n / 3;
    // The result of the first part is passed in as the start register of the second; for n = 300
    // the parts are 100 and 200 bytes.
    ASSERT_EQ(Crc32Mpeg2(data.data() + half, n - half, Crc32Mpeg2(data.data(), half)), Crc32Mpeg2(data.data(), n));
  }
}

TEST(DvbCrc, FastPathMatchesReferenceAtEveryAlignmentLengthAndStart) {
  // 4200 bytes leave room for the largest offset plus the largest length, 15 + 4096 = 4111.
  std::vector<uint8_t> data(4200);
  uint32_t x = 0x9E3779B9u;
  // A fixed seed makes each run use the same bytes; the top byte is taken because the low bits of
  // such a generator repeat quickly.
  for (auto& b : data) b = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
  for (size_t offset = 0; offset < 16; ++offset) {
    // The lengths sit on and next to multiples of 64, where block loops and their remainders meet.
    for (size_t n : {size_t(0), size_t(63), size_t(64), size_t(127), size_t(128), size_t(129), size_t(143),
                     size_t(191), size_t(192), size_t(255), size_t(256), size_t(1000), size_t(1021), size_t(4096)}) {
      const uint8_t* p = data.data() + offset;
      const uint32_t want = testing_support::ReferenceCrc32Mpeg2(p, n);
      ASSERT_EQ(Crc32Mpeg2(p, n), want) << offset << " " << n;
      ASSERT_EQ(detail::Crc32Mpeg2Table(p, n), want) << offset << " " << n;
      for (uint32_t start : {0u, 0x12345678u, 0x80000001u})  // any running register, not only the initial one
        ASSERT_EQ(Crc32Mpeg2(p, n, start), detail::Crc32Mpeg2Table(p, n, start)) << offset << " " << n;
    }
  }
  for (size_t n = 0; n <= 600; ++n) ASSERT_EQ(Crc32Mpeg2(data.data(), n), detail::Crc32Mpeg2Table(data.data(), n)) << n;
  std::vector<uint8_t> ones(1024, 0xFF), zeros(1024, 0);
  EXPECT_EQ(Crc32Mpeg2(ones.data(), ones.size()), testing_support::ReferenceCrc32Mpeg2(ones.data(), ones.size()));
  EXPECT_EQ(Crc32Mpeg2(zeros.data(), zeros.size()), testing_support::ReferenceCrc32Mpeg2(zeros.data(), zeros.size()));
}

TEST(DvbCrc, CheckSectionCrc) {
  std::vector<uint8_t> s = testing_support::BuildLongSection({.tableId = 0x4E, .body = {1, 2, 3, 4, 5}});
  EXPECT_TRUE(CheckSectionCrc(s.data(), s.size()));
  EXPECT_EQ(Crc32Mpeg2(s.data(), s.size()), 0u);  // a whole section runs to zero
  for (size_t i = 0; i < s.size(); ++i) {
    // One bit is flipped at a time, in the stored CRC bytes too, and put back before the next
    // pass.
    s[i] ^= 0x01;
    EXPECT_FALSE(CheckSectionCrc(s.data(), s.size())) << i;
    s[i] ^= 0x01;
  }
  EXPECT_FALSE(CheckSectionCrc(s.data(), s.size() - 1));
  // Four bytes or fewer are never a section, even when they would "match".
  const uint8_t tiny[] = {0xFF, 0xFF, 0xFF, 0xFF};
  // Four 0xFF bytes cancel the start register to zero, so a bare test for zero would accept them;
  // the length has to reject them.
  for (size_t n = 0; n <= 4; ++n) EXPECT_FALSE(CheckSectionCrc(tiny, n));
  EXPECT_FALSE(CheckSectionCrc(nullptr, 0));
}
