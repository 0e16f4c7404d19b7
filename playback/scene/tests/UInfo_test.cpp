// The info and caption bands, the radio picture, the loading animation and
// the DVB subtitle overlay, on the virtual clock.
#include "playback/scene/UInfo.h"

#include "core/Resources.h"
#include "core/SysFuncs.h"
#include "platform/gdi/Picture.h"
#include "playback/scene/tests/OverlayTestSupport.h"
#include "testing/DvbSubBuilder.h"
#include "testing/TempDir.h"

namespace playback::overlay_test {

class InfoFixture : public OverlayFixture {
protected:
  // Builds a texture on the fixture's scene, passing further arguments on to its constructor, and
  // lists it there; a refusal by AddTexture fails the test. The tests use the returned pointer but
  // do not delete it.
  template <class T, class... A>
  T* Add(A&&... args) {
    T* t = new T(&scene_, std::forward<A>(args)...);
    EXPECT_TRUE(scene_.AddTexture(t));
    return t;
  }
};

TEST_F(InfoFixture, BandPictures) {
  struct TCase {
    const char* Name;
    bool Caption;
    // A "|" starts a new line and a low control byte changes the colour. Some literals below are
    // split because a hex escape swallows following hex digits: "\x05five" would begin with the
    // single character 0x5F, and "\x07cyan" with 0x7C, which is "|" itself.
    std::string Text;
  } cases[] = {
      {"info_two_lines", false, "Volume|50 %"},
      {"info_leading_bar", false, "|\x03green\x05" "five\x02red"},
      {"caption", true, "Caption \x07" "cyan|\x04yellow"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Both branches end as a TInfoDisplay pointer, so the caption takes the same steps as the info
    // band and differs just in what its own class draws.
    TInfoDisplay* band = c.Caption ? Add<TTxTSubtitle>(gdi::TestFontName) : Add<TInfoDisplay>(gdi::TestFontName);
    // The band stays hidden here, so the picture compared is the one ShowText draws into the
    // band's own bitmap, with no need of a texture.
    band->ShowText(c.Text);
    EXPECT_TRUE(testing_support::MatchesSnapshot(band->Picture(), OverlaySnapshot(c.Name)));
  }
}

TEST(ColouredLines, CentredLinesOneLineHeightApartAndCodeFiveIsGreen) {
  gdi::Bitmap b(200, 80);
  // Starts from a bitmap filled with the key colour, so a pixel that still has that colour was not
  // drawn on. Returns the height of one text line in this font, which the checks use as the row of
  // the second line.
  const auto draw = [&](const std::string& text) {
    b.Fill(gdi::TColor(kTransparentKey));
    gdi::TCanvas c(b);
    c.Brush.Style = gdi::TBrushStyle::bsClear;
    c.Font.Name = gdi::TestFontName;
    c.Font.Height = 10;
    c.Font.Color = gdi::clWhite;
    DrawColouredLines(c, 0, 0, text);
    return c.TextHeight(text);
  };
  // "ab|cdef": two lines, each centred; the control byte takes no room.
  const int lh = draw("ab|c\x01" "def");
  EXPECT_EQ(b.GetColor(90, 0), gdi::clWhite);  // "ab" spans 90..110
  EXPECT_EQ(b.GetColor(89, 0), gdi::TColor(kTransparentKey));
  EXPECT_EQ(b.GetColor(110, 0), gdi::TColor(kTransparentKey));
  EXPECT_EQ(b.GetColor(80, lh), gdi::clWhite);  // "c" at 80, then green "def"
  // "cdef" is four 10-pixel characters, so it starts at (200 - 40) / 2 = 80 and ends before 120.
  // If the control byte took room, the line would be 50 wide and start at 75. Columns 90 and 119
  // are the first of "d" and the last of "f", so the colour must hold to the line's end.
  EXPECT_EQ(b.GetColor(90, lh), gdi::RGB(0, 128, 0));
  EXPECT_EQ(b.GetColor(119, lh), gdi::RGB(0, 128, 0));
  // A leading "|" leaves the first line empty.
  draw("|x");
  // One character centres at (200 - 10) / 2 = 95. The line height from the first drawing still
  // holds, as the font is the same.
  EXPECT_EQ(b.GetColor(95, 0), gdi::TColor(kTransparentKey));
  EXPECT_EQ(b.GetColor(95, lh), gdi::clWhite);
  // Code 5 draws as code 3 does.
  draw("\x05x");
  // A copy is needed, because the next draw refills the same bitmap before it is compared.
  const gdi::Bitmap five = b;
  draw("\x03x");
  EXPECT_EQ(five, b);
  EXPECT_EQ(b.GetColor(95, 0), gdi::RGB(0, 255, 0));
  const gdi::TColor table[8] = {gdi::RGB(0, 128, 0),   gdi::RGB(255, 0, 0),   gdi::RGB(0, 255, 0),
                                gdi::RGB(255, 255, 0), gdi::RGB(0, 255, 0),   gdi::RGB(254, 0, 254),
                                gdi::RGB(0, 255, 255), gdi::RGB(255, 255, 255)};
  // Codes count from 1, hence the index code - 1; entries 2 and 4, for codes 3 and 5, are equal.
  // The cast to int makes a failure print the number instead of a control character.
  for (uint8_t code = 1; code <= 8; ++code) EXPECT_EQ(OverlayCodeColor(code), table[code - 1]) << int(code);
}

// The order of calls decides whether a countdown runs. ShowText or SetDuration on a visible band
// starts one, with 7000 ms when no duration was given. The same call before SetVisible starts
// none, and the band stays up.
TEST_F(InfoFixture, AutoHideTimer) {
  // Each case: steps on the band, then how long it stays visible.
  struct TCase {
    const char* Name;
    std::function<void(TInfoDisplay&)> Steps;
    uint64_t VisibleFor;  // 0: stays
  } cases[] = {
      {"text while hidden, then shown: no timer",
       [](TInfoDisplay& d) {
         d.ShowText("x");
         d.SetVisible(true);
       },
       0},
      {"text while shown", [](TInfoDisplay& d) { d.SetVisible(true), d.ShowText("x"); }, 7000},
      {"duration while shown", [](TInfoDisplay& d) { d.SetVisible(true), d.SetDuration(1500); }, 1500},
      {"duration while hidden, then shown", [](TInfoDisplay& d) { d.SetDuration(1500), d.SetVisible(true); }, 0},
      {"duration 0 keeps the text",
       [](TInfoDisplay& d) {
         d.SetDuration(0);
         d.SetVisible(true);
         d.ShowText("x");
       },
       0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TInfoDisplay* band = Add<TInfoDisplay>(gdi::TestFontName);
    c.Steps(*band);
    EXPECT_TRUE(band->HasTexture);
    // A case without a timer is watched for 60000 ms, well past the 7000 ms default, so a timer
    // started by mistake would show.
    const uint64_t until = c.VisibleFor ? c.VisibleFor : 60000;
    // Stops one millisecond short to pin the exact limit: with 1500 the band must still be visible
    // after 1499 ms and be gone after the next one.
    Pass(until - 1);
    EXPECT_TRUE(band->Visible());
    Pass(1);
    EXPECT_EQ(band->Visible(), c.VisibleFor == 0);
    if (c.VisibleFor) {
      // Visible() turns false as soon as the time is up, while the texture lives on until the hide
      // transition has been drawn. 25 frames are enough for that; the banner's hide in
      // UOSD_test.cpp ends within 21.
      EXPECT_EQ(band->TransitionKind, tkHide);
      Frames(25);
      EXPECT_FALSE(band->HasTexture);
    }
  }
}

TEST_F(InfoFixture, PictureFilesLoadOnceAndBadOnesStayHidden) {
  testing_support::TempDir dir;
  const auto png = gdi::EncodePng(scene_test::Quarters(64, 48));
  const std::string good = dir.file("radio.png"), cut = dir.file("cut.png");
  ASSERT_TRUE(rtl::WriteFileBytes(good, std::string_view(reinterpret_cast<const char*>(png.data()), png.size())));
  // 40 bytes hold the 8-byte PNG signature and the 25-byte IHDR chunk and break off 7 bytes into
  // the next chunk. The file exists and begins like a PNG, but has no pixels.
  ASSERT_TRUE(rtl::WriteFileBytes(cut, std::string_view(reinterpret_cast<const char*>(png.data()), 40)));
  struct TCase {
    std::string File;
    bool Shown;
    const char* Log;
  } cases[] = {
      {good, true, nullptr},
      {dir.file("missing.jpg"), false, "picture file missing"},
      {cut, false, "picture file not loaded"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    auto* picture = Add<TInfoPicture>();
    // The log keeps lines from earlier cases, so the check is on the increase and not on the
    // total.
    const int logged = c.Log ? OverlayLogLines(c.Log) : 0;
    picture->LoadFromFile(c.File);
    // The repeated call tests how the name is remembered: the good file is not loaded again, the
    // cut one is not tried again, and the missing one is.
    picture->LoadFromFile(c.File);
    picture->SetVisible(true);
    // SetVisible(true) is refused when there is no picture, so the flag and the texture agree in
    // the failing cases too.
    EXPECT_EQ(picture->Visible(), c.Shown);
    EXPECT_EQ(picture->HasTexture, c.Shown);
    // One line per attempt; a missing file forgets its name with the texture, so it is tried again.
    if (c.Log) {
      EXPECT_EQ(OverlayLogLines(c.Log), logged + (c.File == cut ? 1 : 2));
    }
    if (c.Shown) {
      EXPECT_EQ(picture->Loads(), 1) << "the same name loads once";
      EXPECT_EQ(picture->PictureWidth, 64);
      EXPECT_EQ(picture->Quad, (TFloatRect{-1, 1, 1, -1}));
      picture->SetVisible(false);  // no transition: gone at once
      EXPECT_FALSE(picture->HasTexture);
    }
  }
}

TEST_F(InfoFixture, ProgramResources) {
  // The resources are looked up here by bare name, while the overlay below is given the name with
  // an extension.
  for (const char* name : {"RADIO", "LOADING"}) EXPECT_FALSE(core::FindProgramResource(name).empty()) << name;
  auto* radio = Add<TInfoPicture>();
  radio->LoadFromResource("RADIO.JPG");
  EXPECT_FALSE(radio->NotShowable());
  EXPECT_EQ(radio->Picture().Width(), 720);
  radio->SetVisible(true);
  EXPECT_TRUE(radio->HasTexture);
  auto* none = Add<TInfoPicture>();
  none->LoadFromResource("NOPE.PNG");
  // An unknown resource ends as a missing file does: the picture refuses to become visible.
  none->SetVisible(true);
  EXPECT_FALSE(none->Visible());
}

TEST_F(InfoFixture, AnimationCyclesItsFrames) {
  auto* anim = Add<TAnimationPicture>();
  anim->LoadAnimation("LOADING.PNG", 8);
  ASSERT_EQ(anim->FrameCount(), 8);
  EXPECT_FALSE(anim->HasTexture);
  gdi::Bitmap strip;
  ASSERT_TRUE(core::LoadPictureStream(core::FindProgramResource("LOADING"), strip, false));
  // The strip holds eight frames of equal width side by side. A frame is uploaded centred in a 720
  // x 576 picture, so dx and dy are half of the room left over.
  const int fw = strip.Width() / 8, dx = (720 - fw) / 2, dy = (576 - strip.Height()) / 2;
  anim->SetVisible(true);
  std::vector<int> drawn;
  for (int tick = 0; tick < 10; ++tick) {
    // FrameIndex() already points at the next frame, so one step back is taken modulo 8. Adding 7
    // avoids a negative number: index 1 gives 0, and index 0 gives 7.
    const int frame = (anim->FrameIndex() + 7) % 8;  // the one just drawn
    drawn.push_back(frame);
    const gdi::Bitmap up = TexturePicture(*anim);
    ASSERT_EQ(up.Width(), 720);
    for (int x = 0; x < fw; x += 7)
      for (int y = 0; y < strip.Height(); y += 5)
        ASSERT_EQ(up.GetColor(dx + x, dy + y), strip.GetColor(frame * fw + x, y)) << frame << ": " << x << "," << y;
    // One interval moves the animation on by one frame. Ten rounds over eight frames therefore
    // pass the wrap and end with frames 0 and 1 again.
    Pass(TAnimationPicture::FrameInterval);
  }
  EXPECT_EQ(drawn, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 0, 1}));
  anim->SetVisible(false);
  const int at = anim->FrameIndex();
  Pass(1000);
  EXPECT_EQ(anim->FrameIndex(), at) << "the frame timer stops when hidden";
  // No frames: nothing to show.
  auto* empty = Add<TAnimationPicture>();
  // The resource itself is good; the frame count of 0 alone must keep the animation from being
  // shown.
  empty->LoadAnimation("LOADING.PNG", 0);
  empty->SetVisible(true);
  EXPECT_FALSE(empty->Visible());
}

// --- DVB subtitles ---------------------------------------------------------

// The decoder's page as the overlay must upload it: the key colour see-through.
gdi::Bitmap KeyedPage(const gdi::Bitmap& page) {
  gdi::Bitmap out = page;
  // A TColor keeps red in its low byte and a bitmap pixel keeps blue there, so the key is
  // converted before whole pixels are compared. Matches become 0, which clears the alpha along
  // with the colour.
  const gdi::Pixel key = gdi::PixelOf(TDVBSubtitle::KeyColor);
  for (int y = 0; y < out.Height(); ++y)
    for (int x = 0; x < out.Width(); ++x)
      if (out.ScanLine(y)[x] == key) out.ScanLine(y)[x] = 0;
  return out;
}

// Cuts the stream into 188-byte transport packets, dropping an incomplete tail, and routes them by
// PID as a caller of the overlay must: ask WantsPacket first, then ProcessPacket. The PID is 13
// bits, the low 5 of byte 1 and all of byte 2, so bytes 0x41 0x00 give 0x100.
void FeedTs(TDVBSubtitle& subs, const std::vector<uint8_t>& ts, const std::function<void()>& after = {}) {
  for (size_t off = 0; off + 188 <= ts.size(); off += 188) {
    const std::span<const uint8_t> packet(ts.data() + off, 188);
    const uint16_t pid = uint16_t((packet[1] & 0x1F) << 8 | packet[2]);
    if (subs.WantsPacket(pid)) subs.ProcessPacket(packet);
    if (after) after();
  }
}

TEST_F(InfoFixture, SubtitlePagesUploadAsTheDecoderDrawsThem) {
  const auto ts = ReadBytes(std::string(DVBSUB_FIXTURES) + "/subs.ts");
  ASSERT_FALSE(ts.empty());
  // A reference decoder beside the overlay's own.
  dvb::TDVBSubDecoder reference;
  reference.KeyColor = TDVBSubtitle::KeyColor;
  std::vector<gdi::Bitmap> pages;
  reference.OnRender = [&](dvb::TDVBSubDecoder&, const gdi::Bitmap& b, int64_t) { pages.push_back(b); };
  reference.SetPid(0x100);
  // Drops anything rendered by SetPid itself, so the list counts pages that came from the stream.
  // A leftover would set off a comparison at the first packet.
  pages.clear();

  auto* subs = Add<TDVBSubtitle>();
  EXPECT_EQ(subs->Quad, (TFloatRect{-1, 1, 1, -1}));
  EXPECT_EQ(subs->Alpha, 255);
  subs->SetPID(0x100);
  EXPECT_EQ(subs->GetPID(), 0x100);
  const gdi::Bitmap first = TexturePicture(*subs);  // the new PID's empty page
  ASSERT_EQ(first.Width(), 720);
  FeedTs(*subs, ts);
  EXPECT_EQ(TexturePicture(*subs), first) << "hidden: nothing decoded";
  // The unchanged texture could also mean a skipped upload; the missing time stamp shows that the
  // decoder itself got nothing.
  EXPECT_EQ(subs->Decoder().LastPts(), dvb::TDVBSubDecoder::NoPts);

  subs->SetVisible(true);
  EXPECT_EQ(subs->TransitionKind, tkShow);
  int compared = 0;
  size_t seen = 0;
  // Both decoders advance packet by packet, and the texture is compared as soon as the reference
  // has a new page. Feeding the whole stream first would leave just the last page to compare.
  for (size_t off = 0; off + 188 <= ts.size(); off += 188) {
    const std::span<const uint8_t> packet(ts.data() + off, 188);
    const uint16_t pid = uint16_t((packet[1] & 0x1F) << 8 | packet[2]);
    if (pid == 0x100) reference.ProcessPacket(packet);
    if (subs->WantsPacket(pid)) subs->ProcessPacket(packet);
    if (pages.size() != seen) {
      seen = pages.size();
      ASSERT_EQ(TexturePicture(*subs), KeyedPage(pages.back())) << "page " << seen;
      ++compared;
    }
  }
  EXPECT_EQ(compared, 4) << "two subtitles and their clears";

  // Another PID's packets never reach the decoder.
  EXPECT_FALSE(subs->WantsPacket(0x101));
  // PID 8191 uploads an empty page at once.
  subs->SetPID(8191);
  EXPECT_EQ(subs->GetPID(), 8191);
  const gdi::Bitmap empty = TexturePicture(*subs);
  ASSERT_EQ(empty.Width(), 720);
  for (int y = 0; y < empty.Height(); y += 3)
    for (int x = 0; x < empty.Width(); x += 3) ASSERT_EQ(empty.GetPixel(x, y), 0u);

  // Hiding keeps the texture; showing again replays the transition.
  subs->SetVisible(false);
  Frames(25);
  EXPECT_TRUE(subs->HasTexture);
  subs->SetVisible(true);
  EXPECT_FLOAT_EQ(subs->Progress, 0);
}

TEST_F(InfoFixture, BuiltSubtitlePageThroughTheOverlay) {
  using namespace testing_support::dvbsub;
  auto* subs = Add<TDVBSubtitle>();
  subs->SetVisible(true);
  subs->SetPID(0x123);
  // One 4 x 2 region of 4-bit pixels at (10, 20): code 1 in both fields.
  const Bytes line = BitWriter().Put(0x11, 8).Put(1, 4).Put(1, 4).Put(1, 4).Put(1, 4).Put(0, 8).Take();
  // The pixel line is a type byte for 4-bit codes, four pixels of code 1 and eight zero bits that
  // end the string: 32 bits, so whole bytes. It is passed once for each field and fills rows 20
  // and 21.
  const Bytes pes = SubtitlePes(90000, {PageComposition(2, {{1, 10, 20}}),
                                        RegionComposition({.id = 1, .width = 4, .height = 2, .clutId = 1,
                                                           .objects = {{.id = 5}}}),
                                        ObjectPixels(5, line, line), EndOfDisplaySet()});
  // The PES packet goes straight to the decoder, so neither transport packets nor the PID filter
  // take part.
  subs->Decoder().DecodePes(pes);
  const gdi::Bitmap up = TexturePicture(*subs);
  ASSERT_EQ(up.Width(), 720);
  EXPECT_EQ(up, KeyedPage(up)) << "no key colour left";
  EXPECT_EQ(up.GetPixel(0, 0), 0u);
  EXPECT_EQ(up.GetPixel(9, 20), 0u);
  // No colour table segment was sent, so the region's colours come from the default table. The
  // pixels checked are opposite corners of the 4 x 2 region.
  EXPECT_EQ(up.GetPixel(10, 20), dvb::DefaultSubtitleClut().Colors4[1]);
  EXPECT_EQ(up.GetPixel(13, 21), dvb::DefaultSubtitleClut().Colors4[1]);
}

// From Vista on the pages go through a staging texture kept between uploads:
// each page replaces the last one on screen, in both pools.
TEST(SubtitleScene, EachPageReplacesTheLastOnScreen) {
  for (const bool xp : {false, true}) {
    SCOPED_TRACE(xp ? "XP" : "Windows 7");
    rtl::VirtualClock clock;
    rtl::ScopedClock scopedClock(clock);
    scene_test::TScopedProfile profile(xp ? evr::TVideoProfile::WindowsXP() : evr::TVideoProfile::Windows7());
    d3d9::TRecordingSink sink;
    TD3DScene scene(false);
    // A quarter of the 720 x 576 page in both directions, so page coordinates divide by 4 on
    // screen.
    scene.SetBackBufferSize(180, 144);
    scene.SetVideoWindow(sink.Window());
    ASSERT_TRUE(scene.HasDevice());
    auto* subs = new TDVBSubtitle(&scene);
    scene.AddTexture(subs);
    gdi::Bitmap page(720, 576);
    // The white band moves from rows 100..160 to rows 400..460. The second black check below reads
    // where the other band lies: for 400 it is (500 - 400 + 30) / 4 = 32, so remains of the first
    // page would show white.
    for (const int top : {100, 400}) {
      page.Fill(TDVBSubtitle::KeyColor);
      page.FillRect({200, top, 520, top + 60}, gdi::clWhite);
      subs->PageReady(subs->Decoder(), page, 0);
      ASSERT_EQ(scene.Render(false), com::S_OK);
      const gdi::Bitmap shown = sink.Last();
      ASSERT_FALSE(shown.Empty());
      // Scaled by a quarter: the band at rows top/4.., the rest the black picture.
      EXPECT_EQ(shown.GetColor(90, (top + 30) / 4), gdi::clWhite) << top;
      EXPECT_EQ(shown.GetColor(90, (500 - top + 30) / 4), gdi::clBlack) << top;
      EXPECT_EQ(shown.GetColor(10, 10), gdi::clBlack) << "the key shows the picture through";
    }
  }
}

TEST(InfoInstances, OneOfEachFreedWithTheScene) {
  TInfoDisplay* info = GetInfoDisplay();
  TTxTSubtitle* caption = GetTxtSubtitle();
  TInfoPicture* picture = GetInfoPicture();
  TAnimationPicture* anim = GetAnimationPicture();
  TDVBSubtitle* subs = GetDVBSubtitle();
  EXPECT_EQ(GetInfoDisplay(), info);
  EXPECT_EQ(GetDVBSubtitle(), subs);
  EXPECT_EQ(caption->Quad, (TFloatRect{-0.98f, -0.5f, 0.98f, -1}));
  EXPECT_EQ(info->Quad, (TFloatRect{-0.98f, 0.98f, 0.98f, 0.5f}));
  EXPECT_EQ(info->Alpha, 200);
  EXPECT_EQ(subs->GetPID(), 8191);
  // Stands for the scene freeing its textures. The getters must then build new objects, so the
  // caption made by the next check has to be deleted as well.
  for (TTexture* t : std::initializer_list<TTexture*>{info, caption, picture, anim, subs}) delete t;
  EXPECT_NE(GetTxtSubtitle(), nullptr);
  delete GetTxtSubtitle();
}

}  // namespace playback::overlay_test
