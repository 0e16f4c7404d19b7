#pragma once
// DXVA2's device manager: hands one Direct3D device to several users through
// handles. ResetDevice with the manager's token replaces the device; every
// handle opened before then answers DXVA2_E_NEW_VIDEO_DEVICE from TestDevice
// and LockDevice until it is closed and opened again. There is no video
// acceleration: GetVideoService answers E_NOINTERFACE.
#include "platform/evr/MFInterfaces.h"

namespace evr {

// E_NOTIMPL when the profile has no "DXVA2.dll".
HRESULT DXVA2CreateDirect3DDeviceManager9(UINT32* resetToken, IDirect3DDeviceManager9** out);

}  // namespace evr
