#pragma once
// What the software Direct3D 9 device lets a profile or a test set: the
// capabilities it reports, creation failures, and device loss at the next
// present. None of this exists on the platform; it stands in for the
// graphics driver and hardware behind the interfaces.
#include "platform/d3d9/D3D9Interfaces.h"

namespace d3d9 {

struct TCapsProfile {
  bool PowerOfTwoTextures = false;                    // D3DPTEXTURECAPS_POW2: texture sides must be powers of two
  DWORD PixelShaderVersion = D3DPS_VERSION(3, 0);     // reported only; nothing is shaded
  bool HardwareTransformAndLighting = true;           // D3DDEVCAPS_HWTRANSFORMANDLIGHT
  bool LinearStretch = true;                          // StretchRect min/mag linear filter caps
  UINT MaxTextureSize = 8192;
};

// Process-wide; devices read it when they are created.
void SetCapsProfile(const TCapsProfile& profile);
TCapsProfile CapsProfile();

// The next `count` device creations (CreateDevice and CreateDeviceEx) fail
// with `result`.
void InjectCreateFailures(int count, HRESULT result = D3DERR_NOTAVAILABLE);

// The next present of the device answers `result`: D3DERR_DEVICELOST (the
// device is then lost until Reset or ResetEx) or S_PRESENT_MODE_CHANGED (that
// present only; nothing is shown). E_INVALIDARG for a device not made here
// or another code.
HRESULT InjectPresentResult(IDirect3DDevice9* device, HRESULT result);

// Live default-pool resources, additional swap chains and state blocks of a
// device: what a plain device's Reset needs released first.
int ResetBlockers(IDirect3DDevice9* device);

}  // namespace d3d9
