/*
 * Drives TTeleParser with teletext lines packed into transport packets and checks what its page
 * store holds afterwards. A header opens a page, the rows, links and designations after it fill
 * that page, and a later header closes it into the store. That is why the inputs usually end with
 * one more header whose own page is never looked at. Parser state carries over from one Feed() to
 * the next within a test, so later steps build on earlier ones; cases that must not influence each
 * other use a parser of their own.
 */
#include "dvbdata/teletext/UTeleParser.h"

#include <gtest/gtest.h>

#include "testing/TeletextBuilder.h"

using namespace testing_ttx;

namespace {

// Sends whole 188-byte packets only. Unit id 0x02 marks ordinary teletext data, 0x03 teletext
// subtitles.
void FeedTo(TTeleParser& parser, const std::vector<Line>& lines, uint8_t unitId = 0x02) {
  auto ts = PackTs(lines, 0x100, unitId);
  for (size_t i = 0; i + 188 <= ts.size(); i += 188) parser.ProcessPacket({ts.data() + i, 188});
}

// Builds a header from decimal numbers by splitting them into the digits sent on air. Subpage 979
// becomes s1 = 9, s2 = 7 and s3 = 9. The tens digit of sub must stay below 8, since S2 has only
// three bits.
Header Hdr(int magazine, int page2, std::string_view text = "ORVANTA TEXT     12:00:00", int sub = 0) {
  Header h;
  h.magazine = magazine;
  h.tens = page2 / 10;
  h.units = page2 % 10;
  h.s1 = sub % 10;
  h.s2 = sub / 10 % 10;
  h.s3 = sub / 100;
  h.text = text;
  return h;
}

std::string RowText(const TPageClass& pg, int row) { return std::string(pg.Chars[row].begin(), pg.Chars[row].end()); }

// Stored rows are 40 columns wide and filled with spaces, so expected texts need the same padding.
std::string Pad(std::string_view s) {
  std::string r(s);
  r.resize(40, ' ');
  return r;
}

class TeleParserTest : public ::testing::Test {
protected:
  void Feed(const std::vector<Line>& lines, uint8_t unitId = 0x02) { FeedTo(p, lines, unitId); }
  // GetPage can return false and still fill pg with the next stored page. Get turns that near
  // match into nullopt, so a test never mistakes a neighbour for the page it asked for.
  std::optional<TPageClass> Get(int page, int sub = 0) {
    std::optional<TPageClass> pg;
    return p.GetPage(page, sub, pg) ? pg : std::nullopt;
  }
  TTeleParser p;
};

TEST_F(TeleParserTest, HeaderAndRowsAreStoredWhenTheNextHeaderClosesThePage) {
  Feed({HeaderLine(Hdr(1, 23, "ORVANTA 123 ", 5)), RowLine(1, 1, "Hello"), RowLine(1, 24, "links")});
  // The page is still in reception here and becomes visible in the store only when the header for
  // 124 arrives.
  EXPECT_EQ(p.Count(), 0);
  Feed({HeaderLine(Hdr(1, 24))});
  ASSERT_EQ(p.Count(), 1);
  auto pg = Get(123, 5);
  ASSERT_TRUE(pg);
  EXPECT_EQ(pg->Page, 123);
  EXPECT_EQ(pg->SubPage, 5);
  // The first eight columns are blank because in a header packet those bytes carry the page
  // number, subcode and control bits; the text starts at column 8.
  EXPECT_EQ(RowText(*pg, 0).substr(0, 20), "        ORVANTA 123 ");
  EXPECT_EQ(RowText(*pg, 1), Pad("Hello"));
  EXPECT_EQ(RowText(*pg, 2), Pad(""));
  EXPECT_EQ(RowText(*pg, 24), Pad("links"));
  EXPECT_TRUE(pg->Flags & TPageFlag::Received);
}

TEST_F(TeleParserTest, PageNumbersAndSubcodes) {
  struct Case { int magazine, page2, sub, page, subPage; } cases[] = {
      {1, 0, 0, 100, 0}, {8, 99, 0, 899, 0}, {3, 45, 79, 345, 79}, {2, 10, 979, 210, 979}, {8, 0, 1, 800, 1},
  };
  for (const auto& c : cases) {
    // Page 98 of the same magazine closes the page under test. These headers are parallel, so one
    // from another magazine would leave it open.
    Feed({HeaderLine(Hdr(c.magazine, c.page2, "x", c.sub)), HeaderLine(Hdr(c.magazine, 98, "y", 1))});
    EXPECT_TRUE(Get(c.page, c.subPage)) << c.page << "/" << c.subPage;
  }
}

TEST_F(TeleParserTest, TimeFillingHeaderClosesThePageAndDropsFollowingRows) {
  Header filler = Hdr(1, 0);
  // Page number FF is the time filler and not a real page. Row 2 after it has no open page to go
  // to, and the count of 1 shows that the filler itself is not stored.
  filler.units = filler.tens = 0xF;
  Feed({HeaderLine(Hdr(1, 0)), RowLine(1, 1, "kept"), HeaderLine(filler), RowLine(1, 2, "dropped")});
  ASSERT_EQ(p.Count(), 1);
  Feed({HeaderLine(Hdr(1, 0))});
  auto pg = Get(100);
  ASSERT_TRUE(pg);
  EXPECT_EQ(RowText(*pg, 1), Pad("kept"));
  EXPECT_EQ(RowText(*pg, 2), Pad(""));
}

TEST_F(TeleParserTest, SerialHeadersCloseThePreviousMagazine) {
  Header a = Hdr(1, 11), b = Hdr(2, 22);
  a.serial = b.serial = true;
  Feed({HeaderLine(a), RowLine(1, 1, "one"), HeaderLine(b)});
  EXPECT_TRUE(Get(111));
  // Page 222 was only opened; nothing has closed it yet.
  EXPECT_FALSE(Get(222));
}

TEST_F(TeleParserTest, ParallelHeadersCloseOnlyTheirOwnMagazine) {
  // The last row of magazine 1 comes after the header of magazine 2 and must still land on page
  // 111, because each magazine keeps its own page in reception.
  Feed({HeaderLine(Hdr(1, 11)), RowLine(1, 1, "one"), HeaderLine(Hdr(2, 22)), RowLine(2, 1, "two"),
        RowLine(1, 2, "more")});
  EXPECT_EQ(p.Count(), 0);
  Feed({HeaderLine(Hdr(1, 12))});
  auto pg = Get(111);
  ASSERT_TRUE(pg);
  EXPECT_EQ(RowText(*pg, 2), Pad("more"));
  EXPECT_FALSE(Get(222));
}

TEST_F(TeleParserTest, SuppressedHeaderEraseAndRowsNotSentAgain) {
  Feed({HeaderLine(Hdr(1, 50, "FIRST HEADER")), RowLine(1, 1, "row one"), RowLine(1, 2, "row two"),
        HeaderLine(Hdr(1, 99))});
  // Sent again with C7: the stored header stays; without C4 row 2 keeps its text.
  Header again = Hdr(1, 50, "SECOND");
  again.suppressHeader = true;
  Feed({HeaderLine(again), RowLine(1, 1, "row ONE"), HeaderLine(Hdr(1, 99))});
  auto pg = Get(150);
  ASSERT_TRUE(pg);
  EXPECT_EQ(RowText(*pg, 0).substr(8, 12), "FIRST HEADER");
  EXPECT_EQ(RowText(*pg, 1), Pad("row ONE"));
  EXPECT_EQ(RowText(*pg, 2), Pad("row two"));
  // With C4 the rows not sent again are blanked.
  Header erase = Hdr(1, 50, "THIRD");
  erase.erase = true;
  Feed({HeaderLine(erase), RowLine(1, 3, "row three"), HeaderLine(Hdr(1, 99))});
  pg = Get(150);
  ASSERT_TRUE(pg);
  EXPECT_EQ(RowText(*pg, 0).substr(8, 5), "THIRD");
  EXPECT_EQ(RowText(*pg, 1), Pad(""));
  EXPECT_EQ(RowText(*pg, 3), Pad("row three"));
  EXPECT_TRUE(pg->Flags & TPageFlag::Erase);
}

TEST_F(TeleParserTest, InhibitedDisplayStoresTheHeaderOnly) {
  Header h = Hdr(4, 2, "INHIBITED");
  h.inhibitDisplay = true;
  // The row is sent on purpose: it must be discarded while the header text and the flag are kept.
  Feed({HeaderLine(h), RowLine(4, 1, "hidden"), HeaderLine(Hdr(4, 3))});
  auto pg = Get(402);
  ASSERT_TRUE(pg);
  EXPECT_EQ(RowText(*pg, 0).substr(8, 9), "INHIBITED");
  EXPECT_EQ(RowText(*pg, 1), Pad(""));
  EXPECT_TRUE(pg->Flags & TPageFlag::InhibitDisplay);
}

TEST_F(TeleParserTest, TopPagesAreNeverStored) {
  // The header text alone marks the page here. Page 100 with other texts is stored as usual in the
  // neighbouring tests.
  Feed({HeaderLine(Hdr(1, 0, "TOP-TEXT")), RowLine(1, 1, "x"), HeaderLine(Hdr(1, 1))});
  EXPECT_EQ(p.Count(), 0);
}

TEST_F(TeleParserTest, FlagsAndNationalOptionFromTheHeader) {
  Header h = Hdr(7, 77);
  h.subtitle = h.newsflash = true;
  h.national = 4;  // C12 set
  Feed({HeaderLine(h), HeaderLine(Hdr(7, 78))});
  auto pg = Get(777);
  ASSERT_TRUE(pg);
  // Compared as a whole, so a stray extra flag would fail the test too.
  EXPECT_EQ(pg->Flags, TPageFlag::Received | TPageFlag::Subtitle | TPageFlag::Newsflash);
  EXPECT_EQ(pg->NationalOption, 4);
  EXPECT_EQ(pg->Language(), TLanguage::FRA);
}

TEST_F(TeleParserTest, FastextLinks) {
  // The second link is 0, meaning no target, and several others point into other magazines; the
  // stored numbers are full page numbers including the magazine.
  Feed({HeaderLine(Hdr(1, 0)), LinksLine(1, {101, 0, 250, 899, 100, 305}), HeaderLine(Hdr(1, 1))});
  auto pg = Get(100);
  ASSERT_TRUE(pg);
  EXPECT_TRUE(pg->Flags & TPageFlag::HasLinks);
  EXPECT_EQ(pg->Links, (std::array<int16_t, 6>{101, 0, 250, 899, 100, 305}));

  // Link control bit clear: the links of the page in reception stay as they were.
  Feed({HeaderLine(Hdr(2, 0)), LinksLine(2, {201, 202, 203, 204, 205, 206}),
        LinksLine(2, {301, 302, 303, 304, 305, 306}, false), HeaderLine(Hdr(2, 1))});
  pg = Get(200);
  ASSERT_TRUE(pg);
  EXPECT_EQ(pg->Links, (std::array<int16_t, 6>{201, 202, 203, 204, 205, 206}));
}

TEST_F(TeleParserTest, DesignationsByPageAndMagazine) {
  // M/29 sets the magazine's group; a page without X/28 takes it at each store,
  // X/28 of the page wins.
  Header h = Hdr(3, 10);
  h.national = 4;
  Header hd = Hdr(3, 11);
  hd.national = 4;
  // Order matters: the X/28 line follows the header of 311 and so belongs to that page, while 310
  // has already been closed with the group from M/29.
  Feed({DesignationLine(3, 29, 0, CharsetTriplet(4, 4)), HeaderLine(h), HeaderLine(hd),
        DesignationLine(3, 28, 0, CharsetTriplet(10, 0)), HeaderLine(Hdr(3, 12))});
  auto plain = Get(310), designated = Get(311);
  ASSERT_TRUE(plain && designated);
  EXPECT_EQ(plain->CharsetGroup, 4);
  EXPECT_EQ(plain->Language(), TLanguage::RUS);
  EXPECT_EQ(designated->CharsetGroup, 10);
  EXPECT_TRUE(designated->Flags & TPageFlag::Designated);
  EXPECT_EQ(designated->Language(), TLanguage::ENG);

  // Page function other than 0, group above 10, or designation code 1: ignored.
  Feed({HeaderLine(Hdr(3, 20)), DesignationLine(3, 28, 0, CharsetTriplet(2, 0) | 1),
        DesignationLine(3, 28, 0, CharsetTriplet(12, 0)), DesignationLine(3, 28, 1, CharsetTriplet(6, 0)),
        HeaderLine(Hdr(3, 21))});
  auto other = Get(320);
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->Flags & TPageFlag::Designated);
  // With its three designations ignored, the page falls back to group 4, which the earlier M/29
  // set for magazine 3 and which still applies.
  EXPECT_EQ(other->CharsetGroup, 4);
}

TEST_F(TeleParserTest, UnitsThatAreNotTeletextAreSkipped) {
  Feed({HeaderLine(Hdr(1, 0)), HeaderLine(Hdr(1, 1))}, 0xFF);
  EXPECT_EQ(p.Count(), 0);
  Feed({HeaderLine(Hdr(1, 0)), HeaderLine(Hdr(1, 1))}, 0x03);  // subtitle units count
  EXPECT_EQ(p.Count(), 1);

  TTeleParser q;
  auto ts = PackTs({HeaderLine(Hdr(1, 0)), HeaderLine(Hdr(1, 1))}, 0x100);
  auto bad = ts;
  // 0x2B is 43, one less than the 44 bytes a teletext data unit must have.
  bad[51] = 0x2B;  // data_unit_length of the second unit
  // Clears the payload bit of the adaptation field control, so the packet claims to carry no
  // payload.
  bad[3] &= ~0x10;
  q.ProcessPacket(bad);
  bad = ts;
  bad[51] = 0x2B;
  q.ProcessPacket(bad);
  q.ProcessPacket(std::span<const uint8_t>(ts.data(), 100));  // short packet
  EXPECT_EQ(q.Count(), 0);
}

TEST_F(TeleParserTest, GetPageReturnsExactOrNextAndAppliesTheClockOnce) {
  Feed({HeaderLine(Hdr(1, 0, "PAGE 100 OLD    10:00:00")), HeaderLine(Hdr(1, 50, "PAGE 150 OLD    11:00:00", 2)),
        HeaderLine(Hdr(1, 99, "LATEST HEADER   23:59:59")), HeaderLine(Hdr(1, 0, "reception only"))});
  ASSERT_EQ(p.Count(), 3);
  p.MarkShown(100, 0);
  std::optional<TPageClass> pg;
  EXPECT_TRUE(p.GetPage(100, 0, pg));
  ASSERT_TRUE(pg);
  // The newest header's clock (columns 20-39) goes onto the first page read.
  EXPECT_EQ(RowText(*pg, 0).substr(8, 24), "PAGE 100 OLDR   23:59:59");
  // The page was marked shown before this read, yet the read that brings in the clock reports it
  // as received again. Only the MarkShown that follows has a lasting effect.
  EXPECT_TRUE(pg->Flags & TPageFlag::Received);
  p.MarkShown(100, 0);
  // No page 120 is stored, so the result is false and pg holds the next one, 150/2. Its header is
  // unchanged because the clock was already used for page 100.
  EXPECT_FALSE(p.GetPage(120, 0, pg));
  ASSERT_TRUE(pg);
  EXPECT_EQ(pg->Page, 150);
  EXPECT_EQ(pg->SubPage, 2);
  EXPECT_EQ(RowText(*pg, 0).substr(8, 24), "PAGE 150 OLD    11:00:00");
  EXPECT_TRUE(p.GetPage(100, 0, pg));
  EXPECT_FALSE(pg->Flags & TPageFlag::Received);
  // Nothing is stored from 900 on, so pg is emptied and does not keep the page from the previous
  // read.
  EXPECT_FALSE(p.GetPage(900, 0, pg));
  EXPECT_FALSE(pg);
}

TEST_F(TeleParserTest, NextAndPrevStepThroughTheStore) {
  // Subpage 100/2 stays in reception, as only magazine 2 sends headers after it, so the steps
  // below see 100/0, 100/1 and 205/0. The starting position itself is not returned.
  Feed({HeaderLine(Hdr(1, 0)), HeaderLine(Hdr(1, 0, "", 1)), HeaderLine(Hdr(1, 0, "", 2)), HeaderLine(Hdr(2, 5)),
        HeaderLine(Hdr(2, 6))});
  int32_t page = 100, sub = 0;
  std::vector<std::pair<int, int>> seen;
  while (p.NextPage(page, sub)) seen.emplace_back(page, sub);
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{100, 1}, {205, 0}}));
  page = 205;
  sub = 0;
  seen.clear();
  while (p.PrevPage(page, sub)) seen.emplace_back(page, sub);
  EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{100, 1}, {100, 0}}));
}

TEST_F(TeleParserTest, SubtitlePagesAreListed) {
  Header a = Hdr(8, 88), b = Hdr(7, 77, "", 3);
  a.subtitle = b.subtitle = true;
  b.national = 1;
  Feed({HeaderLine(a), HeaderLine(Hdr(8, 1)), HeaderLine(b), HeaderLine(Hdr(7, 1)), HeaderLine(Hdr(1, 0)),
        HeaderLine(Hdr(1, 2))});
  // The one entry put in beforehand shows that tracks are appended: the list grows to three. They
  // come in page order, 777 before 888, although 888 was received first.
  std::vector<TSubtitleTrack> list(1);
  p.GetSubtitlePages(list);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[1].Name, "Teletext 777/3");
  EXPECT_EQ(list[1].Page, 777);
  EXPECT_EQ(list[1].SubPage, 3);
  EXPECT_EQ(list[1].Charset, uint8_t(TLanguage::DEU));
  EXPECT_EQ(list[2].Name, "Teletext 888");
  EXPECT_EQ(list[2].Language, "GER");
  EXPECT_EQ(list[2].Kind, 0);
  EXPECT_EQ(list[2].PID, 0);
}

TEST_F(TeleParserTest, ResetForgetsPagesInReceptionButKeepsTheStore) {
  Feed({HeaderLine(Hdr(1, 0)), HeaderLine(Hdr(1, 1)), RowLine(1, 1, "x")});
  ASSERT_EQ(p.Count(), 1);
  p.Reset();
  // Page 101 was open when Reset came. The row therefore has no page, and the header for 102 finds
  // nothing to close.
  Feed({RowLine(1, 2, "after reset"), HeaderLine(Hdr(1, 2))});
  EXPECT_EQ(p.Count(), 1);  // 101 was not stored
  EXPECT_FALSE(Get(101));
  p.Clear();
  EXPECT_EQ(p.Count(), 0);
}

// Bytes beyond Hamming correction must not open pages; one flipped bit is corrected.
TEST_F(TeleParserTest, HeadersWithUncorrectableBytesOpenNoPage) {
  // The first ten bytes are Hamming 8/4 coded: two for magazine and row, eight for page number,
  // subcode and control bits. The code corrects one wrong bit per byte and can only detect two.
  for (int byte = 0; byte < 10; ++byte) {
    TTeleParser q;
    Line h = HeaderLine(Hdr(1, 23));
    h[byte] ^= 0x11;  // two bits
    FeedTo(q, {h, RowLine(1, 1, "noise"), HeaderLine(Hdr(1, 24))});
    EXPECT_EQ(q.Count(), 0) << "byte " << byte;
  }
  for (int byte = 0; byte < 10; ++byte) {
    TTeleParser q;
    Line h = HeaderLine(Hdr(1, 23));
    h[byte] ^= 0x04;  // one bit
    FeedTo(q, {h, HeaderLine(Hdr(1, 24))});
    std::optional<TPageClass> pg;
    EXPECT_TRUE(q.GetPage(123, 0, pg)) << "byte " << byte;
  }
}

TEST_F(TeleParserTest, UncorrectableLinksAreLeftEmpty) {
  Line links = LinksLine(1, {101, 102, 103, 104, 105, 106});
  // Two address bytes and the designation code come first, then six bytes per link, so this is
  // index 12. Flipping two bits ruins that link alone; the other five must survive.
  links[3 + 6 * 1 + 3] ^= 0x81;  // S2 (with M1) of link 2
  Feed({HeaderLine(Hdr(1, 0)), links, HeaderLine(Hdr(1, 1))});
  auto pg = Get(100);
  ASSERT_TRUE(pg);
  EXPECT_EQ(pg->Links, (std::array<int16_t, 6>{101, 0, 103, 104, 105, 106}));
}

TEST_F(TeleParserTest, SubpagesPerPageAreCapped) {
  std::vector<Line> lines;
  // Sends 160 subpages, 0 to 79 and 100 to 179, since the tens digit ends at 7. The cap is met
  // after 80 + 20 = 100 of them, which makes 119 the last one stored and 120 the first refused.
  for (int s3 = 0; s3 < 2; ++s3)
    for (int tens = 0; tens < 8; ++tens)
      for (int s1 = 0; s1 < 10; ++s1) lines.push_back(HeaderLine(Hdr(5, 55, "", s3 * 100 + tens * 10 + s1)));
  lines.push_back(HeaderLine(Hdr(5, 56)));
  Feed(lines);
  EXPECT_EQ(p.Count(), TTeleParser::MaxSubPagesPerPage);
  EXPECT_TRUE(Get(555, 119));
  EXPECT_FALSE(Get(555, 120));
  // Other pages are still stored, and known subpages still update.
  Feed({HeaderLine(Hdr(5, 55, "UPDATED", 7)), HeaderLine(Hdr(5, 57))});
  // The one extra page is 556, opened by the earlier feed and closed by the first header here.
  // Subpage 7 is updated in place and does not add to the count.
  EXPECT_EQ(p.Count(), TTeleParser::MaxSubPagesPerPage + 1);
  auto pg = Get(555, 7);
  ASSERT_TRUE(pg);
  EXPECT_EQ(RowText(*pg, 0).substr(8, 7), "UPDATED");
}

// Subtitle text: colour markers are colour + 1 and sit ahead of the row's line.
TEST_F(TeleParserTest, SubtitlePageText) {
  // Each "|" ends a line. Yellow is colour 3, so its marker is 4, and white is 7 with marker 8. In
  // the last case the graphics code 0x11 selects red, marker 2; the two characters after it turn
  // into spaces, and the control codes themselves take up no column.
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::string>> rows;
    std::string text;
  } cases[] = {
      {"all blank rows read from row 20", {}, "\x08"},
      {"yellow then white", {{20, "\x03Yellow line"}, {22, "\x07White line"}}, "\x04Yellow line|\x08White line|"},
      {"default white", {{21, " plain text  "}}, "\x08plain text|"},
      {"colour change inside a row drops its column",
       {{20, "\x07Hello \x02red"}},
       "\x08\x03Hello red|\x08"},  // row 21 turns white again
      {"national characters", {{20, "\x07#5 {"}}, "\x08\u00A35 \u00BC|"},
      {"row 24 never adds a line", {{22, "\x07one"}, {24, "\x07last"}}, "\x08one|"},
      {"at most five rows", {{2, " a"}, {3, " b"}, {4, " c"}, {5, " d"}, {6, " e"}, {7, " f"}}, "\x08" "a|b|c|d|e|"},
      {"graphics and black give spaces", {{20, "\x07x\x11yy\x07z"}}, "\x08\x02\x08x  z|"},
  };
  for (const auto& c : cases) {
    TTeleParser q;
    Header h = Hdr(8, 88);
    h.subtitle = true;
    std::vector<Line> lines = {HeaderLine(h)};
    for (const auto& [row, text] : c.rows) lines.push_back(RowLine(8, row, text));
    lines.push_back(HeaderLine(Hdr(8, 89)));
    FeedTo(q, lines);
    EXPECT_EQ(q.SubtitlePageText(888), c.text) << c.name;
  }
}

TEST_F(TeleParserTest, SubtitlePageTextUsesTheLowestStoredSubpage) {
  // Subpage 2 is sent before subpage 1, so the result shows that the number decides and not the
  // order of arrival.
  Feed({HeaderLine(Hdr(8, 88, "", 2)), RowLine(8, 20, "\x07second"), HeaderLine(Hdr(8, 88, "", 1)),
        RowLine(8, 20, "\x07" "first"), HeaderLine(Hdr(8, 89))});
  EXPECT_EQ(p.SubtitlePageText(888), "\x08" "first|");
  EXPECT_EQ(p.SubtitlePageText(887), "");  // absent: the next page is 888
  EXPECT_EQ(p.SubtitlePageText(890), "");
}
}  // namespace
