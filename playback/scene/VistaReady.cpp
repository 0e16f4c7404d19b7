/*
 * Binds two window manager functions by name on first use and forwards calls to them. One mutex
 * guards the shared state and stays held during the forwarded call, so an end on another thread
 * cannot free the library under it. After an end, the next query or switch starts the unit again.
 */
#include "playback/scene/VistaReady.h"

#include <cstdint>
#include <mutex>

#include "core/SysInfo.h"
#include "platform/win/Library.h"

namespace playback {
namespace {

using DwmIsCompositionEnabledProc = com::HRESULT (*)(int32_t* enabled);
using DwmEnableMMCSSProc = com::HRESULT (*)(int32_t enable);

struct TVistaState {
  std::mutex Lock;
  bool Started = false;
  bool Vista = false;
  win::TLibrary Dwmapi;
  DwmIsCompositionEnabledProc IsComposition = nullptr;
  DwmEnableMMCSSProc EnableMmcss = nullptr;
};

TVistaState& VistaState() {
  static TVistaState* s = new TVistaState;  // read by the EVR scheduler up to exit
  return *s;
}

void StartVistaReadyLocked(TVistaState& s) {
  if (s.Started) return;
  // Set before the checks, so a missing library or entry is not looked for again on every call;
  // VistaReadyEnd clears it.
  s.Started = true;
  s.Vista = core::IsVistaOrLater();
  if (!s.Vista) return;
  s.Dwmapi = win::TLibrary("dwmapi.dll");
  if (!s.Dwmapi.Loaded()) return;
  s.IsComposition = s.Dwmapi.ProcAs<DwmIsCompositionEnabledProc>("DwmIsCompositionEnabled");
  s.EnableMmcss = s.Dwmapi.ProcAs<DwmEnableMMCSSProc>("DwmEnableMMCSS");
}

}  // namespace

void VistaReadyStart() {
  TVistaState& s = VistaState();
  std::lock_guard lk(s.Lock);
  StartVistaReadyLocked(s);
}

void VistaReadyEnd() {
  TVistaState& s = VistaState();
  std::lock_guard lk(s.Lock);
  s.Dwmapi.Free();
  s.IsComposition = nullptr;
  s.EnableMmcss = nullptr;
  s.Vista = false;
  s.Started = false;
}

bool IsCompositionEnabled() {
  TVistaState& s = VistaState();
  std::lock_guard lk(s.Lock);
  StartVistaReadyLocked(s);
  if (!s.Vista || !s.IsComposition) return false;
  // Stays 0, and the answer false, if the call fails without writing it.
  int32_t enabled = 0;
  s.IsComposition(&enabled);
  return enabled != 0;
}

com::HRESULT EnableMMCSS(bool enable) {
  TVistaState& s = VistaState();
  std::lock_guard lk(s.Lock);
  StartVistaReadyLocked(s);
  if (!s.Vista || !s.EnableMmcss) return 0;
  return s.EnableMmcss(enable ? -1 : 0);
}

}  // namespace playback
