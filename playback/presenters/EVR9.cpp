/*
 * Binds Media Foundation, DXVA2, EVR and thread-scheduling functions by name on first use and
 * keeps them in one state behind a mutex. A wrapper gets its pointer through Bound, which starts
 * the unit if needed, and then calls the function outside the lock or answers its fallback when
 * the pointer is null. EVR9End empties the state, and the next wrapper call loads it again. The
 * attribute helpers further down read and write media type values and do not touch that state.
 */
#include "playback/presenters/EVR9.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "core/SysInfo.h"
#include "platform/com/ComPtr.h"
#include "platform/evr/Profile.h"
#include "platform/win/Library.h"

namespace playback::evr9 {
namespace {

using DeviceManagerProc = HRESULT (*)(UINT32*, evr::IDirect3DDeviceManager9**);
using SampleFromSurfaceProc = HRESULT (*)(evr::IUnknown*, evr::IMFSample**);
using FrameRateProc = HRESULT (*)(UINT32, UINT32, UINT64*);
using CreateMediaTypeProc = HRESULT (*)(evr::IMFMediaType**);
using SetMmCharacteristicsProc = HANDLE (*)(const char16_t*, DWORD*);
using SetMmPriorityProc = BOOL (*)(HANDLE, int);
using RevertMmProc = BOOL (*)(HANDLE);

// The fields are read and written with Lock held. A pointer that is still null after the start
// means that its function is not available.
struct TEvr9State {
  std::mutex Lock;
  bool Started = false;
  bool Vista = false;
  win::TLibrary Dxva2, Evr, Mfplat, Avrt;
  DeviceManagerProc CreateDeviceManager = nullptr;
  SampleFromSurfaceProc SampleFromSurface = nullptr;
  FrameRateProc FrameRate = nullptr;
  CreateMediaTypeProc CreateMediaType = nullptr;
  SetMmCharacteristicsProc SetMmCharacteristics = nullptr;
  SetMmPriorityProc SetMmPriority = nullptr;
  RevertMmProc RevertMm = nullptr;
};

// The static is initialised once even when several threads arrive together, and the object is
// never deleted, so the end of the process does not destroy it under a running thread.
TEvr9State& Evr9State() {
  static TEvr9State* s = new TEvr9State;  // used by presenter threads up to exit
  return *s;
}

// The caller holds Lock. Started is set before anything is loaded, so a library that is missing is
// not tried again on every call, only after EVR9End.
void StartEvr9Locked(TEvr9State& s) {
  if (s.Started) return;
  s.Started = true;
  s.Vista = core::IsVistaOrLater();
  s.Dxva2 = win::TLibrary(evr::kDxva2Dll);
  s.Evr = win::TLibrary(evr::kEvrDll);
  s.Mfplat = win::TLibrary(evr::kMfplatDll);
  s.CreateDeviceManager = s.Dxva2.ProcAs<DeviceManagerProc>("DXVA2CreateDirect3DDeviceManager9");
  s.SampleFromSurface = s.Evr.ProcAs<SampleFromSurfaceProc>("MFCreateVideoSampleFromSurface");
  s.FrameRate = s.Mfplat.ProcAs<FrameRateProc>("MFFrameRateToAverageTimePerFrame");
  s.CreateMediaType = s.Mfplat.ProcAs<CreateMediaTypeProc>("MFCreateMediaType");
  // Before Vista the three thread-scheduling pointers stay null, and their wrappers answer 0 or
  // false.
  if (!s.Vista) return;
  s.Avrt = win::TLibrary(evr::kAvrtDll);
  s.SetMmCharacteristics = s.Avrt.ProcAs<SetMmCharacteristicsProc>("AvSetMmThreadCharacteristicsW");
  s.SetMmPriority = s.Avrt.ProcAs<SetMmPriorityProc>("AvSetMmThreadPriority");
  s.RevertMm = s.Avrt.ProcAs<RevertMmProc>("AvRevertMmThreadCharacteristics");
}

// The entry point, read under the unit lock; the call itself runs outside it.
template <class F>
F Bound(F TEvr9State::*field) {
  TEvr9State& s = Evr9State();
  std::lock_guard lk(s.Lock);
  // Lock is already held and std::mutex cannot be taken twice by one thread, so EVR9Start must not
  // be called here.
  StartEvr9Locked(s);
  return s.*field;
}

// A failed read leaves zero in *value rather than whatever the store wrote. Null arguments are
// refused before anything is written.
HRESULT GetUInt32Checked(evr::IMFAttributes* a, const GUID& key, UINT32* value) {
  if (!a || !value) return com::E_POINTER;
  UINT32 v = 0;
  const HRESULT hr = a->GetUINT32(key, &v);
  *value = SUCCEEDED(hr) ? v : 0;
  return hr;
}

HRESULT SetUInt32Checked(evr::IMFAttributes* a, const GUID& key, UINT32 value) {
  if (!a) return com::E_POINTER;
  return a->SetUINT32(key, value);
}

HRESULT SetArea(evr::IMFAttributes* a, const GUID& key, const evr::MFVideoArea& area) {
  if (!a) return com::E_POINTER;
  // The area is stored as its raw bytes, since a blob attribute takes a byte array.
  uint8_t bytes[sizeof(evr::MFVideoArea)];
  std::memcpy(bytes, &area, sizeof bytes);
  return a->SetBlob(key, bytes, sizeof bytes);
}

}  // namespace

void EVR9Start() {
  TEvr9State& s = Evr9State();
  std::lock_guard lk(s.Lock);
  StartEvr9Locked(s);
}

// Pointers are cleared and libraries freed under one hold of the lock, so Bound cannot hand out a
// pointer into a library that is already gone.
void EVR9End() {
  TEvr9State& s = Evr9State();
  std::lock_guard lk(s.Lock);
  s.CreateDeviceManager = nullptr;
  s.SampleFromSurface = nullptr;
  s.FrameRate = nullptr;
  s.CreateMediaType = nullptr;
  s.SetMmCharacteristics = nullptr;
  s.SetMmPriority = nullptr;
  s.RevertMm = nullptr;
  s.Dxva2.Free();
  s.Evr.Free();
  s.Mfplat.Free();
  s.Avrt.Free();
  s.Vista = false;
  // Lets the next wrapper call, or EVR9Start, load everything anew.
  s.Started = false;
}

// Does not start the unit, so the answer is false before the first start and after EVR9End. Names
// must match exactly, letter case included.
bool LibraryLoaded(const char* fileName) {
  TEvr9State& s = Evr9State();
  std::lock_guard lk(s.Lock);
  const std::string name = fileName;
  if (name == evr::kDxva2Dll) return s.Dxva2.Loaded();
  if (name == evr::kEvrDll) return s.Evr.Loaded();
  if (name == evr::kMfplatDll) return s.Mfplat.Loaded();
  if (name == evr::kAvrtDll) return s.Avrt.Loaded();
  return false;
}

HRESULT DXVA2CreateDirect3DDeviceManager9(UINT32* resetToken, evr::IDirect3DDeviceManager9** out) {
  const auto f = Bound(&TEvr9State::CreateDeviceManager);
  return f ? f(resetToken, out) : com::E_NOTIMPL;
}

HRESULT MFCreateVideoSampleFromSurface(evr::IUnknown* surface, evr::IMFSample** out) {
  const auto f = Bound(&TEvr9State::SampleFromSurface);
  if (f) return f(surface, out);
  if (out) *out = nullptr;
  return com::E_NOTIMPL;
}

UINT64 MFFrameRateToAverageTimePerFrame(UINT32 numerator, UINT32 denominator) {
  const auto f = Bound(&TEvr9State::FrameRate);
  // A zero on either side is answered here and never reaches the system function. For 25/1 the
  // result is 400000, which is 40 ms in 100 ns units.
  if (!f || numerator == 0 || denominator == 0) return 0;
  UINT64 interval = 0;
  return SUCCEEDED(f(numerator, denominator, &interval)) ? interval : 0;
}

bool MFCreateMediaType(evr::IMFMediaType** out) {
  if (!out) return false;
  *out = nullptr;
  const auto f = Bound(&TEvr9State::CreateMediaType);
  if (!f) return false;
  // A success code without an object counts as failure, so true guarantees a usable pointer.
  if (SUCCEEDED(f(out)) && *out) return true;
  *out = nullptr;
  return false;
}

HANDLE AvSetMmThreadCharacteristicsW(const char16_t* task, DWORD* taskIndex) {
  const auto f = Bound(&TEvr9State::SetMmCharacteristics);
  // In the fallback taskIndex is not written.
  return f ? f(task, taskIndex) : 0;
}

bool AvSetMmThreadPriority(HANDLE task, int priority) {
  const auto f = Bound(&TEvr9State::SetMmPriority);
  return f && f(task, priority) != 0;
}

bool AvRevertMmThreadCharacteristics(HANDLE task) {
  const auto f = Bound(&TEvr9State::RevertMm);
  return f && f(task) != 0;
}

HRESULT GetFrameSize(evr::IMFAttributes* a, UINT32* width, UINT32* height) {
  // Cleared up front so that a failed read leaves zeros; either pointer may be null at this point.
  if (width) *width = 0;
  if (height) *height = 0;
  return GetAttributePair(a, evr::MF_MT_FRAME_SIZE, width, height);
}

HRESULT SetFrameSize(evr::IMFAttributes* a, UINT32 width, UINT32 height) {
  return SetAttributePair(a, evr::MF_MT_FRAME_SIZE, width, height);
}

HRESULT GetFrameRateRatio(evr::IMFAttributes* a, TMFRatio* ratio) {
  if (!ratio) return com::E_POINTER;
  *ratio = {};
  return GetAttributePair(a, evr::MF_MT_FRAME_RATE, &ratio->Numerator, &ratio->Denominator);
}

HRESULT GetPixelAspectRatio(evr::IMFAttributes* a, UINT32* x, UINT32* y) {
  if (!x || !y) return com::E_POINTER;
  const HRESULT hr = GetAttributePair(a, evr::MF_MT_PIXEL_ASPECT_RATIO, x, y);
  // Both are set to 1 on failure, so a caller may ignore the result and still have square pixels.
  if (FAILED(hr)) *x = *y = 1;
  return hr;
}

HRESULT SetPixelAspectRatio(evr::IMFAttributes* a, UINT32 x, UINT32 y) {
  return SetAttributePair(a, evr::MF_MT_PIXEL_ASPECT_RATIO, x, y);
}

// The default stands in only for a failed read, which includes a null store; a stored zero is
// returned as zero.
UINT32 GetAttributeUInt32(evr::IMFAttributes* a, const GUID& key, UINT32 defaultValue) {
  UINT32 v = 0;
  return SUCCEEDED(GetUInt32Checked(a, key, &v)) ? v : defaultValue;
}

HRESULT GetVideoSubtypeFormat(evr::IMFAttributes* a, DWORD* format) {
  if (!a || !format) return com::E_POINTER;
  *format = 0;
  GUID subtype{};
  const HRESULT hr = a->GetGUID(evr::MF_MT_SUBTYPE, &subtype);
  if (SUCCEEDED(hr)) *format = subtype.Data1;
  return hr;
}

HRESULT GetNominalRange(evr::IMFAttributes* a, UINT32* range) {
  return GetUInt32Checked(a, evr::MF_MT_VIDEO_NOMINAL_RANGE, range);
}
HRESULT SetNominalRange(evr::IMFAttributes* a, UINT32 range) {
  return SetUInt32Checked(a, evr::MF_MT_VIDEO_NOMINAL_RANGE, range);
}
HRESULT GetYuvMatrix(evr::IMFAttributes* a, UINT32* matrix) { return GetUInt32Checked(a, evr::MF_MT_YUV_MATRIX, matrix); }
HRESULT SetYuvMatrix(evr::IMFAttributes* a, UINT32 matrix) { return SetUInt32Checked(a, evr::MF_MT_YUV_MATRIX, matrix); }
HRESULT SetPanScanEnabled(evr::IMFAttributes* a, bool enabled) {
  return SetUInt32Checked(a, evr::MF_MT_PAN_SCAN_ENABLED, enabled ? 1 : 0);
}
HRESULT SetGeometricAperture(evr::IMFAttributes* a, const evr::MFVideoArea& area) {
  return SetArea(a, evr::MF_MT_GEOMETRIC_APERTURE, area);
}
HRESULT SetPanScanAperture(evr::IMFAttributes* a, const evr::MFVideoArea& area) {
  return SetArea(a, evr::MF_MT_PAN_SCAN_APERTURE, area);
}
HRESULT SetMinimumDisplayAperture(evr::IMFAttributes* a, const evr::MFVideoArea& area) {
  return SetArea(a, evr::MF_MT_MINIMUM_DISPLAY_APERTURE, area);
}

// The whole part must fit a signed 16-bit value. 1.25 gives value 1 and fract 0.25 x 65536 =
// 16384.
evr::MFOffset MakeOffset(float value) {
  evr::MFOffset offset;
  const float whole = std::trunc(value);
  offset.value = int16_t(whole);
  offset.fract = uint16_t(int32_t((value - whole) * 65536.0f));
  return offset;
}

// Only the offsets are fixed point; the size stays in whole pixels.
evr::MFVideoArea MakeArea(float x, float y, int32_t width, int32_t height) {
  evr::MFVideoArea area;
  area.OffsetX = MakeOffset(x);
  area.OffsetY = MakeOffset(y);
  area.cx = width;
  area.cy = height;
  return area;
}

HRESULT GetBufferService(evr::IUnknown* object, const GUID& service, const IID& iid, void** out) {
  // Cleared first, so *out is null when the object offers no services.
  if (out) *out = nullptr;
  auto getService = com::QueryAs<evr::IMFGetService>(object, evr::IID_IMFGetService);
  if (!getService) return com::MF_E_UNSUPPORTED_SERVICE;
  return getService->GetService(service, iid, out);
}

}  // namespace playback::evr9
