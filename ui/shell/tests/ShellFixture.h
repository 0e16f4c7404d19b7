#pragma once
// The program's folders in a temporary folder, the demo world as the machine,
// and the forms on the headless back-end: what the program's start makes,
// without the instance table and the message loop.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Globals.h"
#include "core/ULog.h"
#include "sim/tuner/Installation.h"
#include "testing/HeadlessFixture.h"
#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"
#include "ui/shell/UProgram.h"
#include "ui/shell/UStartup.h"

// The machine the program's entry installs: the world of ORVANTA_SIM_WORLD.
inline ui::TMachineInstaller SimulatedMachine() {
  return [](std::string& error) -> std::shared_ptr<void> {
    return std::shared_ptr<sim::TSimInstallation>(sim::InstallWorldFromEnvironment(&error));
  };
}

// The skin's dialog colours are the program's for as long as it runs; a
// test's program start gives them back at its end.
struct ScopedGlobals {
  const core::TGlobals saved = core::Globals();
  ~ScopedGlobals() { core::Globals() = saved; }
};

class ShellFixture : public HeadlessForms {
protected:
  ShellFixture()
      : user_("ORVANTA_USER_APPDATA", dir_.file("user")),
        common_("ORVANTA_COMMON_APPDATA", dir_.file("common")),
        objects_("ORV_NAMED_OBJECTS_DIR", dir_.file("objects")),
        world_("ORVANTA_SIM_WORLD", std::string(ORVANTA_DEMO_DIR) + "/world.ini") {
    dir_.write("prog/.keep", "");
    dir_.write("user/.keep", "");
    dir_.write("common/.keep", "");
    dir_.write("objects/.keep", "");
  }
  void TearDown() override {
    Stop();
    HeadlessForms::TearDown();
  }

  std::string Prog() const { return dir_.file("prog") + "/"; }
  std::string Config() const { return dir_.file("common") + "/Yelk/Orvanta/"; }
  void WriteConfig(const std::string& name, const std::string& text) {
    dir_.write("common/Yelk/Orvanta/" + name, text);
  }

  // Unit start-up and the forms; the main window not yet shown.
  void Start() {
    units_ = std::make_unique<ui::TProgramUnits>(Prog(), SimulatedMachine(),
                                                 [this](std::string_view s) { steps.emplace_back(s); });
    ui::CreateProgramForms();
  }
  // The main window's close, the forms' end and unit finalization.
  void Stop() {
    if (!units_) return;
    ui::DestroyProgramForms();
    units_.reset();
    core::FreeLog();
  }

  testing_support::TempDir dir_;
  testing_support::ScopedEnv user_, common_, objects_, world_;
  std::unique_ptr<ui::TProgramUnits> units_;
  std::vector<std::string> steps;
  ScopedGlobals globals_;
};
