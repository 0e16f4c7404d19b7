#pragma once
// The CI stack library of TeVii devices (CI_Stack.dll). The library keeps one
// set of callbacks per process, so its notify and timer functions forward to
// the most recently made wrapper (CurrentJacTec), on the library's threads.
#include <cstdint>
#include <functional>
#include <span>

#include "hardware/vendorlib/UVendorLibrary.h"
#include "platform/bda/VendorCiLibraries.h"

namespace hardware {

class TJacTecBDA {
public:
  static constexpr char kLibrary[] = "CI_Stack.dll";
  using TNotify = std::function<int32_t(uint16_t event, const uint8_t* data, uint16_t length)>;
  using TTimerRequest = std::function<int32_t(uint32_t a, uint32_t b)>;

  // The program folder's copy, else the name alone; becomes CurrentJacTec.
  TJacTecBDA();
  // No longer current once no library thread calls through it any more.
  ~TJacTecBDA();
  TJacTecBDA(const TJacTecBDA&) = delete;
  TJacTecBDA& operator=(const TJacTecBDA&) = delete;

  bool NotLoaded() const { return !lib_.Loaded(); }
  // OnNotify and OnTimerRequest; library threads call them, of the current wrapper.
  void SetHandlers(TNotify notify, TTimerRequest timerRequest);

  // Entries as the module calls them; a missing entry answers -1 (failure).
  int32_t Initialize(void* context);
  int32_t TsOutToCAM(int32_t on);
  int32_t EnterMainMenu(int32_t slot);
  int32_t ExitMenu();
  int32_t SetAllPMTProgNum(const uint8_t* caPmts, int32_t count, const uint16_t* programs, int32_t programCount);
  int32_t RequestSCStatus(int32_t slot, std::span<uint8_t> buffer);
  int32_t TimerProcess();
  int32_t ExitCI();

  // The functions handed to the library.
  static int32_t NotifyFunction(uint16_t event, const uint8_t* data, uint16_t length);
  static int32_t TimerFunction(uint32_t a, uint32_t b);
  static TJacTecBDA* Current();

private:
  TVendorLibrary lib_;
  TNotify onNotify_;              // guarded by the CurrentJacTec lock
  TTimerRequest onTimerRequest_;  // guarded by the CurrentJacTec lock
};

}  // namespace hardware
