#pragma once
// A program folder of the test's own holding simulated vendor libraries under
// the names the bindings load, and the controls of the libraries loaded.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "hardware/vendorlib/UTTBDA.h"
#include "platform/win/Library.h"
#include "sim/vendorlibs/VendorLibs.h"
#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"

namespace hardware_test {

class SimVendorLibs {
public:
  // The process-wide bindings load from this folder while it lives.
  SimVendorLibs() { hardware::ReloadTechnotrendApi(); }
  ~SimVendorLibs() { hardware::ReloadTechnotrendApi(); }
  SimVendorLibs(const SimVendorLibs&) = delete;
  SimVendorLibs& operator=(const SimVendorLibs&) = delete;

  // Places the built library (or variant) <built> as <fileName> ("X.dll" -> libX.so).
  void Place(const std::string& built, const std::string& fileName) {
    const std::string base = fileName.substr(0, fileName.size() - 4);
    const auto target = programDir_.path() / ("lib" + base + ".so");
    if (std::filesystem::exists(target)) throw std::logic_error(fileName + " is placed already");
    std::filesystem::copy_file(std::string(SIM_VENDORLIB_DIR) + "/lib" + built + ".so", target);
  }
  // The control of the library the bindings load under fileName (it stays loaded while this lives).
  sim::vendorlibs::ILibraryControl& Control(const std::string& fileName) {
    held_.emplace_back(programDir_.file(fileName));
    auto* control = sim::vendorlibs::ControlOf(held_.back().Module());
    if (!control) throw std::runtime_error(fileName + " is not loaded");
    return *control;
  }
  const testing_support::TempDir& ProgramDir() const { return programDir_; }

private:
  testing_support::TempDir programDir_;
  testing_support::ScopedEnv env_{"ORVANTA_PROGRAM_DIR", programDir_.str()};
  std::vector<win::TLibrary> held_;
};

}  // namespace hardware_test
