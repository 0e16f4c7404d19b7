#pragma once
// A program folder and both application-data folders inside one temporary
// folder, with the configuration module pointed at them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/UConfigDir.h"
#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"

class ConfigFixture : public ::testing::Test {
protected:
  ConfigFixture()
      : user_("ORVANTA_USER_APPDATA", dir_.file("user")),
        common_("ORVANTA_COMMON_APPDATA", dir_.file("common")) {
    dir_.write("install/prog/.keep", "");
    dir_.write("user/.keep", "");
    dir_.write("common/.keep", "");
  }
  // Writes UserMode.ini (relative to "install/") and re-reads the module state.
  void Start(const std::string& userModeIni = "", const std::string& where = "prog/UserMode.ini") {
    if (!userModeIni.empty()) dir_.write("install/" + where, userModeIni);
    core::InitConfigDir(Prog());
  }
  std::string Prog() const { return dir_.file("install/prog") + "/"; }
  std::string Common() const { return dir_.file("common") + "/"; }
  std::string User() const { return dir_.file("user") + "/"; }

  testing_support::TempDir dir_;
  testing_support::ScopedEnv user_;
  testing_support::ScopedEnv common_;
};
