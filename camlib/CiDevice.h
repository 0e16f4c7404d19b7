#pragma once
// The device behind the library: its mode from the tuner's friendly name, the
// property-set interface every CI access goes through, and the KS access
// mutex that orders the caller's status queries against the physical task.
#include <cstdint>
#include <string>

#include "platform/bda/CiAccess.h"
#include "platform/bda/KsProperty.h"

// 0 unknown device, 1-2 property on the filter, 3-4 property on the "Input0"
// pin of the tuner once it sits in a DVB-S graph of our own.
int CI_DeviceModeFromName(const std::u16string& friendlyName);
int CI_DeviceMode();

// Opens the device for the caller's filter: negative HRESULT-like result when
// it cannot be reached (see On_Start_CI). The filter is not reference-counted.
int CI_OpenDevice(bda::IBaseFilter* filter, const std::u16string& friendlyName);
// Forgets the device (tests; On_Start_CI starts afresh with CI_OpenDevice).
void CI_CloseDevice();

// The last pin of the filter whose name (in the ANSI code page) contains text;
// with an added reference, or null.
bda::IPin* FindPinByName(bda::IBaseFilter* filter, const char* text);

// One CI_ACCESS_BUFFER (1036 bytes) as instance and value; 1 without a device.
int KS_SetCiAccess(uint8_t* buffer);
int KS_GetCiAccess(uint8_t* buffer);
