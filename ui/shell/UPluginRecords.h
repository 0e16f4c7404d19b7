#pragma once
// Records that plugins hand to the main window by address in the LParam of
// WM_DVBNOTIFY. The address fields were 32 bits wide once; here they are
// pointer-sized, so the layouts carry a version plugins can check.
#include <cstddef>
#include <cstdint>

#include "hardware/tuner/PidCallbacks.h"

namespace ui {

// Version of the plugin interface whose records have pointer-sized addresses.
constexpr uint32_t kPluginInterfaceVersion = 2;

// DVBN_ADD_PID and DVBN_REMOVE_PID (the priority is not read on removal).
struct TPluginPidRequest {
  uint16_t Pid;
  hardware::TPidProc Callback;  // called on the tuner's capture thread
  uint8_t Priority;
};
static_assert(sizeof(void*) == 8, "the plugin records are laid out for 64-bit pointers");
static_assert(offsetof(TPluginPidRequest, Pid) == 0);
static_assert(offsetof(TPluginPidRequest, Callback) == 8);
static_assert(offsetof(TPluginPidRequest, Priority) == 16);
static_assert(sizeof(TPluginPidRequest) == 24);

// DVBN_GET_CHANNEL: filled by the main window.
struct TPluginChannelInfo {
  int32_t ChannelNumber;
  const char* Name;  // valid until the next request or channel change
};
static_assert(offsetof(TPluginChannelInfo, ChannelNumber) == 0);
static_assert(offsetof(TPluginChannelInfo, Name) == 8);
static_assert(sizeof(TPluginChannelInfo) == 16);

}  // namespace ui
