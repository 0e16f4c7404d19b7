#pragma once
// Forms on the headless back-end and a virtual clock that moves by itself
// when a loop waits (timers fire at once, in order). Header only: for test
// programs that link platform/vcl.
#include <gtest/gtest.h>

#include "platform/rtl/Clock.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/backends/Headless.h"
#include "platform/vcl/forms/Input.h"
#include "platform/win/Messages.h"

class HeadlessForms : public ::testing::Test {
protected:
  void SetUp() override {
    auto backend = std::make_unique<vcl::THeadlessBackend>(Monitors());
    headless = backend.get();
    vcl::SetBackend(std::move(backend));
  }
  void TearDown() override {
    win::ProcessMessages();
    // A main form closed by the test asked the loop to end; the quit is taken
    // here as the program's loop would, or no timer fires in the next test.
    if (win::QuitPending()) win::RunMessageLoop();
    vcl::SetBackend(nullptr);
  }
  virtual std::vector<vcl::TMonitor> Monitors() const { return {}; }

  rtl::VirtualClock clock{46000.0, true};
  rtl::ScopedClock useClock{clock};
  vcl::THeadlessBackend* headless = nullptr;
};
