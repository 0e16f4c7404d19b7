#pragma once
// Media Foundation, EVR, DXVA2 and MMCSS entry points bound by name at start,
// so the program also runs on systems without them. Each wrapper answers a
// fixed fallback while its entry is missing. With the attribute helpers the
// presenters use on media types.
#include "platform/evr/Dxva2.h"
#include "platform/evr/MediaFoundation.h"
#include "platform/evr/MFInterfaces.h"

namespace playback::evr9 {

using evr::BOOL;
using evr::DWORD;
using evr::FAILED;
using evr::SUCCEEDED;
using evr::GUID;
using evr::HANDLE;
using evr::HRESULT;
using evr::IID;
using evr::LONGLONG;
using evr::UINT32;
using evr::UINT64;

// Unit start and end. Every wrapper starts the unit when it has not started;
// tests end and start it again after changing the machine profile.
void EVR9Start();
void EVR9End();
// Which libraries the unit holds (tests).
bool LibraryLoaded(const char* fileName);

// E_NOTIMPL when not bound.
HRESULT DXVA2CreateDirect3DDeviceManager9(UINT32* resetToken, evr::IDirect3DDeviceManager9** out);
// *out nil and E_NOTIMPL when not bound.
HRESULT MFCreateVideoSampleFromSurface(evr::IUnknown* surface, evr::IMFSample** out);
// 100-ns units per frame; 0 when not bound, failing, or for a zero numerator
// or denominator.
UINT64 MFFrameRateToAverageTimePerFrame(UINT32 numerator, UINT32 denominator);
// False (and *out nil) when not bound or failing.
bool MFCreateMediaType(evr::IMFMediaType** out);
// Task handle 0 when not bound (before Vista or without the library).
HANDLE AvSetMmThreadCharacteristicsW(const char16_t* task, DWORD* taskIndex);
bool AvSetMmThreadPriority(HANDLE task, int priority);
bool AvRevertMmThreadCharacteristics(HANDLE task);

constexpr int AVRT_PRIORITY_HIGH = 2;

struct TMFRatio {
  UINT32 Numerator = 0, Denominator = 0;
};

// Pairs, high half first (width and height, numerator and denominator).
using evr::GetAttributePair;
using evr::SetAttributePair;

// Every helper returns the store's failure unchanged and leaves its outputs at
// their defaults then (zero, or 1:1 for the pixel aspect).
HRESULT GetFrameSize(evr::IMFAttributes* a, UINT32* width, UINT32* height);
HRESULT SetFrameSize(evr::IMFAttributes* a, UINT32 width, UINT32 height);
HRESULT GetFrameRateRatio(evr::IMFAttributes* a, TMFRatio* ratio);
HRESULT GetPixelAspectRatio(evr::IMFAttributes* a, UINT32* x, UINT32* y);
HRESULT SetPixelAspectRatio(evr::IMFAttributes* a, UINT32 x, UINT32 y);
UINT32 GetAttributeUInt32(evr::IMFAttributes* a, const GUID& key, UINT32 defaultValue);
// The first 32-bit field of the subtype: the Direct3D format or four-character code.
HRESULT GetVideoSubtypeFormat(evr::IMFAttributes* a, DWORD* format);
HRESULT GetNominalRange(evr::IMFAttributes* a, UINT32* range);
HRESULT SetNominalRange(evr::IMFAttributes* a, UINT32 range);
HRESULT GetYuvMatrix(evr::IMFAttributes* a, UINT32* matrix);
HRESULT SetYuvMatrix(evr::IMFAttributes* a, UINT32 matrix);
HRESULT SetPanScanEnabled(evr::IMFAttributes* a, bool enabled);
HRESULT SetGeometricAperture(evr::IMFAttributes* a, const evr::MFVideoArea& area);
HRESULT SetPanScanAperture(evr::IMFAttributes* a, const evr::MFVideoArea& area);
HRESULT SetMinimumDisplayAperture(evr::IMFAttributes* a, const evr::MFVideoArea& area);

// 16.16 fixed point: integer part and fraction x 65536, both truncated.
evr::MFOffset MakeOffset(float value);
evr::MFVideoArea MakeArea(float x, float y, int32_t width, int32_t height);
constexpr LONGLONG HnsToMilliseconds(LONGLONG hns) { return hns / 10000; }

// The object's IMFGetService answer; MF_E_UNSUPPORTED_SERVICE when the object
// is nil or has none.
HRESULT GetBufferService(evr::IUnknown* object, const GUID& service, const IID& iid, void** out);

}  // namespace playback::evr9
