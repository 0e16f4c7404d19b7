// The portal parser learns the PMT PID on the capture thread while the tuner's
// window reads it on its own thread; run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "core/UDvbMessages.h"
#include "hardware/tuner/UGuideParserFactory.h"
#include "platform/win/HiddenWindow.h"
#include "testing/PmtSections.h"
#include "testing/TsBuilder.h"

namespace hardware {
namespace {

TEST(PortalParserThreads, PmtPidIsReadWhileTheCaptureThreadChangesIt) {
  constexpr int kPats = 400;
  std::set<uint16_t> seen;
  int notices = 0;
  std::unique_ptr<IPortalParser> parser;
  const win::HWND wnd = win::AllocateHWnd([&](win::TMessage& m) {
    if (m.Msg != core::WM_DVBNOTIFY || m.WParam != core::DVBN_PMT_PID) return;
    ++notices;
    seen.insert(parser->PmtPid());
  });
  TGuideParserFactory factory;
  parser = factory.CreatePortalParser(wnd);
  core::TTuningRec portal;
  portal.SID = 18;
  portal.StreamID = 4;
  parser->SetService(portal);

  // Each PAT moves the service to the other PMT PID.
  testing_support::TsWriter ts;
  std::vector<testing_support::TsPacket> packets;
  for (int i = 0; i < kPats; ++i)
    for (const auto& p : ts.Sections(0, {pmt_test::Pat(4, uint8_t(i % 32), {{18, uint16_t(0x100 + i % 2)}})}))
      packets.push_back(p);

  std::atomic<bool> fed{false};
  std::thread capture([&] {
    for (const auto& p : packets) parser->ProcessPacket(p.data());
    fed = true;
    win::PostMessage(wnd, win::WM_USER);  // wakes the loop below
  });
  win::RunModalLoop([&] { return fed.load(); });
  capture.join();
  win::ProcessMessages();
  win::DeallocateHWnd(wnd);

  EXPECT_EQ(notices, kPats);
  EXPECT_FALSE(seen.empty());
  for (uint16_t pid : seen) EXPECT_TRUE(pid == 0x100 || pid == 0x101) << pid;
  EXPECT_EQ(parser->PmtPid(), 0x101);
}

}  // namespace
}  // namespace hardware
