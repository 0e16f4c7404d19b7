/*
 * Tests the DVB subtitle decoder from CLUT colours and pixel strings up to whole PES packets and
 * TS input. Most decoder tests build segments, wrap them with SubtitlePes and hand them to a
 * Recorder, whose OnRender callback stores a bitmap and a PTS for every rendering. The assertions
 * then read those frames, or the state the decoder exposes through Regions, Cluts and
 * DisplayedRegionIds. That state lives on between Decode calls on one Recorder, so the order of
 * calls inside a test matters.
 */
#include "dvbdata/subtitles/DVBSubDecoder.h"

#include <gtest/gtest.h>

#include "dvbdata/subtitles/DVBSubPixels.h"
#include "testing/DvbSubBuilder.h"
#include "testing/TsBuilder.h"

using namespace dvb;
using namespace testing_support::dvbsub;
using testing_support::TsWriter;

namespace {

// Takes alpha last but stores it in the top byte. The casts come before the shifts because a
// uint8_t promotes to int, where 255 << 24 does not fit.
constexpr TSubColor Argb(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  return TSubColor(a) << 24 | TSubColor(r) << 16 | TSubColor(g) << 8 | b;
}
constexpr TSubColor kKey = 0xFFFF00FF;  // KeyColor 0xFF00FF as an opaque pixel

// A decoder that keeps what every rendering produced.
struct Recorder {
  TDVBSubDecoder dec;
  std::vector<gdi::Bitmap> frames;
  std::vector<int64_t> pts;
  // The callback captures this, so a Recorder has to stay where it was constructed; a copy would
  // bring along a callback that still writes into the first object.
  Recorder() {
    dec.OnRender = [this](TDVBSubDecoder&, const gdi::Bitmap& b, int64_t p) {
      frames.push_back(b);
      pts.push_back(p);
    };
  }
  // Makes one PES of the segments, which leads to at most one new frame. Passing std::nullopt as p
  // builds a PES without a PTS.
  void Decode(const std::vector<Bytes>& segments, std::optional<uint64_t> p = 90000) {
    const Bytes pes = SubtitlePes(p, segments);
    dec.DecodePes(pes);
  }
  // Needs at least one rendering, since back() on an empty vector is undefined. The reference can
  // dangle after the next rendering, because push_back may move the frames.
  const gdi::Bitmap& Last() const { return frames.back(); }
};

// Pixel codes of one region row after decoding one field into a fresh region.
std::vector<uint8_t> DecodeRow(uint8_t depth, const Bytes& data, int width = 16) {
  // 0xEE marks pixels that no string wrote, which tells them apart from pixels written with code
  // 0. The three rows leave room below the one that is returned.
  std::vector<uint8_t> pixels(size_t(width) * 3, 0xEE);
  DecodePixelData(data, TRegionPainter{pixels.data(), width, 3, depth}, 0, 0);
  return {pixels.begin(), pixels.begin() + width};
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A 4-bit string of single non-zero codes, ended.
Bytes Codes4(std::initializer_list<uint8_t> codes) {
  BitWriter w;
  // 0x11 announces 4-bit codes. A code of 0 cannot be passed in, because four zero bits introduce
  // a run or the end of the string. Codes4({1, 2}) gives the bytes 11 12 00.
  w.Put(0x11, 8);
  for (uint8_t c : codes) w.Put(c, 4);
  w.Put(0, 8);  // 0000 0 000: end of string
  return w.Take();
}

}  // namespace

TEST(DVBSubClutTest, DefaultTables) {
  const TClut c = DefaultSubtitleClut();
  // 2-bit entry 1 is white and entry 2 black.
  EXPECT_EQ(c.Colors2, (std::array<TSubColor, 4>{0, Argb(255, 255, 255, 255), Argb(0, 0, 0, 255),
                                                 Argb(127, 127, 127, 255)}));
  EXPECT_EQ(c.Colors4[0], 0u);
  EXPECT_EQ(c.Colors4[1], Argb(255, 0, 0, 255));
  EXPECT_EQ(c.Colors4[6], Argb(0, 255, 255, 255));
  EXPECT_EQ(c.Colors4[8], Argb(0, 0, 0, 255));
  EXPECT_EQ(c.Colors4[12], Argb(0, 0, 127, 255));
  // Samples from each group that bits 7 and 3 of the index select, plus indexes below 8, where
  // alpha is 63 or the entry is clear. For 0x23 = 0010 0011, bit 0 gives red 85, while bits 1 and
  // 5 give green 85 + 170 = 255.
  const struct {
    unsigned i;
    TSubColor color;
  } eight[] = {{0, 0},
               {1, Argb(255, 0, 0, 63)},
               {7, Argb(255, 255, 255, 63)},
               {0x10, Argb(170, 0, 0, 255)},
               {0x23, Argb(85, 255, 0, 255)},
               {0x08, Argb(0, 0, 0, 127)},
               {0x19, Argb(255, 0, 0, 127)},
               {0x80, Argb(127, 127, 127, 255)},
               {0xF7, Argb(255, 255, 255, 255)},
               {0x88, Argb(0, 0, 0, 255)},
               {0xFF, Argb(128, 128, 128, 255)}};
  for (const auto& e : eight) EXPECT_EQ(c.Colors8[e.i], e.color) << e.i;
}

TEST(DVBSubClutTest, YCrCbIsClampedAndYZeroIsTransparent) {
  // The arguments are Y, Cr, Cb and transparency. With neutral chroma of 128, Y passes through
  // unchanged: 235 stays 235 and is not stretched to 255.
  EXPECT_EQ(YCrCbToColor(235, 128, 128, 0), Argb(235, 235, 235, 255));
  EXPECT_EQ(YCrCbToColor(255, 255, 128, 0) >> 16 & 0xFF, 255u) << "red clamps, not wraps";
  EXPECT_EQ(YCrCbToColor(255, 255, 128, 0) >> 8 & 0xFF, 166u);
  EXPECT_EQ(YCrCbToColor(16, 128, 0, 0) & 0xFF, 0u) << "blue clamps at 0";
  // Y 0 wins over the other fields: the result is 0 even though T is 0, which otherwise means
  // opaque.
  EXPECT_EQ(YCrCbToColor(0, 10, 240, 0), 0u);
  // Alpha is the complement of T: 255 - 0x40 = 191 = 0xBF.
  EXPECT_EQ(YCrCbToColor(100, 128, 128, 0x40) >> 24, 0xBFu);
}

TEST(DVBSubClutTest, ClutSegmentEntries) {
  Recorder r;
  // The tables mask picks the target: 0x80 the 2-bit, 0x40 the 4-bit and 0x20 the 8-bit table,
  // 0xE0 all three. The short form keeps 6 bits of Y, so 0x03 becomes 0 and the entry turns
  // transparent; T 0x40 survives in its 2 bits and gives alpha 191.
  r.Decode({ClutDefinition(3, {{.entry = 1, .tables = 0x80, .fullRange = false, .y = 0x03, .cr = 0xF0, .cb = 0x10, .t = 0},
                               {.entry = 2, .tables = 0x40, .fullRange = true, .y = 0, .cr = 1, .cb = 2, .t = 3},
                               {.entry = 3, .tables = 0xE0, .fullRange = false, .y = 0x80, .cr = 0x80, .cb = 0x80, .t = 0x40},
                               {.entry = 5, .tables = 0xE0, .fullRange = true, .y = 200, .cr = 128, .cb = 128, .t = 0},
                               {.entry = 200, .tables = 0x20, .fullRange = true, .y = 50, .cr = 128, .cb = 128, .t = 255}})});
  const auto cluts = r.dec.Cluts();
  ASSERT_EQ(cluts.size(), 1u);
  const TClut& c = cluts[0];
  const TClut d = DefaultSubtitleClut();
  EXPECT_EQ(c.Id, 3);
  EXPECT_EQ(c.Colors2[1], 0u) << "Y bits 000000 in the two-byte form";
  EXPECT_EQ(c.Colors4[2], 0u) << "full-range Y 0";
  EXPECT_EQ(c.Colors2[3], Argb(128, 128, 128, 191));
  EXPECT_EQ(c.Colors4[3], Argb(128, 128, 128, 191));
  EXPECT_EQ(c.Colors8[3], Argb(128, 128, 128, 191));
  // Entry 2 was sent for the 4-bit table alone, so the same index in the 2-bit table must not
  // change.
  EXPECT_EQ(c.Colors2[2], d.Colors2[2]) << "entries not defined keep the defaults";
  EXPECT_EQ(c.Colors4[5], Argb(200, 200, 200, 255));
  // Entry 5 also names the 2-bit table, which has four entries. Were the index wrapped, 5 & 3 = 1
  // would replace this transparent colour with grey 200, as entry 5 comes after entry 1 in the
  // segment.
  EXPECT_EQ(c.Colors2[1 + 0], 0u);
  // T 255 gives alpha 0 but keeps the colour bytes, unlike Y 0, which clears the whole value.
  EXPECT_EQ(c.Colors8[200], Argb(50, 50, 50, 0));
  EXPECT_EQ(c.Colors8[5], Argb(200, 200, 200, 255));
}

TEST(DVBSubPixelsTest, CodeStrings) {
  // depth is that of the region, 0, 1 or 2 for 2, 4 or 8 bits, and may differ from the width of
  // the codes in data. Where the region is deeper, codes go through a map table; where it is
  // shallower, 4-bit codes are masked, so 0xF becomes 3 and 0x6 becomes 2, and 8-bit strings are
  // parsed but draw nothing.
  const struct {
    const char* name;
    uint8_t depth;
    Bytes data;
    std::vector<uint8_t> row;
  } cases[] = {
      {"2-bit singles and runs", 0,
       BitWriter().Put(0x10, 8).Put(1, 2).Put(2, 2).Put(3, 2)
           .Put(0, 2).Put(1, 1).Put(2, 3).Put(3, 2)   // 5 x 3
           .Put(0, 2).Put(0, 1).Put(1, 1)             // one 0
           .Put(0, 2).Put(0, 1).Put(0, 1).Put(1, 2)   // two 0
           .Put(1, 2).Put(0, 2).Put(0, 2).Put(0, 2)   // 1, end
           .Take(),
       {1, 2, 3, 3, 3, 3, 3, 3, 0, 0, 0, 1, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"2-bit long runs", 0,
       BitWriter().Put(0x10, 8).Put(0, 4).Put(2, 2).Put(4, 4).Put(2, 2).Put(0, 4).Put(0, 2).Take(),
       std::vector<uint8_t>(16, 2)},
      {"2-bit longest run", 0, BitWriter().Put(0x10, 8).Put(0, 4).Put(3, 2).Put(0, 8).Put(1, 2).Put(0, 6).Take(),
       std::vector<uint8_t>(16, 1)},
      {"2-bit through the 2-to-4 map", 1, BitWriter().Put(0x10, 8).Put(1, 2).Put(2, 2).Put(3, 2).Put(0, 8).Take(),
       {7, 8, 15, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"2-bit through the 2-to-8 map", 2, BitWriter().Put(0x10, 8).Put(1, 2).Put(2, 2).Put(3, 2).Put(0, 8).Take(),
       {0x77, 0x88, 0xFF, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"4-bit runs", 1,
       BitWriter().Put(0x11, 8).Put(0xA, 4)
           .Put(0, 4).Put(0, 1).Put(1, 3)              // 3 x 0
           .Put(0, 4).Put(2, 2).Put(1, 2).Put(9, 4)    // 5 x 9
           .Put(0, 4).Put(3, 2).Put(0, 2)              // one 0
           .Put(0, 4).Put(3, 2).Put(1, 2)              // two 0
           .Put(0xB, 4).Put(0, 8).Take(),
       {0xA, 0, 0, 0, 9, 9, 9, 9, 9, 0, 0, 0, 0xB, 0xEE, 0xEE, 0xEE}},
      {"4-bit long runs", 1,
       BitWriter().Put(0x11, 8).Put(0, 4).Put(3, 2).Put(2, 2).Put(0, 4).Put(5, 4).Put(0, 4).Put(3, 2).Put(3, 2)
           .Put(0, 8).Put(6, 4).Put(0, 8).Take(),
       {5, 5, 5, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 6, 6}},
      {"4-bit through the 4-to-8 map", 2, Codes4({1, 5, 15}),
       {0x11, 0x55, 0xFF, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"4-bit masked to a 2-bit region", 0, Codes4({0xF, 0x6}),
       {3, 2, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"8-bit runs", 2, Bytes{0x12, 0x07, 0x00, 0x05, 0x00, 0x85, 0x2A, 0x09, 0x00, 0x00},
       {7, 0, 0, 0, 0, 0, 0x2A, 0x2A, 0x2A, 0x2A, 0x2A, 9, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"8-bit skipped outside an 8-bit region", 1, Cat({Bytes{0x12, 0x07, 0x00, 0x85, 0x2A, 0x00, 0x00}, Codes4({4})}),
       {4, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"new 2-to-4 map", 1,
       Cat({Bytes{0x20, 0x12, 0x34}, BitWriter().Put(0x10, 8).Put(1, 2).Put(2, 2).Put(3, 2).Put(0, 8).Take()}),
       {2, 3, 4, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"new 2-to-8 and 4-to-8 maps", 2,
       Cat({Bytes{0x21, 0x10, 0x20, 0x30, 0x40}, BitWriter().Put(0x10, 8).Put(3, 2).Put(0, 8).Take(),
            Bytes{0x22, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0x99}, Codes4({15, 2})}),
       {0x40, 0x99, 2, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"unknown types are skipped", 1, Cat({Bytes{0x33, 0x44}, Codes4({3})}),
       {3, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
      {"runs past the right edge are cut", 2, Bytes{0x12, 0x00, 0xFF, 0x05, 0x00, 0x00, 0x12, 0x00, 0x00},
       std::vector<uint8_t>(16, 5)},
      {"truncated string", 1, Bytes{0x11, 0x12},
       {1, 2, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
  };
  // Run lengths carry an offset. In "4-bit long runs" the first length field is 0, which means 9
  // pixels of code 5; the second is 0 with the longer form, which means 25 pixels of code 6, of
  // which the 7 left in the 16-pixel row are drawn.
  for (const auto& c : cases) EXPECT_EQ(DecodeRow(c.depth, c.data), c.row) << c.name;
}

TEST(DVBSubPixelsTest, EndOfLineSkipsALineAndMapsResetPerCall) {
  std::vector<uint8_t> px(4 * 5, 0);
  const TRegionPainter region{px.data(), 4, 5, 1};
  // Drawn from column 1 of row 0. Each F0 returns to column 1 and goes down two rows, as rows of
  // one field alternate with the other's. The map 11 11 turns 2-bit code 2 into 1 on row 2, and on
  // row 4 just three of the five nines fit before the right edge.
  const Bytes field = Cat({Bytes{0x20, 0x11, 0x11}, Codes4({1}), Bytes{0xF0},
                           BitWriter().Put(0x10, 8).Put(2, 2).Put(0, 8).Take(), Bytes{0xF0}, Codes4({9, 9, 9, 9, 9})});
  DecodePixelData(field, region, 1, 0);
  // The map set by the first call is gone for the next one.
  DecodePixelData(BitWriter().Put(0x10, 8).Put(2, 2).Put(0, 8).Take(), region, 0, 1);
  // Row 1 comes from the second call: code 2 becomes 8 there through the default map, not 1.
  EXPECT_EQ(px, (std::vector<uint8_t>{0, 1, 0, 0,  //
                                      8, 0, 0, 0,  //
                                      0, 1, 0, 0,  //
                                      0, 0, 0, 0,  //
                                      0, 9, 9, 9}));
}

namespace {

// A 4-bit region 1 of w x h at (x, y) on page, with object 5 at (0, 0) and CLUT 1.
std::vector<Bytes> OneRegion(uint16_t x, uint16_t y, uint16_t w, uint16_t h, uint8_t state = 2,
                             uint8_t regionId = 1) {
  // The page composition goes first because a region composition for a region the page has not
  // listed is ignored. Object 5 is placed but has no pixels yet; callers append its data.
  return {PageComposition(state, {{regionId, x, y}}),
          RegionComposition({.id = regionId, .width = w, .height = h, .clutId = 1, .objects = {{.id = 5}}})};
}

// Appends after the region composition, so that object data arrives when the region that places
// the object is known.
std::vector<Bytes> With(std::vector<Bytes> a, std::initializer_list<Bytes> more) {
  a.insert(a.end(), more.begin(), more.end());
  return a;
}

}  // namespace

TEST(DVBSubDecoderTest, RendersRegionPixelsThroughTheClut) {
  Recorder r;
  // The top field writes 1, A, 3 to row 20. The bottom field writes row 21: one pixel of code 0 as
  // an explicit run, then code 2. The fourth column is left at the region's fill.
  r.Decode(With(OneRegion(10, 20, 4, 2), {ObjectPixels(5, Codes4({1, 0xA, 3}), BitWriter().Put(0x11, 8).Put(0, 4).Put(3, 2).Put(0, 2).Put(2, 4).Put(0, 8).Take())}), 12345);
  ASSERT_EQ(r.frames.size(), 1u);
  const gdi::Bitmap& b = r.Last();
  // 720 x 576 is the display size as long as no display definition has been received.
  EXPECT_EQ(b.Width(), 720);
  EXPECT_EQ(b.Height(), 576);
  EXPECT_EQ(r.pts.back(), 12345);
  const TClut d = DefaultSubtitleClut();
  EXPECT_EQ(b.GetPixel(10, 20), d.Colors4[1]);
  EXPECT_EQ(b.GetPixel(11, 20), d.Colors4[0xA]);
  EXPECT_EQ(b.GetPixel(12, 20), d.Colors4[3]);
  EXPECT_EQ(b.GetPixel(13, 20), kKey) << "code equal to the region's code stays key colour";
  EXPECT_EQ(b.GetPixel(10, 21), kKey) << "code 0 written by the string, equal to Code4 0";
  EXPECT_EQ(b.GetPixel(11, 21), d.Colors4[2]);
  EXPECT_EQ(b.GetPixel(9, 20), kKey);
  EXPECT_EQ(b.GetPixel(0, 0), kKey);
}

TEST(DVBSubDecoderTest, BottomFieldLengthZeroRepeatsTheTopField) {
  Recorder r;
  // The top field has rows 0 and 2, split by F0. With no bottom data the same strings are drawn
  // again from row 1, so rows 1 and 3 become copies of them.
  r.Decode(With(OneRegion(0, 0, 3, 4), {ObjectPixels(5, Cat({Codes4({1, 2}), Bytes{0xF0}, Codes4({3})}), {})}));
  const auto regions = r.dec.Regions();
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0].Pixels, (std::vector<uint8_t>{1, 2, 0, 1, 2, 0, 3, 0, 0, 3, 0, 0}));
}

TEST(DVBSubDecoderTest, MapTablesDoNotLeakIntoLaterObjects) {
  Recorder r;
  const Bytes twoBitOne = BitWriter().Put(0x10, 8).Put(1, 2).Put(0, 8).Take();
  // Object 5 loads a map that sends every 2-bit code to 3. Object 6 uses the same string two
  // columns further on and must get 7 from the default map. The empty bottom fields repeat both
  // results on row 1.
  r.Decode({PageComposition(2, {{1, 0, 0}}),
            RegionComposition({.id = 1, .width = 4, .height = 2, .objects = {{.id = 5, .x = 0}, {.id = 6, .x = 2}}}),
            ObjectPixels(5, Cat({Bytes{0x20, 0x33, 0x33}, twoBitOne}), {}), ObjectPixels(6, twoBitOne, {})});
  EXPECT_EQ(r.dec.Regions()[0].Pixels, (std::vector<uint8_t>{3, 0, 7, 0, 3, 0, 7, 0}));
}

TEST(DVBSubDecoderTest, PageStatesAndTheDisplayedRegions) {
  Recorder r;
  r.Decode(With(OneRegion(0, 0, 2, 1, 2, 1), {ObjectPixels(5, Codes4({1, 1}), {})}));
  // Normal case adding region 2: region 1 is kept but only what the page lists is drawn.
  r.Decode({PageComposition(0, {{2, 4, 0}}), RegionComposition({.id = 2, .width = 2, .height = 1, .objects = {{.id = 7}}}),
            ObjectPixels(7, Codes4({2, 2}), {})});
  EXPECT_EQ(r.dec.Regions().size(), 2u);
  EXPECT_EQ(r.dec.DisplayedRegionIds(), (std::vector<uint8_t>{2}));
  const TClut d = DefaultSubtitleClut();
  EXPECT_EQ(r.Last().GetPixel(0, 0), kKey);
  EXPECT_EQ(r.Last().GetPixel(4, 0), d.Colors4[2]);
  // A later set without a page composition keeps showing region 2.
  r.Decode({ClutDefinition(9, {})});
  EXPECT_EQ(r.Last().GetPixel(4, 0), d.Colors4[2]);
  // A composition listing no region clears the screen.
  r.Decode({PageComposition(0, {})});
  EXPECT_EQ(r.Last().GetPixel(4, 0), kKey);
  // Clearing the screen empties the list of displayed regions, not the regions themselves; the
  // acquisition point below relies on region 1 still being there.
  EXPECT_EQ(r.dec.Regions().size(), 2u);
  // Acquisition point: known regions are filled with code 0.
  r.Decode({PageComposition(1, {{1, 0, 0}})});
  EXPECT_EQ(r.dec.Regions()[0].Pixels, (std::vector<uint8_t>{0, 0}));
  // Mode change: everything before is gone.
  r.Decode({PageComposition(2, {{3, 0, 0}})});
  // Region 3 exists as soon as the page lists it, even though no region composition for it has
  // come.
  ASSERT_EQ(r.dec.Regions().size(), 1u);
  EXPECT_EQ(r.dec.Regions()[0].Id, 3);
  EXPECT_TRUE(r.dec.Cluts().size() <= 1u);
  // One frame for each of the six Decode calls, including the one that carried nothing but a CLUT.
  EXPECT_EQ(r.frames.size(), 6u);
}

TEST(DVBSubDecoderTest, RegionCompositionFieldsAndFill) {
  Recorder r;
  r.Decode({PageComposition(2, {{1, 0, 0}}),
            RegionComposition({.id = 1, .fill = true, .width = 3, .height = 2, .depth = 3, .clutId = 4, .code8 = 0x42,
                               .code4 = 5, .code2 = 2, .objects = {{.id = 9, .type = 1, .x = 7, .y = 8, .foreground = 1, .background = 2}}}),
            RegionComposition({.id = 77, .width = 3, .height = 2})});  // unknown region: ignored
  const auto regions = r.dec.Regions();
  ASSERT_EQ(regions.size(), 1u);
  const TRegion& g = regions[0];
  // The segment codes the depth one higher than TRegion keeps it: 3 becomes 2, and 2 << 2 gives 8
  // bits per pixel.
  EXPECT_EQ(g.Depth, 2);
  EXPECT_EQ(g.ClutId, 4);
  EXPECT_EQ(g.Code8, 0x42);
  EXPECT_EQ(g.Code4, 5);
  EXPECT_EQ(g.Code2, 2);
  // An 8-bit region takes its fill from Code8; Code4 and Code2 are stored but play no part here.
  EXPECT_EQ(g.Pixels, std::vector<uint8_t>(6, 0x42)) << "filled with the region's own code";
  // The fill does not show, since pixels whose code equals the region's own code stay key colour.
  EXPECT_EQ(r.Last().GetPixel(0, 0), kKey);
}

TEST(DVBSubDecoderTest, SizesFromTheStreamAreBounded) {
  Recorder r;
  r.Decode({DisplayDefinition(1920, 1080)});
  EXPECT_EQ(r.Last().Width(), 1920);
  EXPECT_EQ(r.Last().Height(), 1080);
  r.Decode({DisplayDefinition(65535, 65535)});
  // An oversized definition is refused as a whole and the previous size stays in force.
  EXPECT_EQ(r.dec.DisplayWidth(), 1920);
  r.Decode({DisplayDefinition(720, 576)});
  // A region larger than the display is refused; so are regions beyond the area budget.
  r.Decode({PageComposition(2, {{1, 0, 0}}), RegionComposition({.id = 1, .width = 65535, .height = 65535})});
  // The region is still listed; it just gets no pixel memory.
  EXPECT_TRUE(r.dec.Regions()[0].Pixels.empty());
  std::vector<PageRegion> many;
  std::vector<Bytes> segs;
  for (uint8_t id = 0; id < 10; ++id) many.push_back({id, 0, 0});
  segs.push_back(PageComposition(2, many));
  for (uint8_t id = 0; id < 10; ++id) segs.push_back(RegionComposition({.id = id, .width = 720, .height = 576}));
  r.Decode(segs);
  size_t allocated = 0;
  for (const auto& g : r.dec.Regions()) allocated += g.Pixels.size();
  // Pixels take one byte each, so each region asks for 720 x 576 = 414720 bytes. The sum has to
  // hit the budget exactly, with later regions left empty. Ten regions are requested, so this
  // shows a refusal only while RegionAreaPerDisplay is below ten.
  EXPECT_EQ(allocated, size_t(720 * 576 * TDVBSubDecoder::RegionAreaPerDisplay));
}

TEST(DVBSubDecoderTest, RegionOutsideTheDisplayIsNotDrawn) {
  Recorder r;
  // The region starts at row 500 and is 100 rows high, so it would end at row 600 of a 576-row
  // display. It is kept but left out entirely, not clipped: row 500 has pixels of code 1 and still
  // shows the key colour.
  r.Decode(With(OneRegion(0, 500, 720, 100), {ObjectPixels(5, Codes4({1, 1, 1}), {})}));
  EXPECT_EQ(r.dec.Regions().size(), 1u);
  for (int y : {500, 575}) EXPECT_EQ(r.Last().GetPixel(0, y), kKey);
}

TEST(DVBSubDecoderTest, CharacterObjectsAreDrawnAsText) {
  Recorder r;
  // Region offset plus object offset puts the text at (110, 405). The text starts with character
  // 1, which the expected box below leaves out. Its hex escape ends at the H because that is no
  // hex digit; a word starting with A to F would be swallowed by it.
  r.Decode({PageComposition(2, {{1, 100, 400}}),
            RegionComposition({.id = 1, .width = 400, .height = 40,
                               .objects = {{.id = 3, .type = 1, .x = 10, .y = 5, .foreground = 1, .background = 8}}}),
            ObjectText(3, u"\x0001Hallo")});
  const auto regions = r.dec.Regions();
  ASSERT_TRUE(regions[0].HasText);
  const gdi::Bitmap& b = r.Last();
  const TClut d = DefaultSubtitleClut();
  gdi::TFont font;
  // The height has to match the one the decoder draws with, as the measured size decides which
  // pixels count as inside the box.
  font.Height = 21;
  const gdi::TSize size = gdi::TextExtent(font, "Hallo");
  int fg = 0, bg = 0, other = 0;
  // The scan starts above and left of the region, so it catches text or background spilling out of
  // the box as well as region pixels that should have stayed key colour.
  for (int y = 395; y < 440; ++y)
    for (int x = 100; x < 200; ++x) {
      const gdi::Pixel p = b.GetPixel(x, y);
      const bool inside = x >= 110 && x < 110 + size.cx && y >= 405 && y < 405 + size.cy;
      if (!inside) {
        EXPECT_EQ(p, kKey) << x << "," << y;
        continue;
      }
      if (p == d.Colors4[1]) ++fg;
      else if (p == d.Colors4[8]) ++bg;
      else ++other;  // anti-aliased edges
    }
  // Lower bounds instead of exact counts, since the number of glyph and edge pixels depends on the
  // font rasterizer.
  EXPECT_GT(fg, 30);
  EXPECT_GT(bg, 200);
  EXPECT_GT(other, 10);
}

TEST(DVBSubDecoderTest, MalformedPesIsIgnored) {
  Recorder r;
  Bytes pes = SubtitlePes(1, OneRegion(0, 0, 2, 2));
  Bytes wrongId = pes;
  // Byte 8 of a PES header holds the length of the optional fields, so 9 + pes[8] is the first
  // payload byte, index 14 when those fields are a bare PTS. Replacing that data identifier must
  // make the decoder drop the whole PES.
  wrongId[9 + pes[8]] = 0x21;
  r.dec.DecodePes(wrongId);
  // This one ends after 7 bytes, before the header length at byte 8 can be read.
  r.dec.DecodePes(Bytes{0, 0, 1, 0xBD, 0, 3, 0x80});
  EXPECT_TRUE(r.frames.empty());
  // A segment longer than the data ends the loop, and what came before still counts.
  Bytes cut = SubtitlePes(1, {PageComposition(2, {{1, 0, 0}}), Segment(0x11, Bytes(50, 0))});
  // The last segment still claims 50 data bytes, but fewer remain after the cut.
  cut.resize(cut.size() - 20);
  r.dec.DecodePes(cut);
  EXPECT_EQ(r.frames.size(), 1u);
  EXPECT_EQ(r.dec.Regions().size(), 1u);
  // No PTS flag: none.
  r.Decode({}, std::nullopt);
  // Even a PES without segments renders, and NoPts stands in for the missing time.
  EXPECT_EQ(r.pts.back(), TDVBSubDecoder::NoPts);
}

TEST(DVBSubDecoderTest, PesFromPacketsIsDecodedOnceAtItsLength) {
  Recorder r;
  r.dec.SetPid(0x123);
  ASSERT_EQ(r.frames.size(), 1u) << "a new PID renders an empty display";
  // Selecting the PID already in use must neither reset the decoder nor render again.
  r.dec.SetPid(0x123);
  EXPECT_EQ(r.frames.size(), 1u);
  // Big enough to span several packets.
  auto segs = OneRegion(0, 0, 300, 4);
  Bytes field;
  // Each pass adds three bytes, so 400 passes give 1200. At no more than 184 payload bytes per TS
  // packet that takes at least seven packets.
  for (int i = 0; i < 400; ++i) field = Cat({field, Codes4({1, 2})});
  segs.push_back(ObjectPixels(5, field, {}));
  const Bytes pes = SubtitlePes(900, segs);
  TsWriter ts;
  const auto packets = ts.Pes(0x123, pes);
  ASSERT_GT(packets.size(), 5u);
  // Holds back the last packet. The PES must not be decoded early, yet has to be decoded as soon
  // as its stated length is reached, without waiting for the next PES to start.
  for (size_t i = 0; i + 1 < packets.size(); ++i) r.dec.ProcessPacket(packets[i]);
  EXPECT_EQ(r.frames.size(), 1u);
  r.dec.ProcessPacket(packets.back());
  ASSERT_EQ(r.frames.size(), 2u);
  EXPECT_EQ(r.pts.back(), 900);
  EXPECT_EQ(r.dec.LastPts(), 900);
  // Other PIDs and repeated packets change nothing.
  for (const auto& p : TsWriter().Pes(0x124, pes)) r.dec.ProcessPacket(p);
  // The packet carries the same continuity counter as the one before, which marks it as a repeat.
  r.dec.ProcessPacket(packets.back());
  EXPECT_EQ(r.frames.size(), 2u);

  // A lost packet drops the PES being assembled; the next one decodes.
  const auto again = ts.Pes(0x123, SubtitlePes(1800, segs));
  // Leaving out packet 2 breaks the continuity count. The packets after it belong to a PES that
  // has lost bytes, so they must not lead to a rendering.
  for (size_t i = 0; i < again.size(); ++i)
    if (i != 2) r.dec.ProcessPacket(again[i]);
  EXPECT_EQ(r.frames.size(), 2u);
  for (const auto& p : ts.Pes(0x123, SubtitlePes(2700, segs))) r.dec.ProcessPacket(p);
  EXPECT_EQ(r.frames.size(), 3u);
  // The PTS goes from 900 straight to 2700; 1800 belonged to the dropped PES.
  EXPECT_EQ(r.pts.back(), 2700);

  // Selecting another PID frees the regions and renders once.
  r.dec.SetPid(0x200);
  EXPECT_EQ(r.frames.size(), 4u);
  EXPECT_TRUE(r.dec.Regions().empty());
  EXPECT_EQ(r.Last().GetPixel(0, 0), kKey);
  TDVBSubDecoder none;
  for (const auto& p : packets) none.ProcessPacket(p);  // PID 8191 accepts nothing
  EXPECT_TRUE(none.Regions().empty());
}
