#pragma once
// The simulated FireDTV library in a program folder of the test's own, bound
// as the program binds it, its notifications reaching this process's windows
// through a hook that counts them.
#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "hardware/vendorlib/UFireDTVBDA.h"
#include "hardware/vendorlib/tests/SimVendorLibs.h"
#include "platform/win/Messages.h"

namespace hardware::test {

struct TCountingPoster : sim::vendorlibs::IWorldHook {
  bool PostWindowMessage(uint32_t window, uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    ++posts;
    return win::PostMessage(win::HWND(window), message, win::WPARAM(wParam), win::LPARAM(lParam));
  }
  std::atomic<int> posts{0};
};

class TSimFireDTV {
public:
  // devices: the display strings of the library's devices, in index order.
  explicit TSimFireDTV(std::vector<std::string> devices) {
    lib.SetWorld(&poster);
    lib.SetStrings("devices", std::move(devices));
    if (!api.Initialize()) throw std::runtime_error("FiresatApi does not initialise");
  }
  ~TSimFireDTV() { lib.SetWorld(nullptr); }
  TSimFireDTV(const TSimFireDTV&) = delete;
  TSimFireDTV& operator=(const TSimFireDTV&) = delete;

  // Runs a library event on its thread, then what it posted here.
  void Fire(const std::string& event, std::vector<int64_t> args, std::vector<std::string> texts = {}) {
    lib.Fire(event, std::move(args), std::move(texts));
    lib.WaitIdle();
    win::ProcessMessages();
  }

private:
  hardware_test::SimVendorLibs libs_;
  bool placed_ = (libs_.Place("FiresatApi", "FiresatApi.dll"), true);

public:
  TFireDTVBDA api{libs_.ProgramDir().file("FiresatApi.dll")};
  sim::vendorlibs::ILibraryControl& lib = libs_.Control("FiresatApi.dll");
  TCountingPoster poster;
};

}  // namespace hardware::test
