#pragma once
// The machine the video stand-ins pretend to be: the system version, desktop
// composition, which of the system libraries exist, and the graphics caps.
// Applying a profile enters the present libraries in win::LoadLibrary's table
// of in-process modules (with the entry points the presenters bind by name)
// and withdraws the others. The default is Windows 7 (6.1.7601) with
// composition on and every library present.
//
// The AVRT, timer-period and DWM calls are no-ops that answer from the
// profile; every call is recorded so tests can read what was asked.
#include <string>
#include <vector>

#include "platform/d3d9/Software.h"
#include "platform/evr/MFInterfaces.h"
#include "platform/win/SystemVersion.h"

namespace evr {

inline constexpr char kDxva2Dll[] = "DXVA2.dll";
inline constexpr char kEvrDll[] = "evr.dll";
inline constexpr char kMfplatDll[] = "mfplat.dll";
inline constexpr char kAvrtDll[] = "AVRT.dll";
inline constexpr char kDwmapiDll[] = "dwmapi.dll";

struct TVideoProfile {
  win::TSystemVersion Version;  // 6.1.7601
  bool Composition = true;
  bool Dxva2 = true, Evr = true, Mfplat = true, Avrt = true, Dwmapi = true;
  d3d9::TCapsProfile Caps;
  std::vector<std::string> MissingEntries;  // entry points left out of present libraries

  static TVideoProfile WindowsXP();     // 5.1, no composition, none of the libraries
  static TVideoProfile WindowsVista();  // 6.0, composition on
  static TVideoProfile Windows7();      // the default
  static TVideoProfile Windows10();     // 10.0, composition on
};

// Sets the system version, the caps and the in-process libraries. The
// renderers' classes and filter entries follow (see RegisterVideoRenderers).
void ApplyVideoProfile(const TVideoProfile& profile);
TVideoProfile VideoProfile();
// Whether the profile has the library (by its file name, any case).
bool LibraryPresent(const std::string& fileName);

// Every call of the no-op entry points and every logged refusal, oldest first.
std::vector<std::string> RecordedCalls();
void ClearRecordedCalls();
void LogCall(std::string text);

// AVRT: a task handle (never 0 when present) or 0 with the library absent or
// on a system before 6.0.
HANDLE AvSetMmThreadCharacteristicsW(const char16_t* task, DWORD* taskIndex);
BOOL AvSetMmThreadPriority(HANDLE task, int priority);
BOOL AvRevertMmThreadCharacteristics(HANDLE task);

// winmm's timer period: 1..1000000 ms; TIMERR_NOCANDO (97) outside.
struct TIMECAPS {
  uint32_t wPeriodMin = 0, wPeriodMax = 0;
};
constexpr uint32_t TIMERR_NOERROR = 0, TIMERR_NOCANDO = 97;
uint32_t timeGetDevCaps(TIMECAPS* caps, uint32_t size);
uint32_t timeBeginPeriod(uint32_t period);
uint32_t timeEndPeriod(uint32_t period);
// Periods begun and not yet ended.
std::vector<uint32_t> ActiveTimerPeriods();

// DWM: composition as the profile says.
HRESULT DwmIsCompositionEnabled(BOOL* enabled);
HRESULT DwmEnableMMCSS(BOOL enable);

}  // namespace evr
