#pragma once
// A tuner for the CAM modules on vendor libraries: a fake device fed PAT and
// PMT packets, the simulated libraries in a program folder of its own, a log
// of what the modules write and a count of menu events with their threads.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "hardware/cam/UDVBCIModule.h"
#include "hardware/tests/FakeDevice.h"
#include "hardware/vendorlib/tests/SimVendorLibs.h"
#include "hardware/vendorlib/tests/VendorLogCapture.h"
#include "platform/win/Messages.h"
#include "testing/PmtSections.h"
#include "testing/TsBuilder.h"

namespace hardware_test {

struct TService {
  uint16_t sid, pmtPid;
  bool scrambled;
};

inline core::TTuningRec Rec(const TService& s) {
  core::TTuningRec t;
  t.TunerType = core::ttSatellite;
  t.Frequency = 11836;
  t.Symbolrate = 27500;
  t.StreamID = 0x425;
  t.SID = s.sid;
  t.PMTPID = s.pmtPid;
  t.Encrypted = s.scrambled ? 1 : 0;
  return t;
}

inline std::vector<uint8_t> PmtOf(const TService& s) {
  const pmt_test::Bytes ca = s.scrambled ? pmt_test::Ca(0x0500, 0x1FF0) : pmt_test::Bytes{};
  return pmt_test::Pmt(s.sid, 0, uint16_t(s.pmtPid + 1), ca, {{0x02, uint16_t(s.pmtPid + 1)}, {0x04, uint16_t(s.pmtPid + 2)}});
}

class TCIModuleRig {
public:
  TCIModuleRig() { dev.Log = &log; }

  // Listens to a module's menu events.
  void Watch(hardware::TDVBCIModule& module) {
    module.OnMMI = [this](hardware::TDVBCIModule&) {
      ++events;
      if (std::this_thread::get_id() != ui) foreignEvents++;
    };
  }
  // The PAT of the services and the PMT of each, then the messages they cause.
  void Feed(const std::vector<TService>& services) {
    std::vector<std::pair<uint16_t, uint16_t>> programs;
    for (const auto& s : services) programs.push_back({s.sid, s.pmtPid});
    Send(0, pmt_test::Pat(0x425, 0, programs));
    for (const auto& s : services) Send(s.pmtPid, PmtOf(s));
    win::ProcessMessages();
  }
  void Send(uint16_t pid, const std::vector<uint8_t>& section) {
    for (const auto& p : writer.Sections(pid, {section})) dev.ProcessTSPacket(p.data());
  }
  // A library event from the library's thread, then the work it posted.
  void Fire(sim::vendorlibs::ILibraryControl& lib, const std::string& event, std::vector<int64_t> args,
            std::vector<std::string> texts = {}) {
    lib.Fire(event, std::move(args), std::move(texts));
    lib.WaitIdle();
    win::ProcessMessages();
  }
  bool Logged(const std::string& entry) { return log.Text().find(entry) != std::string::npos; }

  SimVendorLibs libs;
  TLogCapture log;
  hardware::test::TFakeDevice dev;
  testing_support::TsWriter writer;
  std::thread::id ui = std::this_thread::get_id();
  std::atomic<int> events{0}, foreignEvents{0};
};

}  // namespace hardware_test
