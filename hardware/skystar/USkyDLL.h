#pragma once
// The SkyStar2 driver library (SkyDLL.dll), found, loaded and bound entry by
// entry. Each object holds one copy slot: slot 0 loads the located file, a
// further object a private copy of it, since the library keeps one adapter
// per loaded instance. A missing entry, and every entry while nothing is
// loaded, answers E_NOTIMPL.
//
// Copies live in a folder created for this process that only this user can
// write, so a file someone else left in the temporary folder is never loaded.
#include <cstdint>
#include <span>
#include <string>

#include "hardware/vendorlib/UVendorLibrary.h"
#include "platform/com/Unknown.h"

namespace hardware {

// The 33 slots in binding order (two names fill two slots each).
enum class SkyEntry : size_t {
  SkyOpen, SkyClose, SkyGetListOfAvailAdapters, SkyAdapterGetTunerCapabilities, SkyAdapterTunerGet,
  SkyAdapterTunerSet, SkyAdapterMaskPidGet, SkyAdapterMaskPidSet, SkyAdapterPidsMacAddrGet,
  SkyAdapterPidsMacAddrSet, SkyAdapterMaskPidGetExtra, SkyAdapterMaskPidGetExtra2, SkyAdapterMaskPidSetExtra,
  SkyAdapterMaskPidSetExtra2, SkyGetNumAvailAdapters, SkyAdapterGetPerformInfo, SkyAdapterGetHandle,
  SkyAdapterOpenStreams, SkyAdapterCloseStreams, SkyAdapterStreamingStart, SkyAdapterStreamingStop,
  SkyAdapterGetRing3QueueAddr, SkyAdapterLockGetAuthorization, SkyAdapterGetPciIoBaseAddress,
  SkyAdapterGetPciInfo, SkyAdapterMacAddressGet, SkyAdapterMacAddressSet, SkyAdapterSetSurpriseRemoval,
  SkyAdapterTunerLock, SkyAdapterTunerUnLock, SkyAdapterSendDiSEqCCommand, SysDriverHwRegisterGet,
  SysDriverHwRegisterSet,
};
inline constexpr size_t kSkyEntryCount = size_t(SkyEntry::SysDriverHwRegisterSet) + 1;
static_assert(kSkyEntryCount == 33);

class TSkyDLL {
public:
  static constexpr char kDefaultName[] = "SkyDLL.dll";
  static constexpr int kCopySlots = 16;

  explicit TSkyDLL(const std::string& fileName = kDefaultName);
  ~TSkyDLL();
  TSkyDLL(const TSkyDLL&) = delete;
  TSkyDLL& operator=(const TSkyDLL&) = delete;

  // Unloads, then loads the located library (or a copy) into the lowest free
  // copy slot. False when nothing was loaded: no library, no free slot, or
  // the copy failed.
  bool Load(const std::string& fileName);
  void Unload();
  bool Loaded() const { return lib_.Loaded(); }
  int CopySlot() const { return slot_; }  // -1 when not loaded
  win::HMODULE Module() const { return lib_.Module(); }
  void* Entry(SkyEntry e) const { return lib_.Entry(size_t(e)); }

  // SkyOpen of the adapter with *key; the handle is then the one the library gives for the key.
  int32_t Open(uint32_t* key, uint32_t adapter);
  int32_t Close();
  uint32_t Handle() const { return handle_; }

  // The adapter calls, each (handle, block, block size).
  int32_t TunerSet(std::span<uint8_t> block) { return Call(SkyEntry::SkyAdapterTunerSet, block); }
  int32_t TunerGet(std::span<uint8_t> block) { return Call(SkyEntry::SkyAdapterTunerGet, block); }
  int32_t GetTunerCapabilities(std::span<uint8_t> block) { return Call(SkyEntry::SkyAdapterGetTunerCapabilities, block); }
  int32_t OpenStreams(std::span<uint8_t> block) { return Call(SkyEntry::SkyAdapterOpenStreams, block); }
  int32_t CloseStreams(std::span<uint8_t> block) { return Call(SkyEntry::SkyAdapterCloseStreams, block); }
  int32_t StreamingStart(std::span<uint8_t> block) { return Call(SkyEntry::SkyAdapterStreamingStart, block); }
  int32_t StreamingStop(std::span<uint8_t> block) { return Call(SkyEntry::SkyAdapterStreamingStop, block); }
  int32_t MaskPidSet(std::span<uint8_t> block) { return Call(SkyEntry::SkyAdapterMaskPidSet, block); }
  int32_t MaskPidGetExtra(std::span<uint8_t> block) { return Call(SkyEntry::SkyAdapterMaskPidGetExtra, block); }
  int32_t MaskPidSetExtra(std::span<uint8_t> block) { return Call(SkyEntry::SkyAdapterMaskPidSetExtra, block); }
  int32_t MacAddressGet(std::span<uint8_t> block) { return Call(SkyEntry::SkyAdapterMacAddressGet, block); }
  int32_t SendDiSEqCCommand(std::span<uint8_t> block) { return Call(SkyEntry::SkyAdapterSendDiSEqCCommand, block); }
  int32_t HwRegisterGet(std::span<uint8_t> block) { return Call(SkyEntry::SysDriverHwRegisterGet, block); }
  int32_t HwRegisterSet(std::span<uint8_t> block) { return Call(SkyEntry::SysDriverHwRegisterSet, block); }
  int32_t GetRing3QueueAddr(uint32_t stream, void** address);
  int32_t GetHandle(uint32_t* key, uint32_t* handle);
  // count: in the room of the list in records, out the adapters listed.
  int32_t GetListOfAvailAdapters(std::span<uint8_t> list, uint32_t* count);

private:
  int32_t Call(SkyEntry e, std::span<uint8_t> block);

  TVendorLibrary lib_;
  uint32_t handle_ = 0;
  int slot_ = -1;
};

// The library to load for fileName, the first that exists of: the folder of
// the vendor filter's registered server, the maker's "TechniSat DVB\bin"
// folder under the program-files folder, the system folder. Empty when none
// holds it; a found path is kept.
std::string FindSkyDLL(const std::string& fileName);
// Once per process (again after FinalizeSkyDLL): makes the vendor's filter
// and calls its two start-up methods. Any failure is ignored: the cards work
// without it. True for the call that made the attempt.
bool InitSkyFilter();
// A fresh copy of path for copy slot n (SkyDLL1.dll for slot 1) in this
// process's private folder; empty when it could not be made.
std::string CopySkyDLL(int slot, const std::string& path);
// Program end (and tests): deletes the copies, forgets the found path and
// lets the next device ready the vendor's filter again.
void FinalizeSkyDLL();

}  // namespace hardware
