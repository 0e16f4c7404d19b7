/*
 * Keeps the tuner list in step with hardware.ini and creates, shares and frees the device objects
 * behind its entries. Back-ends must register before InitDevice, because a stored section whose
 * ClassID has no registered class becomes no entry. GetHardware picks an entry with Find and opens
 * or shares it through AllocateHardware; ReleaseHardware undoes one allocation. entries_ and
 * objects_ share an index: the entry holds a bare pointer to the object that objects_ owns, so
 * both must change together. What ReadList and InitDevice learn about the file's condition is held
 * in members that decide how SaveSettings treats it.
 */
#include "hardware/tuner/UDVBDevice.h"

#include <algorithm>
#include <exception>

#include "core/UConfigDir.h"
#include "core/UInstanceTable.h"
#include "hardware/tuner/UHardware.h"
#include "hardware/bda/UHardwareIni.h"
#include "platform/com/Guid.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Strings.h"

namespace hardware {

namespace {
constexpr char kClassName[] = "TDVBDevice";
}

TDVBDevice::TDVBDevice(core::TBaseLogger* log) : log_(log) {}

TDVBDevice::~TDVBDevice() { CloseAll(); }

void TDVBDevice::Log(std::string_view source, std::string_view text) const {
  (log_ ? *log_ : core::GetLog()).LogText(-1, source, text);
}

std::string TDVBDevice::IniPath() const { return core::GetConfigFile(kHardwareIniName, false); }

// ---- Back-ends -------------------------------------------------------------------

void TDVBDevice::RegisterVendor(TDeviceEnumerator enumerate, const com::CLSID& classId,
                                TDVBHardwareClass hardwareClass) {
  // A repeated class id is dropped together with its enumerator, so the same back-end is not
  // searched twice.
  if (FindVendorClass(classId)) return;
  registrations_.push_back({std::move(enumerate), classId, std::move(hardwareClass)});
}

TDVBHardwareClass TDVBDevice::FindVendorClass(const com::CLSID& classId) const {
  for (const auto& r : registrations_)
    if (r.ClassID == classId) return r.HardwareClass;
  // An empty class means that no back-end is registered; ReadList then leaves the stored section
  // out of the list.
  return {};
}

// ---- The list ----------------------------------------------------------------------

void TDVBDevice::GetAllDevices() {
  // Enumerators append through AddDevice, so without this the old entries would stay in front of
  // the new ones.
  CloseAll();
  // A copy: an enumerator may register a back-end of its own.
  const TRegisterArray registrations = registrations_;
  for (const auto& r : registrations) {
    try {
      // A back-end may register without an enumerator; it is then reached only through stored
      // sections.
      if (r.Enumerate) r.Enumerate();
    } catch (const std::exception& e) {
      Log("GetallDevices Error: ", com::GUIDToString(r.ClassID) + " " + e.what());
    } catch (...) {
      // A driver library may throw what it likes; one back-end must not end the search.
      Log("GetallDevices Error: ", com::GUIDToString(r.ClassID) + " unknown exception");
    }
  }
}

void TDVBDevice::AddDevice(const TDeviceEntry& entry) {
  TDeviceEntry e = entry;
  // The caller's Valid and Hardware are ignored: a copied entry could carry a pointer to a device
  // that objects_ does not own at this index.
  e.Valid = true;
  e.Hardware = nullptr;
  // A class supplied by the enumerator wins over the registered one. If both are empty the entry
  // is still listed, but AllocateHardware cannot open it.
  if (!e.HardwareClass) e.HardwareClass = FindVendorClass(e.ClassID);
  entries_.push_back(std::move(e));
  // An empty slot keeps objects_ parallel to entries_ until the device is opened.
  objects_.emplace_back();
}

void TDVBDevice::ReadList(const rtl::TMemIniFile& ini) {
  const std::string source = std::string(kClassName) + ".InitDevice";
  unusedSections_.clear();
  setAsideOnSave_ = false;
  for (const std::string& section : ini.ReadSections()) {
    // A key twice in one section (a lost section header joins two) cannot all
    // be read: the next save keeps the file aside before it rewrites it.
    std::vector<std::string> keys = ini.ReadSection(section);
    // Lower case makes "Name" and "name" count as one key, and sorting puts equal keys side by
    // side, which adjacent_find needs as it compares neighbours only.
    for (std::string& k : keys) k = rtl::LowerCase(k);
    std::sort(keys.begin(), keys.end());
    if (std::adjacent_find(keys.begin(), keys.end()) != keys.end()) {
      Log(source, "[" + section + "] holds a key twice; the file is kept aside at the next save");
      setAsideOnSave_ = true;
    }
    TDeviceEntry e;
    const bool read = ReadDeviceSection(ini, section, e);
    // An empty class stands for both an incomplete section and an unknown back-end; the read flag
    // tells them apart in the log.
    TDVBHardwareClass cls = read ? FindVendorClass(e.ClassID) : TDVBHardwareClass{};
    if (!cls) {
      Log(source, "[" + section + "] " + (read ? "names a back-end that is not here" : "lacks ClassID, Name or InstID") +
                      "; kept in hardware.ini as it is");
      unusedSections_.push_back(section);
      continue;
    }
    // One entry without a number voids the whole list. CloseAll also drops the entries already
    // added, so InitDevice finds the list empty and enumerates instead.
    if (e.DeviceNr < 0) {
      Log(source, "[" + section + "] has no device number; the stored list is not used");
      unusedSections_.clear();
      CloseAll();
      return;
    }
    e.DeviceID = DeviceIDFromSection(section, e.ClassID);
    e.HardwareClass = std::move(cls);
    Log(source, e.Name);
    AddDevice(e);
  }
}

void TDVBDevice::InitDevice() {
  const std::string source = std::string(kClassName) + ".InitDevice";
  CloseAll();
  const std::string path = IniPath();
  const rtl::TMemIniFile ini(path);
  // Kept beyond this call: SaveSettings refuses while it is set, or the newly enumerated list
  // would replace settings that were merely unreadable.
  saveBlocked_ = ini.ReadFailed();
  if (saveBlocked_) Log(source, "hardware.ini cannot be read; it is left as it is until the next start");

  bool isNew = false, damaged = false;
  if (ini.ReadSections().empty()) {
    Log(source, "No list found");
    // An empty file holds nothing worth keeping and is not damaged; an unreadable one is left in
    // place by saveBlocked_ instead.
    damaged = !saveBlocked_ && rtl::FileSize(path) > 0;  // bytes, but not one section
    GetAllDevices();
    isNew = true;
  } else {
    ReadList(ini);
    if (entries_.empty()) {
      Log(source, "New Devicelist");
      damaged = true;  // sections, but none of them usable
      GetAllDevices();
      isNew = true;
    }
  }
  // A list read from the file already carries its settings, so it is neither merged nor saved
  // again.
  if (!isNew) return;
  Log(source, "Loading new data");
  // Works from the copy read above, so stored settings reach the new entries even though the file
  // itself may be moved aside next.
  MergeSettings(ini);
  // The rebuilt list replaces the stored one: keep that file beside it.
  if (damaged && !saveBlocked_) {
    unusedSections_.clear();  // they move aside with the file
    const std::string aside = rtl::SetFileAside(path);
    Log(source, aside.empty() ? "hardware.ini could not be set aside; it is kept" : "stored list kept as " + aside);
    // If the move failed, the damaged file is the only copy, so this and later saves are blocked.
    saveBlocked_ = aside.empty();
  }
  SaveSettings();
}

void TDVBDevice::MergeSettings(const rtl::TMemIniFile& ini) {
  const std::string source = std::string(kClassName) + ".LoadSettings";
  for (size_t i = 0; i < entries_.size(); ++i) {
    TDeviceEntry& e = entries_[i];
    Log(source, e.Name);
    // SaveSettings writes under a name from the same call, which takes the whole list; merge only
    // once the list is complete, so that the names match.
    MergeDeviceSection(ini, DeviceSectionName(entries_, i), e);
    // Set after the merge, so nothing read from the file can leave the entry invalid and barred
    // from every choice.
    e.Valid = true;
  }
}

void TDVBDevice::LoadSettings() {
  const rtl::TMemIniFile ini(IniPath());
  if (ini.ReadFailed()) Log(std::string(kClassName) + ".LoadSettings", "hardware.ini cannot be read");
  MergeSettings(ini);
}

bool TDVBDevice::SaveSettings() {
  const std::string source = std::string(kClassName) + ".SaveSettings";
  if (saveBlocked_) {
    Log(source, "hardware.ini was unreadable at start and is not overwritten");
    return false;
  }
  // Loaded before the file may be moved aside, so the old sections are still in memory and have to
  // be erased below.
  rtl::TMemIniFile ini(IniPath());
  auto unused = [&](const std::string& section) {
    return std::any_of(unusedSections_.begin(), unusedSections_.end(),
                       [&](const std::string& kept) { return rtl::SameText(kept, section); });
  };
  // A device now takes the name of a section that is kept unused (that
  // section's keys would mix with the device's), or a section holds a key
  // twice: the file goes aside first.
  bool aside = setAsideOnSave_;
  for (size_t i = 0; i < entries_.size() && !aside; ++i) aside = unused(DeviceSectionName(entries_, i));
  if (aside) {
    const std::string kept = rtl::SetFileAside(IniPath());
    Log(source, kept.empty() ? "hardware.ini could not be set aside; not replaced" : "stored list kept as " + kept);
    if (kept.empty()) return false;
    // With no section marked unused any more, the loop below erases all the loaded ones and the
    // new file holds just the present devices.
    unusedSections_.clear();
    setAsideOnSave_ = false;
  }
  // Erasing first removes devices that left the list. With sections A, B and C stored, C unused
  // and only A listed, A and B are erased, C stays and A is written afresh.
  for (const std::string& section : ini.ReadSections())
    if (!unused(section)) ini.EraseSection(section);
  for (size_t i = 0; i < entries_.size(); ++i) WriteDeviceSection(ini, DeviceSectionName(entries_, i), entries_[i]);
  if (ini.UpdateFile()) return true;
  Log(source, ini.ReadFailed() ? "hardware.ini cannot be read; it is not overwritten" : "hardware.ini cannot be written");
  return false;
}

bool TDVBDevice::GetDeviceEntry(int index, TDeviceEntry& entry) const {
  if (index < 0 || index >= DeviceCount()) {
    entry.DeviceID.clear();
    return false;
  }
  entry = entries_[size_t(index)];
  return true;
}

void TDVBDevice::SetDeviceEntry(int index, const TDeviceEntry& entry) {
  if (index < 0 || index >= DeviceCount()) return;
  // The caller's copy may date from before an allocation or release, so its Hardware could be null
  // or point to a freed object.
  TDVBHardware* own = entries_[size_t(index)].Hardware;
  entries_[size_t(index)] = entry;
  entries_[size_t(index)].Hardware = own;
}

// ---- Allocation --------------------------------------------------------------------

TDVBHardware* TDVBDevice::GetHardware(const core::TTuningRec& tuning, THardwareUsage usage) {
  // Every candidate that failed is passed over on the next search, which
  // starts from the first entry again: a preferred device that cannot open
  // must not hide the free devices listed before it.
  std::vector<bool> failed(entries_.size());
  // Each round returns or marks one more entry as failed, so the loop ends: with three entries, at
  // most three attempts fail before Find returns -1.
  for (;;) {
    const int index = Find(tuning, usage, 0, failed);
    if (index < 0) return nullptr;
    if (TDVBHardware* device = AllocateHardware(index, usage)) return device;
    failed[size_t(index)] = true;
  }
}

bool TDVBDevice::InstIDHeldElsewhere(int index) const {
  // The claim belongs to the InstID, not the entry. If two entries share one, giving it back for a
  // failed open would strip it from the device still running.
  for (int j = 0; j < DeviceCount(); ++j)
    if (j != index && entries_[size_t(j)].Hardware && entries_[size_t(j)].InstID == entries_[size_t(index)].InstID)
      return true;
  return false;
}

TDVBHardware* TDVBDevice::AllocateHardware(int index, THardwareUsage usage) {
  if (index < 0 || index >= DeviceCount()) return nullptr;
  TDeviceEntry& e = entries_[size_t(index)];
  // An open device is shared: its count rises, and the claim made when it was opened covers this
  // user too.
  if (TDVBHardware* d = e.Hardware) {
    d->AddRef();
    d->SetUsage(usage);
    return d;
  }
  // Tested before the claim, so that a refusal has nothing to give back.
  if (FindHybridPartner(index) >= 0) {
    Log(" Allocate Hardware", "Device is hybrid.");
    return nullptr;
  }
  // Claimed before the object is created, so that no other copy of the program can take the tuner
  // while it opens.
  if (!core::UpdateBusyDevices(e.InstID, core::bdClaim)) return nullptr;

  std::unique_ptr<TDVBHardware> device;
  bool opened = false;
  try {
    if (e.HardwareClass) device = e.HardwareClass(e);
    if (device) {
      device->Log = log_ ? log_ : &core::GetLog();
      device->SetUsage(usage);  // in effect while it opens: the CAM module depends on it
      opened = device->Open();
    }
  } catch (const std::exception& ex) {
    Log(" Allocate Hardware", e.Name + ": " + ex.what());
  }
  // A missing class, a null object, a refused Open and a caught exception all end here. The object
  // is destroyed before the claim is given back, so another copy cannot claim a tuner still held
  // here.
  if (!opened) {
    device.reset();
    Log(" Allocate Hardware", "Open failed");
    // Give the claim back, or no copy of the program could use the tuner.
    if (!InstIDHeldElsewhere(index)) core::UpdateBusyDevices(e.InstID, core::bdRelease);
    return nullptr;
  }
  // Stored only after a successful Open, so searches through the entries do not meet a half-open
  // device.
  objects_[size_t(index)] = std::move(device);
  e.Hardware = objects_[size_t(index)].get();
  e.Hardware->AddRef();
  Log(" Allocate", e.Name);
  return e.Hardware;
}

com::HRESULT TDVBDevice::ReleaseHardware(TDVBHardware*& device, THardwareUsage usage) {
  TDVBHardware* const d = device;
  device = nullptr;
  int index = -1;
  // The pointer is only compared, not followed, until it is found in the list; null or a pointer
  // the list does not hold gives E_UNEXPECTED.
  for (int i = 0; d && i < DeviceCount() && index < 0; ++i)
    if (entries_[size_t(i)].Hardware == d) index = i;
  if (index < 0) return com::E_UNEXPECTED;

  TDeviceEntry& e = entries_[size_t(index)];
  d->EndUsage(usage);
  Log(" Release", e.Name);
  // After two allocations the first release leaves one and the device stays open; the second
  // leaves none and frees it.
  if (d->Release() < 1) {
    Log(" Destroy", e.Name);
    // The entry forgets the device before the object is destroyed, and the claim goes last, once
    // the tuner has been closed.
    e.Hardware = nullptr;
    objects_[size_t(index)].reset();
    Log(" Destroyed", e.Name);
    core::UpdateBusyDevices(e.InstID, core::bdRelease);
    Log(" hamDeleted", e.Name);
  }
  return com::S_OK;
}

void TDVBDevice::CloseAll() {
  for (size_t i = 0; i < entries_.size(); ++i) {
    // The loop below releases a copy of the pointer, since ReleaseHardware clears its argument.
    // With three allocations it runs three times, until the last one clears the entry's Hardware.
    if (!entries_[i].Hardware) continue;
    Log("Not released!!", entries_[i].Name);
    // Until freed, whatever its count: no graph may keep running, no claim outlive us.
    while (TDVBHardware* d = entries_[i].Hardware) ReleaseHardware(d, huRecord);
  }
  entries_.clear();
  objects_.clear();
}

// ---- The process-wide registry ------------------------------------------------------

namespace {
std::unique_ptr<TDVBDevice>& Instance() {
  static std::unique_ptr<TDVBDevice> instance;
  return instance;
}
}  // namespace

TDVBDevice& DVBDevices() {
  auto& instance = Instance();
  // A call after FreeDVBDevices makes a new registry with no back-ends and no entries.
  if (!instance) instance = std::make_unique<TDVBDevice>();
  return *instance;
}

void FreeDVBDevices() { Instance().reset(); }

}  // namespace hardware
