/*
 * Holds one simulated machine profile and turns it into what callers can observe: the system
 * version, the graphics caps and which library entry points can be bound. Applying a profile
 * stores a copy in a shared state, then publishes or withdraws five in-process libraries. The
 * thread, timer and composition functions log into that same state, and several take their answers
 * from it. One non-recursive mutex guards the state, so code that holds it must not call a helper
 * here that locks it again.
 */
#include "platform/evr/Profile.h"

#include <algorithm>
#include <mutex>

#include "platform/evr/Dxva2.h"
#include "platform/evr/MediaFoundation.h"
#include "platform/rtl/DebugOutput.h"
#include "platform/win/Library.h"

namespace evr {

namespace {

struct TProfileState {
  std::mutex m;
  TVideoProfile profile;                 // guarded by m
  std::vector<std::string> calls;        // guarded by m
  std::vector<uint32_t> timerPeriods;    // guarded by m
  uintptr_t nextTask = 0x100;            // guarded by m
};

TProfileState& State() {
  static TProfileState* s = new TProfileState;  // used by the no-op entries up to exit
  return *s;
}

// Changes ASCII letters only, so the result doesn't depend on the locale: 'D' (68) becomes 68 - 65
// + 97 = 100, 'd'.
std::string Lower(std::string s) {
  for (char& c : s) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

// Takes the lock itself. Functions that already hold it push to calls directly, because calling
// this would lock the mutex twice.
void Record(std::string text) {
  TProfileState& s = State();
  std::lock_guard lk(s.m);
  s.calls.push_back(std::move(text));
}

// Major alone decides: 5.1 gives false, 6.0 gives true.
bool VistaOrLater(const TVideoProfile& p) { return p.Version.Major > 5; }

void PublishLibrary(const char* file, bool present, std::vector<win::TProcNameEntry> entries,
                    const std::vector<std::string>& missing) {
  if (!present) {
    win::RemoveInProcessModule(file);
    return;
  }
  // Names match exactly, including case. With "DwmEnableMMCSS" missing, dwmapi is still published
  // but offers only DwmIsCompositionEnabled.
  std::erase_if(entries, [&](const win::TProcNameEntry& e) {
    return std::find(missing.begin(), missing.end(), e.name) != missing.end();
  });
  win::SetInProcessModule(file, std::move(entries));
}

// The signature is lost here, so whoever binds the entry must cast it back to exactly the type of
// the function.
template <class F>
void* Entry(F* f) {
  return reinterpret_cast<void*>(f);
}

// The default profile is in place before anything binds a library.
const bool kDefaultApplied = [] {
  ApplyVideoProfile(TVideoProfile::Windows7());
  return true;
}();

}  // namespace

TVideoProfile TVideoProfile::WindowsXP() {
  TVideoProfile p;
  p.Version = {5, 1, 2600};
  p.Composition = false;
  p.Dxva2 = p.Evr = p.Mfplat = p.Avrt = p.Dwmapi = false;
  return p;
}
TVideoProfile TVideoProfile::WindowsVista() {
  TVideoProfile p;
  p.Version = {6, 0, 6002};
  return p;
}
TVideoProfile TVideoProfile::Windows7() { return TVideoProfile(); }
TVideoProfile TVideoProfile::Windows10() {
  TVideoProfile p;
  p.Version = {10, 0, 19045};
  return p;
}

// Replaces the profile but keeps the recorded calls, the begun timer periods and the task counter.
// The inner scope releases the lock before the version, caps and library calls, so none of them
// runs with it held.
void ApplyVideoProfile(const TVideoProfile& profile) {
  {
    TProfileState& s = State();
    std::lock_guard lk(s.m);
    s.profile = profile;
  }
  win::SetSystemVersion(profile.Version);
  d3d9::SetCapsProfile(profile.Caps);
  const auto& miss = profile.MissingEntries;
  PublishLibrary(kDxva2Dll, profile.Dxva2,
                 {{"DXVA2CreateDirect3DDeviceManager9", Entry(&DXVA2CreateDirect3DDeviceManager9)}}, miss);
  PublishLibrary(kEvrDll, profile.Evr, {{"MFCreateVideoSampleFromSurface", Entry(&MFCreateVideoSampleFromSurface)}},
                 miss);
  PublishLibrary(kMfplatDll, profile.Mfplat,
                 {{"MFFrameRateToAverageTimePerFrame", Entry(&MFFrameRateToAverageTimePerFrame)},
                  {"MFCreateMediaType", Entry(&MFCreateMediaType)},
                  {"MFCreateAttributes", Entry(&MFCreateAttributes)}},
                 miss);
  PublishLibrary(kAvrtDll, profile.Avrt,
                 {{"AvSetMmThreadCharacteristicsW", Entry(&AvSetMmThreadCharacteristicsW)},
                  {"AvSetMmThreadPriority", Entry(&AvSetMmThreadPriority)},
                  {"AvRevertMmThreadCharacteristics", Entry(&AvRevertMmThreadCharacteristics)}},
                 miss);
  PublishLibrary(kDwmapiDll, profile.Dwmapi,
                 {{"DwmIsCompositionEnabled", Entry(&DwmIsCompositionEnabled)},
                  {"DwmEnableMMCSS", Entry(&DwmEnableMMCSS)}},
                 miss);
}

// Returns a copy, so the caller can read it without the lock while another thread applies a new
// profile.
TVideoProfile VideoProfile() {
  (void)kDefaultApplied;
  TProfileState& s = State();
  std::lock_guard lk(s.m);
  return s.profile;
}

// Compares the bare file name, so "EVR.DLL" matches evr.dll but a name with a directory in front
// doesn't. An unknown name counts as absent.
bool LibraryPresent(const std::string& fileName) {
  const TVideoProfile p = VideoProfile();
  const std::string f = Lower(fileName);
  if (f == Lower(kDxva2Dll)) return p.Dxva2;
  if (f == Lower(kEvrDll)) return p.Evr;
  if (f == Lower(kMfplatDll)) return p.Mfplat;
  if (f == Lower(kAvrtDll)) return p.Avrt;
  if (f == Lower(kDwmapiDll)) return p.Dwmapi;
  return false;
}

std::vector<std::string> RecordedCalls() {
  TProfileState& s = State();
  std::lock_guard lk(s.m);
  return s.calls;
}

void ClearRecordedCalls() {
  TProfileState& s = State();
  std::lock_guard lk(s.m);
  s.calls.clear();
}

void LogCall(std::string text) {
  // The output comes first because Record takes over the text by move.
  rtl::OutputDebugStringA("video: " + text);
  Record(std::move(text));
}

HANDLE AvSetMmThreadCharacteristicsW(const char16_t* task, DWORD* taskIndex) {
  TProfileState& s = State();
  std::lock_guard lk(s.m);
  std::string name;
  // Works per UTF-16 unit: a unit outside ASCII becomes '?', so a surrogate pair gives two. A null
  // task is logged with an empty name.
  for (const char16_t* p = task; p && *p; ++p) name += char(*p < 0x80 ? *p : '?');
  s.calls.push_back("AvSetMmThreadCharacteristicsW " + name);
  if (!task || !taskIndex || !s.profile.Avrt || !VistaOrLater(s.profile)) return 0;
  *taskIndex = 1;
  // Counting starts at 0x100, so the first two handles are 0x100 and 0x101, distinct from the 0
  // that means refusal.
  return s.nextTask++;
}

BOOL AvSetMmThreadPriority(HANDLE task, int priority) {
  Record("AvSetMmThreadPriority " + std::to_string(priority));
  return task != 0 && LibraryPresent(kAvrtDll);
}

BOOL AvRevertMmThreadCharacteristics(HANDLE task) {
  Record("AvRevertMmThreadCharacteristics");
  return task != 0 && LibraryPresent(kAvrtDll);
}

uint32_t timeGetDevCaps(TIMECAPS* caps, uint32_t size) {
  Record("timeGetDevCaps");
  if (!caps || size < sizeof(TIMECAPS)) return TIMERR_NOCANDO;
  caps->wPeriodMin = 1;
  caps->wPeriodMax = 1000000;
  return TIMERR_NOERROR;
}

uint32_t timeBeginPeriod(uint32_t period) {
  TProfileState& s = State();
  std::lock_guard lk(s.m);
  s.calls.push_back("timeBeginPeriod " + std::to_string(period));
  // The same limits timeGetDevCaps reports. A refused period is logged but not kept, so it can't
  // be ended later.
  if (period < 1 || period > 1000000) return TIMERR_NOCANDO;
  s.timerPeriods.push_back(period);
  return TIMERR_NOERROR;
}

uint32_t timeEndPeriod(uint32_t period) {
  TProfileState& s = State();
  std::lock_guard lk(s.m);
  s.calls.push_back("timeEndPeriod " + std::to_string(period));
  auto it = std::find(s.timerPeriods.begin(), s.timerPeriods.end(), period);
  if (it == s.timerPeriods.end()) return TIMERR_NOCANDO;  // never begun
  // Removes a single entry, since periods nest: after beginning 1 twice and ending it once, one 1
  // is still active.
  s.timerPeriods.erase(it);
  return TIMERR_NOERROR;
}

std::vector<uint32_t> ActiveTimerPeriods() {
  TProfileState& s = State();
  std::lock_guard lk(s.m);
  return s.timerPeriods;
}

HRESULT DwmIsCompositionEnabled(BOOL* enabled) {
  TProfileState& s = State();
  std::lock_guard lk(s.m);
  s.calls.push_back("DwmIsCompositionEnabled");
  // The call is logged before this check, so a null pointer still shows up in the record.
  if (!enabled) return com::E_INVALIDARG;
  *enabled = s.profile.Composition && VistaOrLater(s.profile);
  return com::S_OK;
}

HRESULT DwmEnableMMCSS(BOOL enable) {
  Record(std::string("DwmEnableMMCSS ") + (enable ? "on" : "off"));
  return com::S_OK;
}

}  // namespace evr
