// The capture thread feeds a guide parser while the UI thread moves, stops and
// restarts it: every state change must meet the parser between two packets.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "dvbdata/epg/UEPGParser.h"
#include "dvbdata/epg/UPremiereParser.h"
#include "dvbdata/epg/UPremierePortal.h"
#include "dvbdata/tests/GuideSections.h"
#include "platform/rtl/Clock.h"
#include "testing/TempDir.h"

namespace dvb {
namespace {

using namespace guide_test;
constexpr uint16_t Today = 61018;

// Feeds the packets in a loop on a second thread while uiStep runs on the calling one, then uses
// the parser once more from a single thread.
void Hammer(TBaseEPGParser& parser, const std::vector<testing_support::TsPacket>& packets,
            const std::function<void(int)>& uiStep) {
  std::atomic<bool> done{false};
  std::atomic<int> rounds{0};
  std::thread capture([&] {
    while (!done) {
      for (const auto& p : packets) parser.ProcessPacket(p.data());
      ++rounds;
    }
  });
  // Runs at least 300 steps and goes on until the capture thread has finished 50 passes, so a
  // thread that starts late still overlaps with them. The upper limit ends the loop if it never
  // gets that far.
  for (int i = 0; i < 300 || (rounds < 50 && i < 1'000'000); ++i) uiStep(i);
  done = true;
  capture.join();
  // Still whole afterwards.
  parser.Stop();
  parser.SetPid(parser.Pid());
  parser.SetService(core::TTuningRec{});
  for (const auto& p : packets) parser.ProcessPacket(p.data());
}

class ParserThreads : public ::testing::Test {
protected:
  // Without a loaded store the parser would refuse every packet and no event would be counted.
  ParserThreads() {
    store_.LoadFromFile(dir_.file("epg.dat"));
    tuning_.SID = 1;
  }
  rtl::VirtualClock clock_;
  rtl::ScopedClock scoped_{clock_};
  testing_support::TempDir dir_;
  TEPGBuffer store_;
  core::TTuningRec tuning_;
  std::atomic<int> events_{0};
  // Called from within ProcessPacket, thus mostly on the capture thread, which is why the counter
  // is atomic.
  TEPGEventCallback count_ = [this](const TEPGClass& ev, int running, int spare, bool keep) {
    ++events_;
    store_.AddEvent(ev, running, spare, keep);
  };
};

TEST_F(ParserThreads, DvbParserStoppedAndRestartedWhileFed) {
  TPremierePortal portal;
  TEPGParser parser(0x12, 1, count_, store_, &portal);
  testing_support::TsWriter ts;
  // Each section has another version than the one before, and 7 is followed by 0 on the next pass,
  // so all of them are news.
  std::vector<Bytes> sections;
  for (uint8_t v = 0; v < 8; ++v)
    sections.push_back(Eit(0x4E, 1, v, 2, 3,
                           {{.id = uint16_t(v + 1), .mjd = Today, .hour = 20,
                             .descriptors = Join({ShortEvent("deu", "Titel"), ExtendedEvent(0, 0, "deu", "Text")})}}));
  Hammer(parser, ts.Sections(0x12, sections), [&](int i) {
    if (i % 3 == 0) parser.Stop();
    else parser.SetService(tuning_);
  });
  EXPECT_GT(events_.load(), 0);
}

TEST_F(ParserThreads, PremiereParserMovedBetweenPidsWhileFed) {
  TPremiereParser parser(count_, store_);
  testing_support::TsWriter ts;
  const Bytes cit = ContentInformation(
      1, 60, Join({ShortEvent("deu", "T"), Transmission(4, 133, 1, {{Today, {{{21, 0, 0}, {22, 0, 0}}}}})}));
  auto packets = ts.Sections(0x100, {cit, cit});
  const auto more = ts.Sections(0x101, {cit, cit});
  packets.insert(packets.end(), more.begin(), more.end());
  // The packets cover both PIDs, so whichever one is set finds its data in each pass. After every
  // fifth step the parser stays stopped until the next SetService.
  Hammer(parser, packets, [&](int i) {
    parser.SetPid(uint16_t(0x100 + i % 2));
    parser.SetService(tuning_);
    if (i % 5 == 0) parser.Stop();
  });
  EXPECT_GT(events_.load(), 0);
}

}  // namespace
}  // namespace dvb
