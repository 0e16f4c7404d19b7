/*
 * Tests the favourites list: matching channel names to logos, reading and writing the list file,
 * and stepping, dragging, deleting and painting its rows. The fixture sets up four channels, a
 * virtual clock and a headless backend; a test writes its files first and then calls MakeForm,
 * since the form reads list, logos and skin while it is built. A changed list goes back to the
 * file on SaveList or when the form is destroyed. Channels, guide and globals belong to the whole
 * program, so the fixture clears or restores them after each test.
 */
#include "ui/panels/UFavourites.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "core/Globals.h"
#include "core/UConfigDir.h"
#include "core/tests/ConfigFixture.h"
#include "platform/gdi/Canvas.h"
#include "platform/gdi/Picture.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Files.h"
#include "platform/vcl/backends/Headless.h"
#include "testing/SkinPackBuilder.h"
#include "testing/Snapshot.h"

namespace {

using ui::TfrmFavourites;

// The gestalt ratio written the plain way, as the reference.
size_t FavReferenceMatches(const std::string& a, const std::string& b) {
  // Finds the longest common block, then does the same with what lies left and right of it.
  // WIKIMEDIA and WIKIMANIA share WIKIM (5); of the rests EDIA and ANIA, IA (2) matches, which
  // makes 7.
  size_t best = 0, ia = 0, ib = 0;
  for (size_t i = 0; i < a.size(); ++i)
    for (size_t j = 0; j < b.size(); ++j) {
      size_t k = 0;
      while (i + k < a.size() && j + k < b.size() && a[i + k] == b[j + k]) ++k;
      // The strict comparison keeps the earliest of equally long blocks, first in a, then in b.
      // Another choice would split the rests differently and could change the sum.
      if (k > best) best = k, ia = i, ib = j;
    }
  // Without this end the right-hand call would get the same two strings again and never return.
  if (best == 0) return 0;
  return best + FavReferenceMatches(a.substr(0, ia), b.substr(0, ib)) +
         FavReferenceMatches(a.substr(ia + best), b.substr(ib + best));
}

double FavReferenceSimilarity(std::string a, std::string b) {
  // The loop goes over pointers so that the strings themselves are changed, and the cast keeps
  // bytes above 127 from reaching tolower as negative values.
  for (auto* s : {&a, &b})
    for (char& c : *s) c = char(std::tolower(uint8_t(c)));
  // Tested before equality, so two empty strings give 0 and not 100.
  if (a.empty() || b.empty()) return 0;
  if (a == b) return 100;
  // Matched characters count once for each string: 6 for "Kanal3 HD" and "kanal3" gives 200 * 6 /
  // 15 = 80.
  return 200.0 * double(FavReferenceMatches(a, b)) / double(a.size() + b.size());
}

TEST(FavouriteLogos, SimilarityFollowsTheGestaltRatio) {
  // An expected value of -1 means that the pair is compared with the reference only.
  struct Case {
    const char *a, *b;
    double expected;
  } cases[] = {
      {"Kanal3 HD", "kanal3", 80.0},
      {"Kanal3+", "kanal3", 200.0 * 6 / 13},
      {"Das Erste", "das erste", 100.0},
      {"", "kanal3", 0.0},
      {"kanal3", "", 0.0},
      {"WIKIMEDIA", "WIKIMANIA", 200.0 * 7 / 18},
      {"Sport 1 Extra", "sport1", -1},
      {"abcxyzabc", "xyzabcabc", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    const double got = ui::GestaltSimilarity(c.a, c.b);
    EXPECT_NEAR(got, FavReferenceSimilarity(c.a, c.b), 1e-9);
    if (c.expected >= 0) EXPECT_NEAR(got, c.expected, 1e-9);
  }
}

TEST(FavouriteLogos, FindLogoTakesTheKeyOrAKeyAboveEightyPercent) {
  // The keys are lower-case names and the values file names. A key that is only similar must lie
  // strictly above 80 percent.
  rtl::TStringList list({"dummy=dummy.png", "kanal3=kanal3.png", "zdf=zdf.bmp"});
  EXPECT_EQ(ui::FindLogo(list, "Kanal3 (HD)"), "kanal3.png");  // cut before " ("
  EXPECT_EQ(ui::FindLogo(list, "Kanal3+"), "kanal3.png");      // 92.3
  EXPECT_EQ(ui::FindLogo(list, "Kanal3 HD"), "");              // exactly 80: not enough
  EXPECT_EQ(ui::FindLogo(list, "ZDF"), "zdf.bmp");
  EXPECT_EQ(ui::FindLogo({}, "ZDF"), "");
}

gdi::Bitmap FavSolidLogo(gdi::TColor c) {
  gdi::Bitmap b(TfrmFavourites::kLogoWidth, TfrmFavourites::kLogoHeight);
  b.Fill(c);
  return b;
}
// The PNG bytes as a string, the form in which the test folder and the pack builder take file
// contents.
std::string FavPng(gdi::TColor c) {
  const auto bytes = gdi::EncodePng(FavSolidLogo(c));
  return std::string(bytes.begin(), bytes.end());
}

// The lowest byte of a colour is red and the highest of the three is blue.
constexpr gdi::TColor kFavRed = 0x0000FF, kFavGreen = 0x00FF00, kFavBlue = 0xFF0000;

// Common ground for the favourites tests. The clock is declared before the scope that puts it to
// use, so the scope ends first and never refers to a clock that is gone.
class Favourites : public ConfigFixture {
protected:
  Favourites() {
    Start();
    vcl::SetBackend(std::make_unique<vcl::THeadlessBackend>(std::vector<vcl::TMonitor>{}));
    clock.SetNowUtc(46000.5);
    // Read back through the clock in use and not taken to be 46000.5, so that event times fit
    // whatever Now() reports.
    now = rtl::Clock().Now();
    for (auto [name, sid] : std::vector<std::pair<std::string, int>>{
             {"Kanal1", 101}, {"Kanal2", 102}, {"Kanal3", 103}, {"Kanal4", 104}}) {
      auto ch = std::make_unique<core::TBaseChannel>();
      ch->Name = name;
      ch->Tuning.Frequency = 11000;
      ch->Tuning.SID = uint16_t(sid);
      ch->Tuning.APID = uint16_t(sid + 1000);
      ch->Tuning.TunerType = core::ttSatellite;
      core::GlobalChannelList().Add(std::move(ch));
    }
  }
  ~Favourites() override {
    // The form goes first because closing it may save the list, which needs the channels; messages
    // still waiting are then handled while the backend stands. Only after that are backend, guide
    // and channels taken away.
    form.reset();
    win::ProcessMessages();
    vcl::SetBackend(nullptr);
    dvb::EPGBuffer().Clear();
    core::FreeGlobalChannelList();
    // The pop-up hands its skin's dialog colours to the whole program.
    core::Globals() = globals_;
  }
  // Initialised before the constructor's body runs, so it holds the values from before a form has
  // loaded a skin.
  const core::TGlobals globals_ = core::Globals();
  core::TBaseChannel* Ch(int i) { return core::GlobalChannelList().GetChannel(i); }
  std::string Id(int i) { return Ch(i)->ChannelId(); }
  std::string FavFile() { return core::GetConfigFile("favourites.ini", false); }
  void WriteFavourites(const std::string& text) { ASSERT_TRUE(rtl::WriteFileBytes(FavFile(), text)); }
  std::string ReadFavourites() {
    std::string s;
    rtl::ReadFileBytes(FavFile(), s);
    return s;
  }
  void MakeForm() {
    // The new form is built before the old one is destroyed. A test that changed the list must
    // therefore call SaveList or reset the form first, or the new form reads the old file.
    form = std::make_unique<TfrmFavourites>(nullptr);
    // Stands in for the player: it notes the channel's name and reports success.
    form->PlayChannel = [this](core::TBaseChannel* ch, bool remember) {
      played.push_back(ch->Name);
      EXPECT_TRUE(remember);
      return true;
    };
  }
  std::vector<std::string> Rows() { return form->lbFavourites->Items().Items(); }
  // An event of the channel running from 30 minutes ago for an hour.
  dvb::TEPGClass Running(int channel, std::string title, uint8_t charset = dvb::Utf8EpgCharset) {
    // Times are in days, so 30.0 / 1440 is half an hour: the event is exactly half over at now. A
    // second event for the same channel needs its own EventId.
    dvb::TEPGClass ev;
    ev.ServiceKey = Ch(channel)->GetServiceKey();
    ev.Start = now - 30.0 / 1440;
    ev.Duration = 60.0 / 1440;
    ev.Title = std::move(title);
    ev.Charset = charset;
    ev.EventId = 1;
    return ev;
  }
  gdi::TColor LogoPixel(int index) {
    gdi::Bitmap b(TfrmFavourites::kLogoWidth, TfrmFavourites::kLogoHeight);
    // Filled with 0 first, so a logo that draws nothing reads back as 0.
    b.Fill(0);
    form->ilLogos->Draw(b, 0, 0, index);
    return b.GetColor(20, 16);
  }

  rtl::VirtualClock clock{46000.0, true};
  rtl::ScopedClock useClock{clock};
  rtl::TDateTime now = 0;
  std::unique_ptr<TfrmFavourites> form;
  std::vector<std::string> played;
};

TEST_F(Favourites, FileRoundTripKeepsOrderAndSkipsBadLines) {
  // Three of the six lines must be skipped: one without a separator, one naming an unknown channel
  // and one with bytes that are not valid text.
  const std::string text = Id(2) + "\r\n" + Id(0) + "\r\n" + "no separator\r\n" + "999|Gone\r\n" +
                           std::string("1\xff\xfe|x\r\n") + Id(1) + "\r\n";
  WriteFavourites(text);
  MakeForm();
  EXPECT_EQ(Rows(), (std::vector<std::string>{Id(2), Id(0), Id(1)}));
  // Nothing changed: the file, bad lines and all, is left as it is.
  form.reset();
  EXPECT_EQ(ReadFavourites(), text);

  MakeForm();
  form->AddChannel(*Ch(3));
  form->AddChannel(*Ch(2));  // already there
  // Saving now drops the bad lines, and it has to come before MakeForm, which reads the file
  // before the old form closes.
  form->SaveList();
  EXPECT_EQ(ReadFavourites(), Id(2) + "\r\n" + Id(0) + "\r\n" + Id(1) + "\r\n" + Id(3) + "\r\n");
  MakeForm();
  EXPECT_EQ(Rows(), (std::vector<std::string>{Id(2), Id(0), Id(1), Id(3)}));
}

TEST_F(Favourites, MissingFileIsCopiedFromTheProgramFolder) {
  // Written to the program folder only; the form has to copy it to the configuration folder, where
  // ReadFavourites looks.
  dir_.write("install/prog/favourites.ini", Id(1) + "\r\n");
  MakeForm();
  EXPECT_EQ(Rows(), std::vector<std::string>{Id(1)});
  EXPECT_EQ(ReadFavourites(), Id(1) + "\r\n");
}

TEST_F(Favourites, NoFileGivesAnEmptyListThatStepsNowhere) {
  MakeForm();
  EXPECT_TRUE(Rows().empty());
  EXPECT_FALSE(form->Step(1));
  EXPECT_FALSE(form->Step(-1));
  EXPECT_TRUE(played.empty());
}

TEST_F(Favourites, StepWrapsBothWaysAndPlaysOnceARowWasHit) {
  WriteFavourites(Id(0) + "\r\n" + Id(1) + "\r\n" + Id(2) + "\r\n");
  MakeForm();
  // No press in the list yet: the selection moves, nothing plays.
  EXPECT_TRUE(form->Step(1));
  EXPECT_EQ(form->lbFavourites->ItemIndex(), 0);
  EXPECT_TRUE(played.empty());
  win::WORD enter = win::VK_RETURN;
  // Enter plays the chosen row and also lets later steps play.
  form->lbFavouritesKeyDown(enter, 0);
  EXPECT_EQ(played, std::vector<std::string>{"Kanal1"});
  played.clear();
  // Starting at row 0 of three: one back wraps to row 2, one forward from there wraps to row 0.
  struct {
    int step, row;
    const char* name;
  } steps[] = {{-1, 2, "Kanal3"}, {1, 0, "Kanal1"}, {1, 1, "Kanal2"}, {1, 2, "Kanal3"}, {1, 0, "Kanal1"}};
  for (const auto& s : steps) {
    ASSERT_TRUE(form->Step(s.step));
    EXPECT_EQ(form->lbFavourites->ItemIndex(), s.row);
    // The list allows several selected rows, so a step has to drop the old selection as well as
    // set the new one.
    EXPECT_EQ(form->lbFavourites->SelCount(), 1);
    ASSERT_FALSE(played.empty());
    EXPECT_EQ(played.back(), s.name);
  }
}

TEST_F(Favourites, DeleteRemovesEverySelectedRow) {
  WriteFavourites(Id(0) + "\r\n" + Id(1) + "\r\n" + Id(2) + "\r\n" + Id(3) + "\r\n");
  MakeForm();
  // Rows 0, 2 and 3 are chosen because removing one moves those below it up; an index not adjusted
  // for that would take the wrong channel and leave something other than Kanal2.
  form->lbFavourites->SetSelected(0, true);
  form->lbFavourites->SetSelected(2, true);
  form->lbFavourites->SetSelected(3, true);
  win::WORD del = win::VK_DELETE;
  form->lbFavouritesKeyDown(del, 0);
  EXPECT_EQ(Rows(), std::vector<std::string>{Id(1)});
  // Closing the form writes the shortened list.
  form.reset();
  EXPECT_EQ(ReadFavourites(), Id(1) + "\r\n");
}

TEST_F(Favourites, RowsOfVanishedChannelsGoOnShow) {
  WriteFavourites(Id(0) + "\r\n" + Id(1) + "\r\n" + Id(2) + "\r\n");
  MakeForm();
  // Deleting a channel leaves its row in the list with no channel behind it. FormShow removes the
  // row, and Kanal3 moves up to row 1.
  core::GlobalChannelList().Delete(Ch(1));
  EXPECT_EQ(form->RowChannel(1), nullptr);
  form->FormShow();
  EXPECT_EQ(Rows().size(), 2u);
  EXPECT_EQ(form->RowChannel(1)->Name, "Kanal3");
}

TEST_F(Favourites, LogosNeedTheLogoPack) {
  // Names far apart, so that no key is more than 80 % like another name.
  Ch(2)->Name = "Zeta";
  Ch(3)->Name = "Omega";
  dir_.write("install/prog/logos/kanal1.png", FavPng(kFavRed));
  dir_.write("install/prog/logos/.hidden.png", FavPng(kFavRed));
  WriteFavourites(Id(0) + "\r\n" + Id(2) + "\r\n" + Id(3) + "\r\n");
  MakeForm();
  // The file whose name starts with a dot is not counted.
  EXPECT_EQ(form->FolderLogos().Count(), 1);
  EXPECT_EQ(form->ilLogos->Count(), 0);  // the folder alone gives no logo

  dir_.write("install/prog/logos.pak", testing_support::WriteSkinPack({{"dummy.png", FavPng(kFavBlue)},
                                                                       {"zeta.png", FavPng(kFavGreen)},
                                                                       {"omega.png", "not a picture"}}));
  MakeForm();
  // One image for each row, in row order, so a row's index is also its logo's index.
  ASSERT_EQ(form->ilLogos->Count(), 3);
  EXPECT_EQ(LogoPixel(0), kFavRed);                        // from the folder
  EXPECT_EQ(LogoPixel(1), kFavGreen);                      // from the pack
  // Omega has a pack entry of its own, so its unreadable picture is not replaced by the blue
  // dummy.
  EXPECT_EQ(LogoPixel(2), 0u);                          // unreadable: list colour, drawn as none
}

TEST_F(Favourites, DamagedPackGivesNoLogoButThePopUp) {
  dir_.write("install/prog/logos.pak", std::string("SPAK\x09kanal3.png") + std::string(40, '\x7f'));
  WriteFavourites(Id(2) + "\r\n");
  MakeForm();
  EXPECT_EQ(Rows().size(), 1u);
  // The row still gets an image, which keeps image and row indexes in step.
  ASSERT_EQ(form->ilLogos->Count(), 1);
  EXPECT_EQ(LogoPixel(0), 0u);  // the list colour, which the image list leaves out
}

TEST_F(Favourites, DropOnItselfKeepsTheOrderButRebuildsTheLogos) {
  dir_.write("install/prog/logos.pak", testing_support::WriteSkinPack({{"dummy.png", FavPng(kFavBlue)}}));
  WriteFavourites(Id(0) + "\r\n" + Id(1) + "\r\n" + Id(2) + "\r\n");
  MakeForm();
  auto* lb = form->lbFavourites;
  const gdi::TRect r1 = lb->ItemRect(1);
  // The press notes row 1 as the source of the drag; the drop further down uses it and sets it
  // back to -1.
  form->lbFavouritesMouseDown(vcl::TMouseButton::mbLeft, 0, r1.Left + 10, r1.Top + 5);
  EXPECT_EQ(form->DragSource(), 1);
  bool accept = false;
  form->lbFavouritesDragOver(lb, r1.Left + 10, r1.Top + 5, accept);
  EXPECT_TRUE(accept);
  // Emptied on purpose: a count of 3 after the drop shows that the logos were built again although
  // the order is the same.
  form->ilLogos->Clear();
  form->lbFavouritesDragDrop(lb, r1.Left + 10, r1.Top + 5);
  EXPECT_EQ(Rows(), (std::vector<std::string>{Id(0), Id(1), Id(2)}));
  EXPECT_EQ(form->ilLogos->Count(), 3);
  EXPECT_EQ(form->DragSource(), -1);

  const gdi::TRect r2 = lb->ItemRect(2);
  form->lbFavouritesMouseDown(vcl::TMouseButton::mbLeft, 0, r1.Left + 10, r1.Top + 5);
  form->lbFavouritesDragDrop(lb, r2.Left + 10, r2.Top + 5);
  // Row 1 dropped on row 2 takes its place, and Kanal3 moves up.
  EXPECT_EQ(Rows(), (std::vector<std::string>{Id(0), Id(2), Id(1)}));
}

TEST_F(Favourites, NowNextComesFromTheGuide) {
  dvb::EPGBuffer().AddEvent(Running(0, "Now"), 0, 0, true);
  dvb::TEPGClass next = Running(0, "Next");
  // An hour after an event that began 30 minutes ago is 30 minutes from now, just where the first
  // one ends.
  next.Start += 60.0 / 1440;
  next.EventId = 2;
  dvb::EPGBuffer().AddEvent(next, 0, 0, true);
  // True asks for the running event, false for the one after it; a channel without events gives an
  // empty result for both.
  auto n = ui::EPGNowNext(Ch(0)->Tuning, true);
  auto x = ui::EPGNowNext(Ch(0)->Tuning, false);
  ASSERT_TRUE(n && x);
  EXPECT_EQ(n->GetText(1), "Now");
  EXPECT_EQ(x->GetText(1), "Next");
  EXPECT_FALSE(ui::EPGNowNext(Ch(1)->Tuning, true));
  EXPECT_FALSE(ui::EPGNowNext(Ch(1)->Tuning, false));
}

TEST_F(Favourites, HintTextOfTheRunningEvent) {
  dvb::TEPGClass ev = Running(0, "Film");
  ev.ShortText = "USA 1999";
  // The quotation marks and the apostrophe must vanish from the hint. The text is also long enough
  // to be broken, and the space before the break stays at the end of the line.
  ev.Description = "A \"long\" story about a man's journey through the hills and valleys of a country far away from home.";
  // Built from the event because its times depend on the clock.
  const std::string when = rtl::FormatDateTime("hh:nn", ev.Start) + "  -  " + rtl::FormatDateTime("hh:nn", ev.EndTime());
  EXPECT_EQ(ui::FavouriteHintText("Kanal1", ev),
            "Kanal1   " + when + "\r\n\r\nFilm\r\nUSA 1999\r\n\r\n"
            "A long story about a mans journey through the hills and valleys of a country \r\n"
            "far away from home.");
  // The short text goes when the description begins with it.
  ev.Description = "USA 1999. Drama.";
  EXPECT_EQ(ui::FavouriteHintText("Kanal1", ev), "Kanal1   " + when + "\r\n\r\nFilm\r\n\r\nUSA 1999. Drama.");

  // The list's hint: on over a row with a running event, off elsewhere.
  dvb::EPGBuffer().AddEvent(ev, 0, 0, true);
  WriteFavourites(Id(0) + "\r\n" + Id(1) + "\r\n");
  MakeForm();
  const gdi::TRect r0 = form->lbFavourites->ItemRect(0), r1 = form->lbFavourites->ItemRect(1);
  // The point lies 10 pixels inside row 0, whose channel has the running event. Moving on to row 1
  // must clear the old text as well as switch the hint off.
  form->lbFavouritesMouseMove(0, r0.Left + 10, r0.Top + 10);
  EXPECT_TRUE(form->lbFavourites->ShowHint);
  EXPECT_EQ(form->lbFavourites->Hint, ui::FavouriteHintText("Kanal1", ev));
  form->lbFavouritesMouseMove(0, r1.Left + 10, r1.Top + 10);
  EXPECT_FALSE(form->lbFavourites->ShowHint);
  EXPECT_EQ(form->lbFavourites->Hint, "");
}

// A w x h picture of one colour as a 24-bit Windows bitmap file.
std::string FavSolidBmp(int w, int h, gdi::TColor c) {
  // Each pixel line is padded to a multiple of four bytes: 7 pixels are 21 bytes and take 24, so a
  // 7 x 3 picture is 54 + 72 = 126 bytes.
  const int stride = (w * 3 + 3) & ~3;
  const uint32_t size = uint32_t(54 + stride * h);
  std::string b(size, '\0');
  // Writes a number with its lowest byte first, as the bitmap format wants it.
  auto put = [&b](size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + size_t(i)] = char(v >> (8 * i) & 0xFF);
  };
  b[0] = 'B', b[1] = 'M';
  // The pixels start at 54, after the 14-byte file header and the 40-byte info header; one plane
  // and 24 bits a pixel follow below.
  put(2, size, 4), put(10, 54, 4), put(14, 40, 4), put(18, uint32_t(w), 4), put(22, uint32_t(h), 4);
  put(26, 1, 2), put(28, 24, 2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const size_t at = 54 + size_t(y * stride + x * 3);
      // The file stores blue, green, red. It also stores the lines from the bottom up, which makes
      // no difference with a single colour.
      b[at] = char(c >> 16 & 0xFF), b[at + 1] = char(c >> 8 & 0xFF), b[at + 2] = char(c & 0xFF);
    }
  return b;
}

TEST_F(Favourites, SkinValuesReachTheRowsAndEveryLaterDialog) {
  const core::TGlobals saved = core::Globals();
  dir_.write("install/prog/skin.skin",
             testing_support::WriteSkinPack(
                 {{"skin.ini", "[Favorites]\r\nColorListOdd=$112233\r\nItemText=255\r\n[Divider]\r\nTextcolor=$00AABB\r\n"},
                  {"FavoriteBarLeft.bmp", FavSolidBmp(4, 40, kFavRed)},
                  {"FavoriteBarMiddle.bmp", FavSolidBmp(4, 40, kFavGreen)},
                  {"FavoriteBarRight.bmp", FavSolidBmp(4, 40, kFavBlue)},
                  {"DialogDivider.bmp", FavSolidBmp(7, 3, kFavGreen)}}));
  MakeForm();
  // The rows come out as high as the three bar pictures.
  EXPECT_EQ(form->lbFavourites->ItemHeight, 40);
  EXPECT_EQ(form->Colors().ListOdd, 0x112233u);
  // The skin gives this value in decimal and the others in hex with a dollar sign; both forms must
  // be read.
  EXPECT_EQ(form->Colors().ItemText, 255u);
  EXPECT_EQ(form->Colors().ListEven, 0x424242u);  // not in the skin: the default
  // These two go to the program's globals and not to the form, which is how later dialogs get
  // them.
  EXPECT_EQ(core::Globals().DialogHeaderTextColor, 0x00AABBu);
  EXPECT_EQ(core::Globals().DividerBitmap.Width(), 7);
  const gdi::Bitmap& bar = form->SelectionBar();
  ASSERT_EQ(bar.Width(), form->lbFavourites->Width);
  ASSERT_EQ(bar.Height(), 40);
  // The end pieces are 4 pixels wide, so pixel 1 lies in the left one and the last but one in the
  // right; the middle piece fills what remains.
  EXPECT_EQ(bar.GetColor(1, 20), kFavRed);
  EXPECT_EQ(bar.GetColor(bar.Width() / 2, 20), kFavGreen);
  EXPECT_EQ(bar.GetColor(bar.Width() - 2, 20), kFavBlue);
  core::Globals() = saved;
}

TEST_F(Favourites, MenuAndCloseButtonLeadBackToTheChannelList) {
  WriteFavourites(Id(0) + "\r\n" + Id(1) + "\r\n");
  MakeForm();
  int commands = 0;
  form->OnFavouritesCommand = [&commands] { ++commands; };
  // Opening the menu works out which items are enabled, so it is opened again after a row has been
  // selected.
  form->pmFavourites->OnPopup();
  EXPECT_FALSE(form->miDelete->Enabled);
  form->lbFavourites->SetSelected(1, true);
  form->pmFavourites->OnPopup();
  EXPECT_TRUE(form->miDelete->Enabled);
  form->miDelete->Click();
  EXPECT_EQ(Rows(), std::vector<std::string>{Id(0)});
  EXPECT_FALSE(form->miInfo->Visible);
  form->miToChannelList->Click();
  form->btnClose->OnClick();
  // One command from the menu item and one from the close button.
  EXPECT_EQ(commands, 2);
  EXPECT_EQ(form->tmrUpdate->Interval(), 10000u);
}

class FavouriteRows : public Favourites {
protected:
  // Paints a single row into a bitmap 250 pixels wide, without showing the window.
  gdi::Bitmap DrawRow(int index, vcl::TOwnerDrawState state = 0) {
    gdi::Bitmap bmp(250, form->lbFavourites->ItemHeight);
    gdi::TCanvas canvas(bmp);
    form->DrawRow(canvas, index, bmp.ClipRect(), state);
    return bmp;
  }
  // A named test font keeps the drawn text from depending on the list's default font.
  void UseTestFont() {
    gdi::TFont f = form->lbFavourites->Font;
    f.Name = gdi::TestFontName;
    form->lbFavourites->SetFont(f);
  }
};

TEST_F(FavouriteRows, RowWithLogoNumberNameTitleAndProgress) {
  core::TBaseChannel* ch = Ch(2);
  ch->Name = "A channel name of thirty chars";
  ASSERT_EQ(ch->Name.size(), 30u);
  // With only the dummy picture in the pack, the row draws that as its logo.
  dir_.write("install/prog/logos.pak", testing_support::WriteSkinPack({{"dummy.png", FavPng(kFavBlue)}}));
  dvb::EPGBuffer().AddEvent(Running(2, "News at noon"), 0, 0, true);
  WriteFavourites(Id(2) + "\r\n" + Id(0) + "\r\n");
  MakeForm();
  UseTestFont();
  const gdi::Bitmap row = DrawRow(0, vcl::odFocused);
  EXPECT_TRUE(testing_support::MatchesSnapshot(row, UI_PANELS_TEST_DATA "/favourite_row.png"));
  // Half the hour has run: the bar is green to its middle, white after.
  const int left = 5 + 43 + 3, right = 250 - 10;
  // left is 51 and right 240, so the middle is 51 + 94 = 145. Testing two pixels to each side
  // leaves room for rounding.
  const int middle = left + (right - left) / 2;
  EXPECT_EQ(row.GetColor(middle - 2, 23), form->Colors().Duration);
  EXPECT_EQ(row.GetColor(middle + 2, 23), form->Colors().EmptyDuration);
  EXPECT_EQ(row.GetColor(10, 16), kFavBlue);  // the dummy logo

  // Without an event the bar takes the title colour; odd rows their own background.
  const gdi::Bitmap odd = DrawRow(1);
  EXPECT_EQ(odd.GetColor(middle + 2, 24), form->Colors().ItemDescription);
  EXPECT_EQ(odd.GetColor(2, 2), form->Colors().ListOdd);
}

TEST_F(FavouriteRows, TitlesOfEveryCharsetDrawFromTheirUtf8) {
  const std::string cafe = "Caf\xc3\xa9 \xe2\x82\xac";
  const std::string news = "\xd0\x9d\xd0\xbe\xd0\xb2\xd0\xbe\xd1\x81\xd1\x82\xd0\xb8";  // Новости
  WriteFavourites(Id(0) + "\r\n" + Id(1) + "\r\n");
  MakeForm();
  UseTestFont();
  // The row without an event is the ground on which each expected title is drawn.
  const gdi::Bitmap blank = DrawRow(0);
  // Two events hold UTF-8, two hold the same titles as bytes of code pages 1251 and 1252 under
  // charsets 204 and 0. All have to come out as the same UTF-8.
  struct {
    dvb::TEPGClass event;
    std::string utf8;
  } cases[] = {
      {Running(0, cafe), cafe},
      {Running(0, news), news},
      {Running(0, rtl::Utf8ToCodePage(news, 1251), 204), news},  // an old guide file in its code page
      {Running(0, rtl::Utf8ToCodePage(cafe, 1252), 0), cafe},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    ASSERT_EQ(c.event.GetText(1), c.utf8);
    // The cases share channel, time and event id, so the previous event is removed first.
    dvb::EPGBuffer().Clear();
    dvb::EPGBuffer().AddEvent(c.event, 0, 0, true);
    const gdi::Bitmap got = DrawRow(0);
    // The same row with the UTF-8 title drawn by hand over the blank one.
    gdi::Bitmap want = blank;
    // Font, colour and position have to equal those the row uses for its title, because the
    // pictures are compared pixel by pixel.
    gdi::TCanvas canvas(want);
    canvas.Font = form->lbFavourites->Font;
    canvas.Font.SetSize(8);
    canvas.Font.Style = 0;
    canvas.Font.Color = form->Colors().ItemDescription;
    canvas.Brush.Style = gdi::TBrushStyle::bsClear;
    canvas.TextOut(43 + 8, 28, c.utf8);
    int differ = 0;
    for (int y = 26; y < got.Height(); ++y)
      for (int x = 0; x < got.Width(); ++x) differ += got.GetColor(x, y) != want.GetColor(x, y);
    EXPECT_EQ(differ, 0);
    // If neither side drew a title the count above would be zero too; this pixel rules that out.
    EXPECT_NE(got.GetColor(43 + 8 + 1, 29), blank.GetColor(43 + 8 + 1, 29));  // a title was drawn
    EXPECT_NE(ui::FavouriteHintText("Kanal1", c.event).find(c.utf8), std::string::npos);
  }
}

}  // namespace
