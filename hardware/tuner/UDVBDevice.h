#pragma once
// The device registry: the back-ends that registered, the list of tuner
// devices (kept in hardware.ini), and the choice, allocation and release of
// a device for a tuning record and a purpose. A device in use is claimed in
// the instance table's busy list, so other copies of the program pass it by.
//
// User-interface thread only; the registry has no lock of its own.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/ULog.h"
#include "core/UTuner.h"
#include "hardware/tuner/UDeviceEntry.h"
#include "platform/com/Unknown.h"
#include "platform/rtl/IniFile.h"

namespace hardware {

class TDVBHardware;

// A back-end's enumerator: calls TDVBDevice::AddDevice for each device found.
using TDeviceEnumerator = std::function<void()>;

struct TRegisterEntry {
  TDeviceEnumerator Enumerate;
  com::CLSID ClassID;
  TDVBHardwareClass HardwareClass;
};
using TRegisterArray = std::vector<TRegisterEntry>;

class TDVBDevice {
public:
  // Logs to log, or to the program's log when none is given.
  explicit TDVBDevice(core::TBaseLogger* log = nullptr);
  ~TDVBDevice();
  TDVBDevice(const TDVBDevice&) = delete;
  TDVBDevice& operator=(const TDVBDevice&) = delete;

  // ---- Back-ends: the first registration of a class id wins.
  void RegisterVendor(TDeviceEnumerator enumerate, const com::CLSID& classId, TDVBHardwareClass hardwareClass);
  TDVBHardwareClass FindVendorClass(const com::CLSID& classId) const;

  // ---- The list
  // Empties the list, then runs every enumerator in registration order.
  void GetAllDevices();
  void AddDevice(const TDeviceEntry& entry);
  // The list from hardware.ini, or enumerated (and then saved) when the file
  // holds no usable list.
  void InitDevice();
  // Merges the stored settings of hardware.ini into the present entries.
  void LoadSettings();
  // Rewrites hardware.ini from the list. False when the file was not written
  // (it then keeps what it held).
  bool SaveSettings();
  int DeviceCount() const { return int(entries_.size()); }
  // A copy; out of range only empties entry.DeviceID.
  bool GetDeviceEntry(int index, TDeviceEntry& entry) const;
  // Overwrites the entry's settings; its device object stays the registry's.
  void SetDeviceEntry(int index, const TDeviceEntry& entry);

  // ---- Choice
  int FindDevice(const core::TTuningRec& tuning, THardwareUsage usage, int start) const;
  int FindFreeDevice(const core::TTuningRec& tuning, int start) const;
  int FindHybridPartner(int index) const;
  bool SharedLNBCompatible(int index, const core::TTuningRec& tuning) const;

  // ---- Allocation
  // A device that can serve the tuning for the usage, allocated; nullptr when
  // none can be had.
  TDVBHardware* GetHardware(const core::TTuningRec& tuning, THardwareUsage usage);
  TDVBHardware* AllocateHardware(int index, THardwareUsage usage);
  // Gives back one allocation; the last one frees the device and its claim.
  // The caller's pointer is cleared in every case.
  com::HRESULT ReleaseHardware(TDVBHardware*& device, THardwareUsage usage);
  // Frees every device, whatever its allocation count, and empties the list.
  void CloseAll();

private:
  int Find(const core::TTuningRec& tuning, THardwareUsage usage, int start, const std::vector<bool>& skip) const;
  int FindFree(const core::TTuningRec& tuning, int start, const std::vector<bool>& skip) const;
  bool IsCandidate(int index, const core::TTuningRec& tuning, bool checkSharedLnb) const;
  bool BlocksFreeChoice(int allocated, int chosen, const core::TTuningRec& tuning) const;
  bool InstIDHeldElsewhere(int index) const;
  // The entries of the stored sections; none when one lacks its device number.
  void ReadList(const rtl::TMemIniFile& ini);
  void MergeSettings(const rtl::TMemIniFile& ini);
  std::string IniPath() const;
  void Log(std::string_view source, std::string_view text) const;

  core::TBaseLogger* log_;
  TRegisterArray registrations_;
  std::vector<TDeviceEntry> entries_;
  std::vector<std::unique_ptr<TDVBHardware>> objects_;  // parallel to entries_
  bool saveBlocked_ = false;  // hardware.ini could not be read: never overwrite it
  // Stored sections the list could not use (a back-end this build lacks, a
  // section cut short): saving keeps them as they are, so no tuner's stored
  // settings are lost.
  std::vector<std::string> unusedSections_;
  bool setAsideOnSave_ = false;  // the stored file holds lines no entry can account for
};

// The process-wide registry, made on first call.
TDVBDevice& DVBDevices();
// Program end: frees the registry and every device still allocated, giving
// their claims back; call it before the log and the instance table close.
void FreeDVBDevices();

}  // namespace hardware
