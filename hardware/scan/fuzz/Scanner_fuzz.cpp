// Transport-stream packets on the scanner's PIDs, played over and over while
// a satellite and an ATSC scan run their phases on the virtual clock: the
// sections are gathered and read without touching memory outside what was
// given, and the records stay within their bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/ULog.h"
#include "hardware/scan/UScanner.h"
#include "hardware/tests/FakeDevice.h"
#include "hardware/scan/tests/ScanFeed.h"
#include "platform/rtl/Clock.h"

namespace {

void Scan(const std::vector<testing_support::TsPacket>& packets, core::TTunerType type) {
  hardware::test::TFakeDevice device(hardware::test::MakeEntry(type));
  device.TunerType = type;
  core::TBaseLogger quiet;  // most inputs fail their CRCs: no log file per run
  device.Log = &quiet;
  device.MaxPids = 8;  // several PMT batches from few services
  // Every packet in the first pump of each wait, and waits of one pump, so an
  // input that never completes a table costs no more than one that does.
  hardware::test::TScanFeed feed(device, packets.size());
  feed.Play(packets, true);
  hardware::TScanner scanner(&device, {.Pat = 10, .Pmt = 10, .Sdt = 10});
  if (scanner.ScanPAT()) {
    scanner.ScanPMT();
    scanner.ScanSDT();
  }
  if (scanner.ServiceCount() > hardware::MaxScanServices) std::abort();
  for (const dvb::TPMTInfo& s : scanner.Services())
    if (s.AudioCount > dvb::MaxAudioTracks || s.ServiceName.size() > 63 * 4 || s.ProviderName.size() > 63 * 4)
      std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 188 || size > 188 * 64) return 0;
  static rtl::VirtualClock clock(46000.0, true);
  rtl::SetClock(&clock);
  std::vector<testing_support::TsPacket> packets(size / 188);
  for (size_t i = 0; i < packets.size(); ++i)
    for (size_t k = 0; k < 188; ++k) packets[i][k] = data[i * 188 + k];
  Scan(packets, core::ttSatellite);
  Scan(packets, core::ttATSC);
  rtl::SetClock(nullptr);
  return 0;
}
