// The scanner's waits on the user-interface thread while a capture thread
// delivers packets: the flag that ends a wait and the records the section
// handlers write are handed over without a race.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "hardware/scan/UScanner.h"
#include "hardware/tests/FakeDevice.h"
#include "hardware/scan/tests/ScanSections.h"

namespace hardware::test {
namespace {

using namespace scan_test;

TEST(ScannerThreads, ACaptureThreadFeedsTheWaits) {
  TFakeDevice device;
  device.MaxPids = 4;  // several batches, each a wait of its own
  std::vector<Service> services;
  std::vector<SdtEntry> sdt;
  for (uint16_t i = 1; i <= 8; ++i) {
    services.push_back({.id = i, .pmtPid = uint16_t(0x100 + i), .streams = {{.type = 0x03, .pid = uint16_t(0x200 + i)}}});
    sdt.push_back({.serviceId = i, .descriptors = ServiceDescriptor(0x02, "P", "S" + std::to_string(i))});
  }
  testing_support::TsWriter ts;
  const auto carousel = Carousel(ts, 7, services, Sdt(7, 1, sdt));

  std::atomic<bool> stop{false};
  std::thread capture([&] {
    while (!stop.load())
      for (const auto& p : carousel) device.ProcessTSPacket(p.data());
  });
  TScanner scanner(&device);
  const bool pat = scanner.ScanPAT();
  const bool pmt = pat && scanner.ScanPMT();
  const bool sdtDone = pat && scanner.ScanSDT();
  stop = true;
  capture.join();

  ASSERT_TRUE(pat);
  EXPECT_TRUE(pmt);
  EXPECT_TRUE(sdtDone);
  ASSERT_EQ(scanner.ServiceCount(), 8);
  for (const dvb::TPMTInfo& s : scanner.Services()) {
    EXPECT_EQ(s.AudioPids[0], 0x200 + s.ServiceId);
    EXPECT_EQ(s.ServiceName, "S" + std::to_string(s.ServiceId));
  }
}

}  // namespace
}  // namespace hardware::test
