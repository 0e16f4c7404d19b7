#pragma once
// Headless forms with a configuration folder of the test's own (the about
// box reads its credit line from the settings) and a recording shell.
#include <filesystem>
#include <memory>

#include "core/UConfigDir.h"
#include "core/USettings.h"
#include "platform/vcl/dialogs/Shell.h"
#include "platform/vcl/forms/Input.h"
#include "testing/HeadlessFixture.h"
#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"
#include "testing/VersionElf.h"

namespace ui::test {

class AboutForms : public HeadlessForms {
protected:
  void SetUp() override {
    HeadlessForms::SetUp();
    std::filesystem::create_directories(dir.file("prog"));
    core::InitConfigDir(dir.file("prog") + "/");
    auto s = std::make_unique<vcl::THeadlessShell>();
    shell = s.get();
    vcl::SetShell(std::move(s));
  }
  void TearDown() override {
    // Keys a test left down would reach the next one.
    vcl::Application().SetKeyDown(win::VK_SHIFT, false);
    vcl::Application().SetKeyDown(win::VK_CONTROL, false);
    vcl::Application().SetKeyDown(win::VK_MENU, false);
    vcl::SetShell(nullptr);
    core::FreeSettings();
    HeadlessForms::TearDown();
  }
  // A program file whose version record says major.minor.release.build with the flags.
  std::string ProgramFile(uint16_t major, uint16_t minor, uint16_t release, uint16_t build, uint32_t flags) {
    const std::string name = "prog/orvanta" + std::to_string(files_++);
    dir.write(name, testing_support::MakeElf(".orvanta_version",
                                             testing_support::VersionRecord(major, minor, release, build, flags)));
    return dir.file(name);
  }

  testing_support::TempDir dir;
  testing_support::ScopedEnv common{"ORVANTA_COMMON_APPDATA", dir.file("common")};
  testing_support::ScopedEnv user{"ORVANTA_USER_APPDATA", dir.file("user")};
  vcl::THeadlessShell* shell = nullptr;

private:
  int files_ = 0;
};

}  // namespace ui::test
