/*
 * Starts the extension library that fits the tuner's vendor and passes the PID map and bandwidth
 * to it. The constructor loads, runs init and, for bvAfatech15, reads whether the device delivers
 * the full stream. The destructor runs the library's exit entry.
 */
#include "hardware/vendorlib/UTerratecXE.h"

#include <array>
#include <string>

#include "platform/rtl/ByteReader.h"

namespace hardware {
namespace {

// Indexes both name tables, so each must keep this order. kSetPidMap is 3 in either one.
enum TerratecEntry { kInit, kExit, kSetPidFilter, kSetPidMap, kSetBandWidth, kGetDeviceInfo };
constexpr std::array<const char*, 6> kAf15Names = {"af15_init", "af15_exit", "af15_SetPidFilter",
                                                   "af15_SetPidMap", "af15_SetBandWidth", "af15_GetDeviceInfo"};
constexpr std::array<const char*, 6> kAf05Names = {"af05_init", "af05_exit", "af05_SetPidFilter",
                                                   "af05_SetPidMap", "af05_SetBandWidth", "af05_GetDeviceInfo"};

// The library's C entries; non-zero is success.
using TInit = int32_t (*)();
using TExit = int32_t (*)();
using TSetPidMap = int32_t (*)(int32_t count, const uint16_t* pids);
using TSetBandWidth = int32_t (*)(int32_t mhz);
using TGetDeviceInfo = int32_t (*)(uint8_t* info);

// The record's layout is the library's; only its first 16-bit value is read.
constexpr size_t kDeviceInfoSize = 1024;
constexpr uint16_t kFullStreamInfo = 512;

}  // namespace

TTerratecXE::TTerratecXE(TBDAVendor vendor) {
  if (vendor == bvAfatech15)
    lib_.Load({"AF15BDAEX.dll"}, kAf15Names);
  else if (vendor == bvAfatech05)
    lib_.Load({"TTAF9005.dll", "AF05BDAEX.dll"}, kAf05Names);
  if (!lib_.Loaded()) return;

  auto init = lib_.EntryAs<TInit>(kInit);
  if (!init || init() == 0) {
    // Makes Failed answer true and clears the entries, so the destructor finds no exit entry to
    // call after a failed init.
    lib_.Unload();
    return;
  }
  if (vendor == bvAfatech15) {
    auto info = lib_.EntryAs<TGetDeviceInfo>(kGetDeviceInfo);
    std::array<uint8_t, kDeviceInfoSize> record{};
    if (info && info(record.data()) != 0) {
      rtl::ByteReader r(record.data(), record.size());
      // The low byte comes first: bytes 00 02 give 512 and set the flag, FF 01 give 511 and don't.
      fullStream_ = r.u16le() >= kFullStreamInfo;
    }
  }
}

TTerratecXE::~TTerratecXE() {
  // Runs before lib_ is destroyed, while the entry can still be called.
  if (auto exit = lib_.EntryAs<TExit>(kExit)) exit();
}

bool TTerratecXE::SetPidMap(int32_t count, const uint16_t* pids) {
  auto setPidMap = lib_.EntryAs<TSetPidMap>(kSetPidMap);
  // A count of 0 may come with null pids, and the library then gets an empty map.
  if (!setPidMap || count < 0 || (count > 0 && !pids)) return false;
  return setPidMap(count, pids) != 0;
}

void TTerratecXE::SetBandWidth(int32_t mhz) {
  if (auto setBandWidth = lib_.EntryAs<TSetBandWidth>(kSetBandWidth)) setBandWidth(mhz);
}

}  // namespace hardware
