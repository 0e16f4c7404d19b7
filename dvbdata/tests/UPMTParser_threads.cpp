// The capture thread feeds one PMT version after another while the owner's
// thread, on each DVBN_PMT_READY, reads what the parser published.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/UDvbMessages.h"
#include "core/uChannelDef.h"
#include "dvbdata/pmt/UPMTParser.h"
#include "platform/win/HiddenWindow.h"
#include "testing/PmtSections.h"
#include "testing/TsBuilder.h"

namespace dvb {
namespace {

using namespace pmt_test;

constexpr uint16_t Sid = 0x1234;
constexpr uint16_t PmtPid = 0x100;
constexpr uint16_t FirstPcr = 0x200;
constexpr int Versions = 300;

uint16_t SectionPcr(std::span<const uint8_t> s) { return s.size() < 10 ? 0 : uint16_t((s[8] & 0x1F) << 8 | s[9]); }

TEST(PmtParserThreads, OwnerReadsEachPublishedPmtWhileTheNextOneIsParsed) {
  testing_support::TsWriter ts;
  std::vector<testing_support::TsPacket> packets = ts.Sections(0, {Pat(7, 0, {{Sid, PmtPid}})});
  for (int i = 0; i < Versions; ++i) {
    // Every version names its own PCR PID, so a read shows which version it saw.
    const auto pmt = ts.Sections(PmtPid, {Pmt(Sid, uint8_t(i % 32), uint16_t(FirstPcr + i), {},
                                              {{0x1B, 0x101, {}}, {0x03, uint16_t(0x300 + i), Lang("deu")}})});
    packets.insert(packets.end(), pmt.begin(), pmt.end());
  }

  TPMTParser parser;
  int ready = 0;
  const win::HWND window = win::AllocateHWnd([&](win::TMessage& m) {
    if (m.Msg != core::WM_DVBNOTIFY || m.WParam != core::DVBN_PMT_READY) return;
    ASSERT_EQ(m.LParam, win::LPARAM(&parser));
    // Published before the post: this version or a later one, never a torn mix.
    const std::shared_ptr<const TPmtSnapshot> snap = parser.Snapshot();
    EXPECT_GE(snap->Info.PcrPid, FirstPcr + ready);
    EXPECT_EQ(SectionPcr(snap->Section), snap->Info.PcrPid);
    EXPECT_EQ(snap->Info.AudioPids[0], snap->Info.PcrPid + 0x100);
    EXPECT_GE(parser.Info().PcrPid, snap->Info.PcrPid);
    EXPECT_GE(SectionPcr(parser.KeptPmt()), snap->Info.PcrPid);
    EXPECT_TRUE(parser.Parsed());
    ++ready;
  });
  parser.SetOwnerWindow(window);
  core::TTuningRec rec;
  rec.SID = Sid;
  rec.PMTPID = PmtPid;
  parser.SetService(rec);

  int accepted = 0;
  std::thread capture([&] {
    for (const auto& p : packets) accepted += parser.ProcessPacket(p.data()) ? 1 : 0;
  });
  win::RunModalLoop([&] { return ready == Versions; });
  capture.join();
  win::DeallocateHWnd(window);
  EXPECT_EQ(accepted, Versions);
  EXPECT_EQ(parser.Info().PcrPid, FirstPcr + Versions - 1);
}

}  // namespace
}  // namespace dvb
