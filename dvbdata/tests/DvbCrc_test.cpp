#include "dvbdata/si/DvbCrc.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "testing/TsBuilder.h"

using namespace dvb;

namespace {
const uint8_t* Bytes(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }
}

TEST(DvbCrc, CheckValue) {
  EXPECT_EQ(Crc32Mpeg2(Bytes("123456789"), 9), 0x0376E6E7u);
  EXPECT_EQ(CrcMpeg2(Bytes("123456789"), 9), 0xE7E67603u);  // stored bytes read little-endian
  EXPECT_EQ(Crc32Mpeg2(nullptr, 0), 0xFFFFFFFFu);
}

TEST(DvbCrc, TableMatchesBitwiseReferenceAtEveryLengthAndSplit) {
  std::vector<uint8_t> data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 131 + 7);
  for (size_t n = 0; n <= data.size(); ++n) {
    ASSERT_EQ(Crc32Mpeg2(data.data(), n), testing_support::ReferenceCrc32Mpeg2(data.data(), n)) << n;
    // Continuing a run gives the same as one run.
    const size_t half = n / 3;
    ASSERT_EQ(Crc32Mpeg2(data.data() + half, n - half, Crc32Mpeg2(data.data(), half)), Crc32Mpeg2(data.data(), n));
  }
}

TEST(DvbCrc, CheckSectionCrc) {
  std::vector<uint8_t> s = testing_support::BuildLongSection({.tableId = 0x4E, .body = {1, 2, 3, 4, 5}});
  EXPECT_TRUE(CheckSectionCrc(s.data(), s.size()));
  EXPECT_EQ(Crc32Mpeg2(s.data(), s.size()), 0u);  // a whole section runs to zero
  for (size_t i = 0; i < s.size(); ++i) {
    s[i] ^= 0x01;
    EXPECT_FALSE(CheckSectionCrc(s.data(), s.size())) << i;
    s[i] ^= 0x01;
  }
  EXPECT_FALSE(CheckSectionCrc(s.data(), s.size() - 1));
  // Four bytes or fewer are never a section, even when they would "match".
  const uint8_t tiny[] = {0xFF, 0xFF, 0xFF, 0xFF};
  for (size_t n = 0; n <= 4; ++n) EXPECT_FALSE(CheckSectionCrc(tiny, n));
  EXPECT_FALSE(CheckSectionCrc(nullptr, 0));
}
