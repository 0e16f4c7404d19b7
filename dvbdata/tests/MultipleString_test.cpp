/*
 * Checks that TMultipleString reads a counted list of language-tagged strings from a byte reader,
 * and that cut-off input leaves it empty.
 */
#include "dvbdata/text/MultipleString.h"

#include <gtest/gtest.h>

#include <vector>

using namespace dvb;

TEST(MultipleString, SegmentsAndLanguages) {
  const std::vector<uint8_t> bytes = {
      2,                                     // number_strings
      'e', 'n', 'g', 3,                      // three segments
      0, 0, 3, 'A', 'b', 'c',                // uncompressed
      1, 0, 2, 0xFF, 0xFF,                   // Huffman: skipped
      0, 0, 4, 'd', 0, 'x', 'y',             // cut at the zero byte
      's', 'p', 'a', 1, 0, 0, 2, 'H', 'o',
      'T', 'A', 'I', 'L'};
  rtl::ByteReader r(bytes.data(), bytes.size());
  TMultipleString s(r);
  ASSERT_EQ(s.Count(), 2);
  EXPECT_EQ(s.Get(0).Language, "eng");
  // The segments of one string are joined: "Abc" from the first, nothing from the Huffman one, "d"
  // from the third.
  EXPECT_EQ(s.Get(0).Text, "Abcd");
  EXPECT_EQ(s.Get(1).Language, "spa");
  EXPECT_EQ(s.Get(1).Text, "Ho");
  // An index outside 0 to Count() - 1 gives an empty entry.
  EXPECT_EQ(s.Get(2).Text, "");
  EXPECT_EQ(s.Get(-1).Language, "");
  // The skipped segment and the bytes behind the zero are consumed too, so just "TAIL" is left in
  // the reader.
  EXPECT_EQ(r.pos(), bytes.size() - 4);
  s.Clear();
  EXPECT_EQ(s.Count(), 0);
}

TEST(MultipleString, TruncatedInputStopsInsideTheBytes) {
  const std::vector<uint8_t> cases[] = {
      {},
      {0},
      {5, 'e', 'n', 'g', 1, 0, 0, 200, 'a'},  // segment longer than the data
      {1, 'e', 'n'},
  };
  for (const auto& bytes : cases) {
    rtl::ByteReader r(bytes.data(), bytes.size());
    TMultipleString s(r);
    EXPECT_EQ(s.Count(), 0);
    EXPECT_LE(r.pos(), bytes.size());
  }
}
