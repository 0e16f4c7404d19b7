#include "streamengine/headers/H264Sps.h"

#include <gtest/gtest.h>

#include "streamengine/headers/tests/HeaderBuilders.h"

using namespace streamengine;
using namespace streamengine::testing;

TEST(H264Sps, HighProfileWithoutVui) {
  const Bytes b = H264Sps({});
  TFormatInfo f;
  ASSERT_TRUE(ParseH264Sps(b, f));
  EXPECT_EQ(f.Kind, skH264Video);
  EXPECT_EQ(f.Width, 1920);
  EXPECT_EQ(f.Height, 1088);
  EXPECT_FALSE(f.Interlaced);
  EXPECT_EQ(f.FrameRate, 25000);
  EXPECT_EQ(f.BitRate, 0);
  EXPECT_EQ(f.Profile, 100);
  EXPECT_EQ(f.Level, 40);
  // 1:1 counts as the picture's own shape, 16:9 here.
  EXPECT_EQ(f.AspectX, 16);
  EXPECT_EQ(f.AspectY, 9);

  TMpgInfo m;
  ASSERT_TRUE(MpgParseH264Sps(b, m));
  EXPECT_TRUE(m.IsH264);
  EXPECT_EQ(m.Width, 1920);
  EXPECT_EQ(m.BitRate, 10000000);
  EXPECT_EQ(m.AspectX, 1);
  EXPECT_EQ(m.AspectY, 1);
  EXPECT_EQ(m.Profile, 0);
}

TEST(H264Sps, SampleAspect) {
  struct Case { int idc, sarW, sarH; int32_t fx, fy, mx, my; };
  // 1440x1088: idc 14 (4:3) is known to the demultiplexer's reader only.
  const Case cases[] = {
      {14, 0, 0, 16, 9, 1, 1},
      {13, 0, 0, 160 * 1440, 99 * 1088, 160 * 1440, 99 * 1088},  // 2.14: no class
      {2, 0, 0, 12 * 1440, 11 * 1088, 12 * 1440, 11 * 1088},     // 1.44: no class
      {255, 4, 3, 16, 9, 4 * 1440, 3 * 1088},
      {0, 0, 0, 4, 3, 1, 1},      // unspecified: 1440 / 1088 is 1.32, class 4:3
      {200, 0, 0, 4, 3, 1, 1},    // reserved
  };
  for (const Case& c : cases) {
    H264Params p{.widthMbs = 90};
    p.vuiPresent = true;
    p.vui.aspectIdc = c.idc;
    p.vui.sarWidth = c.sarW;
    p.vui.sarHeight = c.sarH;
    const Bytes b = H264Sps(p);
    TFormatInfo f;
    ASSERT_TRUE(ParseH264Sps(b, f)) << c.idc;
    EXPECT_EQ(f.AspectX, c.fx) << c.idc;
    EXPECT_EQ(f.AspectY, c.fy) << c.idc;
    TMpgInfo m;
    ASSERT_TRUE(MpgParseH264Sps(b, m)) << c.idc;
    EXPECT_EQ(m.AspectX, c.mx) << c.idc;
    EXPECT_EQ(m.AspectY, c.my) << c.idc;
  }
}

TEST(H264Sps, HugeAspectTermsAreReducedToFit) {
  // 8192 macroblocks wide with a 65535:2 sample aspect: the product needs more than 32 bits.
  H264Params p{.widthMbs = 8192, .heightMapUnits = 4};
  p.vuiPresent = true;
  p.vui.aspectIdc = 255;
  p.vui.sarWidth = 65535;
  p.vui.sarHeight = 2;
  TMpgInfo m;
  ASSERT_TRUE(MpgParseH264Sps(H264Sps(p), m));
  EXPECT_EQ(m.Width, 131072);
  EXPECT_GT(m.AspectX, 0);
  EXPECT_NEAR(double(m.AspectX) / m.AspectY, 65535.0 * 131072 / (2.0 * 64), 1e-3 * 65535.0 * 131072 / 128);
}

TEST(H264Sps, FrameRateFromTiming) {
  struct Case { uint32_t tick, scale; bool fixed, frameMbsOnly; int32_t f, m; };
  const Case cases[] = {
      {1, 50, true, true, 25000, 25000},         // field rate halved for a progressive stream
      {1, 50, true, false, 25000, 50000},        // but not for an interlaced one
      {1001, 60000, true, true, 29970, 29970},
      {1001, 120000, true, false, 59940, 59940},  // above 60,000 halved
      {1, 50, false, true, 25000, 25000},        // not fixed: the default
      {0, 50, true, true, 25000, 25000},         // no tick: the default
      {1, 48, true, true, 24000, 24000},
  };
  for (const Case& c : cases) {
    H264Params p{.frameMbsOnly = c.frameMbsOnly};
    p.vuiPresent = true;
    p.vui.timing = true;
    p.vui.unitsInTick = c.tick;
    p.vui.timeScale = c.scale;
    p.vui.fixedRate = c.fixed;
    p.vui.colourDescription = true;
    const Bytes b = H264Sps(p);
    TFormatInfo f;
    ASSERT_TRUE(ParseH264Sps(b, f));
    EXPECT_EQ(f.FrameRate, c.f) << c.tick << "/" << c.scale;
    EXPECT_EQ(f.Interlaced, !c.frameMbsOnly);
    EXPECT_EQ(f.Height, c.frameMbsOnly ? 1088 : 2176);
    TMpgInfo m;
    ASSERT_TRUE(MpgParseH264Sps(b, m));
    EXPECT_EQ(m.FrameRate, c.m) << c.tick << "/" << c.scale;
  }
}

TEST(H264Sps, SyntaxVariants) {
  // Each variant must still reach the picture size and the VUI timing behind it.
  H264Params variants[] = {
      {.profile = 66, .constraints = 0xC0},  // Baseline: no chroma fields
      {.profile = 77},
      {.profile = 122, .chromaFormat = 3},
      {.profile = 144},
      {.scalingLists = true},
      {.pocType = 1},
      {.pocType = 2},
      {.cropping = true},
  };
  for (H264Params& p : variants) {
    p.widthMbs = 45;
    p.heightMapUnits = 36;
    p.vuiPresent = true;
    p.vui.timing = true;
    p.vui.timeScale = 60;
    TFormatInfo f;
    ASSERT_TRUE(ParseH264Sps(H264Sps(p), f)) << p.profile << " " << p.pocType;
    EXPECT_EQ(f.Width, 720);
    EXPECT_EQ(f.Height, 576);  // never cropped
    EXPECT_EQ(f.FrameRate, 30000);
    EXPECT_EQ(f.Profile, p.profile);
  }
  // The probes' reader gives up on scaling lists.
  TMpgInfo m;
  EXPECT_FALSE(MpgParseH264Sps(H264Sps({.scalingLists = true}), m));
}

TEST(H264Sps, RefusedUnits) {
  const H264Params refused[] = {
      {.nalRefIdc = 0}, {.profile = 244}, {.profile = 67}, {.constraints = 0x01}, {.constraints = 0x08},
  };
  for (const H264Params& p : refused) {
    TFormatInfo f;
    f.Width = 5;
    EXPECT_FALSE(ParseH264Sps(H264Sps(p), f));
    EXPECT_EQ(f.Width, 5);
  }
  Bytes pps = H264Sps({});
  pps[4] = 0x68;  // NAL type 8
  TFormatInfo f;
  EXPECT_FALSE(ParseH264Sps(pps, f));
  Bytes forbidden = H264Sps({});
  forbidden[4] |= 0x80;
  EXPECT_FALSE(ParseH264Sps(forbidden, f));
  // Every cut of an SPS with VUI fails; the whole one parses.
  H264Params p;
  p.vuiPresent = true;
  p.vui.aspectIdc = 255;
  p.vui.sarWidth = 1;
  p.vui.sarHeight = 1;
  p.vui.timing = true;
  const Bytes full = H264Sps(p);
  for (size_t n = 0; n + 1 < full.size(); ++n)
    EXPECT_FALSE(ParseH264Sps(std::span(full).first(n), f)) << n;
  EXPECT_TRUE(ParseH264Sps(full, f));
}

TEST(H264Sps, EmulationPreventionInsideTheSps) {
  H264Params p;
  p.vuiPresent = true;
  p.vui.timing = true;
  p.vui.unitsInTick = 1;    // 00 00 00 01 in the RBSP
  p.vui.timeScale = 0x300;  // 00 00 03 00
  const Bytes b = H264Sps(p);
  int escapes = 0;
  for (size_t i = 6; i < b.size(); ++i) escapes += b[i] == 3 && b[i - 1] == 0 && b[i - 2] == 0;
  ASSERT_GE(escapes, 1);
  TFormatInfo f;
  ASSERT_TRUE(ParseH264Sps(b, f));
  EXPECT_EQ(f.FrameRate, 384000);
}

TEST(H264Sps, SearchNeedsTheFourByteStartCode) {
  const Bytes sps = H264Sps({});
  const Bytes three(sps.begin() + 1, sps.end());
  TFormatInfo f;
  EXPECT_EQ(FindH264Sps(three, f), -1);
  const Bytes b = Concat({{0x00, 0x00, 0x00, 0x01, 0x09, 0xF0}, sps});
  EXPECT_EQ(FindH264Sps(b, f), 6);
  TMpgInfo m;
  EXPECT_EQ(MpgFindH264Sps(b, m), 6);
  EXPECT_EQ(m.Height, 1088);
}

TEST(H264Sps, AspectIsTheShownPicturesShape) {
  // 320x180 is coded as 320x192 and cropped; 320/192 would fall in no aspect class.
  // The size stays the coded one; the aspect follows the cropped picture.
  struct Case { bool vui; int cropRight, cropBottom; bool frameMbsOnly; int32_t fx, fy, mx, my; };
  const Case cases[] = {
      {false, 0, 6, true, 16, 9, 320, 180},
      {true, 0, 6, true, 16, 9, 320, 180},       // square samples
      {true, 0, 3, false, 16, 9, 320, 180},      // field pairs: the crop unit is 4 lines
      {false, 40, 0, true, 240, 192, 240, 192},  // 1.25: no class
      {false, 0, 96, true, 1, 1, 1, 1},          // a crop as tall as the picture is ignored
  };
  for (const Case& c : cases) {
    H264Params p{.widthMbs = 20, .heightMapUnits = c.frameMbsOnly ? 12 : 6, .frameMbsOnly = c.frameMbsOnly,
                 .cropping = true,
                 .cropRight = c.cropRight, .cropBottom = c.cropBottom, .vuiPresent = c.vui};
    if (c.vui) p.vui.aspectIdc = 1;
    const Bytes b = H264Sps(p);
    TFormatInfo f;
    ASSERT_TRUE(ParseH264Sps(b, f)) << c.cropBottom;
    EXPECT_EQ(f.Width, 320);
    EXPECT_EQ(f.Height, 192);
    EXPECT_EQ(f.AspectX, c.fx) << c.cropRight << " " << c.cropBottom;
    EXPECT_EQ(f.AspectY, c.fy) << c.cropRight << " " << c.cropBottom;
    TMpgInfo m;
    ASSERT_TRUE(MpgParseH264Sps(b, m));
    EXPECT_EQ(m.AspectX, c.mx) << c.cropRight << " " << c.cropBottom;
    EXPECT_EQ(m.AspectY, c.my) << c.cropRight << " " << c.cropBottom;
  }
}
