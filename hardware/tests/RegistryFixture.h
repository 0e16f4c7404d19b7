#pragma once
// The device registry over fake back-ends, in a temporary configuration
// folder, with this test registered in its own instance table so that device
// claims really go through the busy list.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/UConfigDir.h"
#include "core/UInstanceTable.h"
#include "hardware/tuner/UDVBDevice.h"
#include "hardware/bda/UHardwareIni.h"
#include "hardware/tests/FakeBackEnd.h"
#include "platform/win/SharedMemory.h"
#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"

namespace hardware::test {

// Collects "source|text" lines.
struct TLogLines : core::TBaseLogger {
  void LogText(int32_t, std::string_view source, std::string_view text) override {
    lines.push_back(std::string(source) + "|" + std::string(text));
  }
  bool Has(const std::string& line) const {
    for (const auto& l : lines)
      if (l == line) return true;
    return false;
  }
  std::vector<std::string> lines;
};

class RegistryFixture : public ::testing::Test {
protected:
  RegistryFixture()
      : common_("ORVANTA_COMMON_APPDATA", dir_.file("common")),
        user_("ORVANTA_USER_APPDATA", dir_.file("user")),
        objects_("ORV_NAMED_OBJECTS_DIR", dir_.file("objects")) {
    std::filesystem::create_directories(dir_.file("objects"));
    std::filesystem::create_directories(dir_.file("prog"));
    core::InitConfigDir(dir_.file("prog") + "/");
    registered_ = core::RegisterInstance();
  }
  ~RegistryFixture() override {
    registry_.reset();
    core::UnregisterInstance();
    core::CloseInstanceTable();
  }
  void SetUp() override { ASSERT_TRUE(registered_); }

  TDVBDevice& Registry() {
    if (!registry_) {
      registry_ = std::make_unique<TDVBDevice>(&log_);
      bda_.Register(*registry_);
    }
    return *registry_;
  }
  // A registry as the next program start would have it.
  void Restart() {
    registry_.reset();
    Registry();
  }
  std::string IniPath() const { return core::GetConfigFile(kHardwareIniName, false); }
  // This copy's claims as the instance table holds them.
  static std::string BusyList() {
    win::TSharedMemory view;
    if (!view.Open("Global\\8789854C059D4E0B86A76907CA2E3086", core::instance_layout::kBlockSize,
                   win::TSharedMemory::TMode::OpenExisting))
      return "<no table>";
    return core::TInstanceTable(static_cast<uint8_t*>(view.Data())).Busy(0);
  }

  testing_support::TempDir dir_;
  testing_support::ScopedEnv common_, user_, objects_;
  bool registered_ = false;
  TLogLines log_;
  TFakeBackEnd bda_{BDADeviceClassID};
  std::unique_ptr<TDVBDevice> registry_;
};

}  // namespace hardware::test
