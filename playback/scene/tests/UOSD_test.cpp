// The channel banner: its background gradient, its drawing in the fixed test
// font, text shortening, the upload's colour key and the show and hide
// transitions.
#include "playback/scene/UOSD.h"

#include "playback/scene/tests/OverlayTestSupport.h"

namespace playback::overlay_test {

class OSDFixture : public OverlayFixture {
protected:
  void SetUp() override {
    OverlayFixture::SetUp();
    osd_ = new TOSD(&scene_, gdi::TestFontName);
    ASSERT_TRUE(scene_.AddTexture(osd_));
    osd_->SetColors(TOSDColors{});
  }
  TOSD* osd_ = nullptr;
};

TEST_F(OSDFixture, GradientRowsFollowTheFormula) {
  // Channel c of row y: start + y * (end - start) / h, to the nearest integer
  // (halves to the even one), in exact integer arithmetic.
  const auto expected = [](int s, int e, int y, int h) {
    const int num = s * h + y * (e - s);  // positive: channels are 0..255
    int q = num / h;
    const int r2 = 2 * (num % h);
    if (r2 > h || (r2 == h && q % 2 == 1)) ++q;
    return q;
  };
  const TOSDColors c;
  const gdi::Bitmap& bg = osd_->Background();
  ASSERT_EQ(bg.Height(), 100);
  for (int y = 0; y < bg.Height(); ++y) {
    const gdi::TColor want = gdi::RGB(expected(68, 35, y, 100), expected(125, 73, y, 100), expected(176, 117, y, 100));
    ASSERT_EQ(bg.GetColor(0, y), want) << "row " << y;
    ASSERT_EQ(bg.GetColor(719, y), want) << "row " << y;
  }
  EXPECT_EQ(bg.GetColor(0, 0), c.StartColor);
  EXPECT_EQ(osd_->Alpha, 230);
  EXPECT_EQ(osd_->Quad, (TFloatRect{-1, -0.55f, 1, -1}));
}

TEST_F(OSDFixture, BannerPictures) {
  struct TCase {
    const char* Name;
    int32_t Number;
    bool Marker;
    bool Gradient;
  } cases[] = {
      {"osd_number", 12, false, true},
      {"osd_no_number", -1, false, true},
      {"osd_marker", 7, true, true},
      {"osd_wide_number", 123456, false, true},  // four 40-pixel digits pass 150
      {"osd_plain_blue", 3, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOSDColors colors;
    colors.Gradient = c.Gradient;
    colors.StartColor = gdi::RGB(200, 0, 0);  // unused when plain
    osd_->SetColors(c.Gradient ? TOSDColors{} : colors);
    osd_->DrawInfo(c.Number, "Now", c.Marker, gdi::DEFAULT_CHARSET, "Fourth", "Third", "Title");
    EXPECT_TRUE(testing_support::MatchesSnapshot(osd_->Picture(), OverlaySnapshot(c.Name)));
  }
  // Plain: blue, whatever the gradient colours are.
  EXPECT_EQ(osd_->Picture().GetColor(300, 95), gdi::clBlue);
}

TEST_F(OSDFixture, LongTextsStayInsideTheirWidth) {
  const std::string long_(200, 'W');
  const gdi::TColor white = gdi::clWhite;
  for (const int32_t number : {-1, 5}) {
    SCOPED_TRACE(number);
    osd_->SetColors(TOSDColors{.Gradient = false});
    osd_->DrawInfo(number, long_, false, gdi::DEFAULT_CHARSET, long_, long_, long_);
    const int x0 = number == -1 ? 10 : 142, limit = number == -1 ? 550 : 400;
    const gdi::Bitmap& b = osd_->Picture();
    // Nothing of the texts lies right of their limit, up to the clock's bar.
    for (int y = 10; y < 90; ++y)
      for (int x = x0 + 10 + limit; x < 720 - 140; ++x) ASSERT_NE(b.GetColor(x, y), white) << x << "," << y;
    // The small lines start at x0 + 10.
    EXPECT_EQ(b.GetColor(x0 + 10, 12), white);
    EXPECT_NE(b.GetColor(x0 + 9, 12), white);
  }
  // Whole characters go, never half of one.
  gdi::Bitmap scratch(10, 10);
  gdi::TCanvas canvas(scratch);
  canvas.Font.Name = gdi::TestFontName;
  const int one = canvas.TextWidth("\xC3\xA4");
  EXPECT_EQ(ShortenText(canvas, "\xC3\xA4\xC3\xA4", one + 1), "\xC3\xA4");
}

TEST_F(OSDFixture, UploadKeepsTheKeySeeThrough) {
  // RGB(22, 22, 22) goes up with alpha 0, RGB(22, 22, 23) with the banner's alpha.
  osd_->SetColors({.Gradient = true,
                   .StartColor = gdi::RGB(22, 22, 22),
                   .EndColor = gdi::RGB(22, 22, 22),
                   .FontColor = gdi::RGB(22, 22, 23),
                   .Alpha = 180});
  osd_->SetVisible(true);
  const gdi::Bitmap up = TexturePicture(*osd_);
  ASSERT_EQ(up.Width(), 720);
  EXPECT_EQ(up.GetPixel(5, 5), 0x00161616u);
  EXPECT_EQ(up.GetPixel(720 - 139, 50), 0xB4161617u);  // the clock's bar
}

TEST_F(OSDFixture, ShowAndHideTransitions) {
  osd_->DrawInfo(1, "a", false, gdi::DEFAULT_CHARSET, "", "", "t");
  EXPECT_FALSE(osd_->HasTexture) << "drawn while hidden: nothing uploaded";
  osd_->SetVisible(true);
  EXPECT_TRUE(osd_->HasTexture);
  EXPECT_EQ(osd_->TransitionKind, tkShow);
  Frames(4);
  const float progress = osd_->Progress;
  EXPECT_NEAR(progress, 0.2f, 1e-5);
  osd_->SetVisible(true);  // no second transition
  EXPECT_FLOAT_EQ(osd_->Progress, progress);
  Frames(30);
  EXPECT_TRUE(osd_->HasTexture);
  osd_->SetVisible(false);
  EXPECT_EQ(osd_->TransitionKind, tkHide);
  EXPECT_FLOAT_EQ(osd_->Progress, 0);
  Frames(19);
  EXPECT_TRUE(osd_->HasTexture);
  Frames(2);
  EXPECT_FALSE(osd_->HasTexture) << "released once the hide transition ended";
  // A reset while shown uploads again at once.
  osd_->SetVisible(true);
  osd_->DeviceLost();
  osd_->DeviceReset();
  EXPECT_TRUE(osd_->HasTexture);
  EXPECT_FALSE(osd_->NeedsUpload);
}

TEST(OSDInstance, OneBannerFreedWithTheScene) {
  TOSD* osd = GetOSD();
  EXPECT_EQ(GetOSD(), osd);
  delete osd;  // as the scene frees it
  TOSD* next = GetOSD();
  ASSERT_NE(next, nullptr);
  delete next;
}

}  // namespace playback::overlay_test
