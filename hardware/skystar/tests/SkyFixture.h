#pragma once
// A program folder holding the simulated SkyDLL (found as the system
// folder's), a temporary folder of the
// test's own for the library copies, the shared simulated driver reset, and
// small helpers for packets and device entries.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "hardware/bda/UHardwareIni.h"
#include "hardware/skystar/USkyStar2.h"
#include "hardware/vendorlib/tests/SimVendorLibs.h"
#include "sim/vendorlibs/SkyDriver.h"
#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"

namespace skystar_test {

constexpr char kLib[] = "SkyDLL.dll";

// A packet of pid whose payload starts with marker.
inline std::array<uint8_t, 188> Packet(uint16_t pid, uint32_t marker) {
  std::array<uint8_t, 188> p;
  p.fill(0xFF);
  p[0] = 0x47;
  p[1] = uint8_t(pid >> 8 & 0x1F);
  p[2] = uint8_t(pid);
  p[3] = uint8_t(0x10 | (marker & 0x0F));
  for (int i = 0; i < 4; ++i) p[4 + i] = uint8_t(marker >> (8 * i));
  return p;
}
inline uint32_t Marker(const uint8_t* p) {
  return uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24;
}

inline sim::vendorlibs::SkyAdapterSpec Adapter(uint32_t key, uint32_t kind, std::u16string name,
                                                uint32_t filtering = 0) {
  return {key, {0x00, 0xD0, 0xD7, 0x1A, 0x2B, uint8_t(key)}, kind, filtering, std::move(name)};
}

inline hardware::TDeviceEntry Entry(uint32_t key, int32_t nr, core::TTunerType type, bool fullStream = false) {
  hardware::TDeviceEntry e;
  e.Name = "SkyStar 2";
  e.Tag = int32_t(key);
  e.DeviceNr = nr;
  e.TunerType = type;
  e.ClassID = hardware::SkyStar2ClassID;
  if (fullStream) e.Options.Include(core::UseHardwareFilter);
  return e;
}

// Collects the packets a PID callback gets (capture thread) for the test thread.
class PacketLog {
public:
  void Take(const uint8_t* packet) {
    std::lock_guard lk(m_);
    markers_.push_back(Marker(packet));
  }
  std::vector<uint32_t> Markers() {
    std::lock_guard lk(m_);
    return markers_;
  }
  // Waits (real time: another thread delivers) until n packets arrived.
  bool WaitFor(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (Markers().size() >= n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  hardware::TPidCallback Callback() { return hardware::PidMethod<&PacketLog::Take>(this); }

private:
  std::mutex m_;
  std::vector<uint32_t> markers_;
};

class SkyFixture : public ::testing::Test {
protected:
  void SetUp() override {
    libs_.Place("SkyDLL", kLib);
    holder_ = win::TLibrary(libs_.ProgramDir().file(kLib));
    driver_ = sim::vendorlibs::SkyDriverOf(holder_.Module());
    ASSERT_NE(nullptr, driver_);
    driver_->Reset();
  }
  void TearDown() override {
    if (driver_) driver_->Reset();
    hardware::FinalizeSkyDLL();
  }
  sim::vendorlibs::ISkyDriver& Driver() { return *driver_; }
  sim::vendorlibs::ILibraryControl& Control() { return libs_.Control(kLib); }
  sim::vendorlibs::ILibraryControl& ControlOf(const hardware::TSkyDLL& dll) {
    return *sim::vendorlibs::ControlOf(dll.Module());
  }
  // Writes packets into an adapter's ring as the card receives them.
  void Receive(uint32_t adapter, const std::vector<std::array<uint8_t, 188>>& packets) {
    for (const auto& p : packets) Driver().Receive(adapter, p.data(), p.size());
  }

  testing_support::TempDir temp_;
  testing_support::ScopedEnv tmpdir_{"TMPDIR", temp_.str()};
  hardware_test::SimVendorLibs libs_;
  // The library is found in the system folder, here the test's program folder.
  testing_support::ScopedEnv system_{"ORVANTA_SYSTEM_DIR", libs_.ProgramDir().str()};
  testing_support::ScopedEnv programFiles_{"ORVANTA_PROGRAM_FILES", ""};
  testing_support::ScopedEnv registry_{"ORVANTA_REGISTRY", nullptr};
  win::TLibrary holder_;
  sim::vendorlibs::ISkyDriver* driver_ = nullptr;
};

}  // namespace skystar_test
