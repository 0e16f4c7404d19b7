// The feeder thread decodes while the user-interface thread resets, empties and
// reads the store; every shared field goes through the store's lock.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "dvbdata/teletext/UTeleParser.h"
#include "testing/TeletextBuilder.h"

using namespace testing_ttx;

// Twenty small teletext pages, packed into transport packets, are fed to one parser again and
// again by a second thread while the test thread calls its readers, Reset and Clear. Results of
// the calls during the race are ignored, since they depend on timing; the page count is checked
// once the feeder has been joined.
TEST(TeleParserThreads, ResetAndReadsRaceTheFeeder) {
  std::vector<Line> lines;
  for (int page = 0; page < 20; ++page) {
    Header h;
    h.magazine = 1 + page % 8;
    h.tens = page / 10;
    h.units = page % 10;
    h.subtitle = page % 3 == 0;
    h.text = "ORVANTA          12:00:00";
    lines.push_back(HeaderLine(h));
    lines.push_back(RowLine(h.magazine, 20, "\x03Subtitle text"));
    lines.push_back(LinksLine(h.magazine, {100, 200, 300, 400, 500, 600}));
    lines.push_back(DesignationLine(h.magazine, 29, 0, CharsetTriplet(4, 0)));
  }
  const auto ts = PackTs(lines, 0x100);

  TTeleParser parser;
  std::atomic<bool> stop{false};
  std::thread feeder([&] {
    for (int round = 0; round < 400 && !stop; ++round)
      for (size_t i = 0; i < ts.size(); i += 188) parser.ProcessPacket({ts.data() + i, 188});
  });
  for (int i = 0; i < 2000; ++i) {
    std::optional<TPageClass> pg;
    parser.GetPage(100 + i % 100, 0, pg);
    parser.MarkShown(100, 0);
    int32_t page = 100, sub = 0;
    parser.NextPage(page, sub);
    parser.PrevPage(page, sub);
    std::vector<TSubtitleTrack> tracks;
    parser.GetSubtitlePages(tracks);
    (void)parser.SubtitlePageText(103);
    (void)parser.Count();
    if (i % 50 == 0) parser.Reset();
    if (i % 200 == 0) parser.Clear();
  }
  stop = true;
  feeder.join();
  // The twenty headers differ in tens and units, so at most 20 pages can be stored however the
  // threads interleave; a late Clear may leave fewer.
  EXPECT_LE(parser.Count(), 20);
}
