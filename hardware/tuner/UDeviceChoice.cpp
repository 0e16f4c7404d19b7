// Which device serves a tuning record: sharing an allocated device, taking a
// free one, or a recording taking over a viewed one.
#include "hardware/tuner/UDVBDevice.h"
#include "hardware/tuner/UHardware.h"
#include "core/UInstanceTable.h"

namespace hardware {

using core::TTuningRec;

// Judges the entry's settings against the tuning, not whether the device is in use; the callers
// check that. Status 0 bars an entry from every choice.
bool TDVBDevice::IsCandidate(int index, const TTuningRec& r, bool checkSharedLnb) const {
  const TDeviceEntry& e = entries_[size_t(index)];
  if (e.Status == 0 || !e.Valid || e.TunerType != r.TunerType) return false;
  // The DVBS2 option stands for second-generation reception on terrestrial tuners as well as
  // satellite ones; other tuner types are not tested for it.
  if ((e.TunerType == core::ttSatellite || e.TunerType == core::ttTerrestrial) && core::IsSecondGeneration(r) &&
      !e.Options.Contains(core::DVBS2))
    return false;
  // Groups is a bit mask. With Groups 5 (binary 101), group 2 gives 5 >> 2 & 1 = 1 and passes,
  // while group 1 gives 0 and is refused. Groups above 7 are refused before the shift.
  if (r.Group > 7 || !(e.Groups >> r.Group & 1)) return false;
  if ((r.Encrypted & core::EncScrambled) && !e.Options.Contains(core::HasCI)) return false;
  // FindFree passes false here because it weighs LNB conflicts itself in BlocksFreeChoice, where a
  // device that is only viewed does not block.
  if (checkSharedLnb && e.Options.Contains(core::SharedLNB) && !SharedLNBCompatible(index, r)) return false;
  return true;
}

namespace {

// Whether a device allocated for `current` may also serve `wanted`.
bool MayShare(TDVBHardware& d, THardwareUsage wanted, const TTuningRec& r) {
  const THardwareUsage current = d.Usage;
  switch (wanted) {
    case huRecord:
      // A scan keeps changing the tuning, so a recording does not join it.
      return current != huScan && d.CanShare(r);
    case huView:
      if (current == huScan) return false;
      if (current == huView) return d.AllocCount() == 1 || d.CanShare(r);  // a sole viewer may retune
      // Viewing may retune a device that only collects EPG data, but joins a recording only if
      // CanShare agrees.
      return current == huEPG || d.CanShare(r);
    case huEPG:
      return current == huEPG;
    default:
      return false;
  }
}

}  // namespace

int TDVBDevice::Find(const TTuningRec& r, THardwareUsage usage, int start, const std::vector<bool>& skip) const {
  const int count = DeviceCount();
  // Entries before start are passed over in all three steps below.
  start = std::max(start, 0);
  auto allocatedChoice = [&](auto accepts) {
    int choice = -1;
    for (int i = start; i < count; ++i) {
      TDVBHardware* d = entries_[size_t(i)].Hardware;
      if (!d || skip[size_t(i)] || !IsCandidate(i, r, true) || !accepts(*d)) continue;
      // The first match stands unless a later one has Status 2, and the last of those wins: Status
      // 1, 2, 1 gives index 1, and 2, 1, 2 gives index 2.
      if (choice < 0 || entries_[size_t(i)].Status == 2) choice = i;
    }
    return choice;
  };

  int result = -1;
  // Sharing comes first because it leaves free tuners for others; a scan skips it and must have a
  // device of its own.
  if (usage != huScan) result = allocatedChoice([&](TDVBHardware& d) { return MayShare(d, usage, r); });
  if (result < 0) result = FindFree(r, start, skip);
  // Last resort for a recording: it takes over a viewed or EPG device without asking CanShare.
  // Devices that are scanning or recording are left alone.
  if (result < 0 && usage == huRecord)
    result = allocatedChoice([](TDVBHardware& d) { return d.Usage == huView || d.Usage == huEPG; });
  if (result >= 0 && usage == huEPG && entries_[size_t(result)].Options.Contains(core::DisableEPG)) return -1;
  return result;
}

bool TDVBDevice::BlocksFreeChoice(int allocated, int chosen, const TTuningRec& r) const {
  const TDeviceEntry& a = entries_[size_t(allocated)];
  const TDVBHardware& d = *a.Hardware;
  const bool conflict = d.IsHybridPartner(entries_[size_t(chosen)]) ||
                        (a.Options.Contains(core::SharedLNB) && d.HasOption(core::SharedLNB) &&
                         !d.HasSameLnbSetting(r));
  // Viewing and EPG use do not block here. For a hybrid partner, AllocateHardware still refuses,
  // and GetHardware then moves on to the next candidate.
  return conflict && (d.Usage == huScan || d.Usage == huRecord);
}

int TDVBDevice::FindFree(const TTuningRec& r, int start, const std::vector<bool>& skip) const {
  const int count = DeviceCount();
  int result = -1;
  for (int i = std::max(start, 0); i < count; ++i) {
    const TDeviceEntry& e = entries_[size_t(i)];
    if (e.Hardware || skip[size_t(i)] || !IsCandidate(i, r, false)) continue;
    // This only asks and claims nothing. Another copy may still be quicker, in which case the
    // claim in AllocateHardware fails and GetHardware searches again.
    if (!core::UpdateBusyDevices(e.InstID, core::bdTest)) continue;  // another copy uses it
    if (result >= 0 && e.Status != 2) continue;
    result = i;
    // Runs over the whole list, not from start, since an open device anywhere in it can conflict.
    for (int j = 0; j < count; ++j) {
      if (entries_[size_t(j)].Hardware && BlocksFreeChoice(j, i, r)) {
        result = -1;
        break;
      }
    }
  }
  return result;
}

int TDVBDevice::FindDevice(const TTuningRec& r, THardwareUsage usage, int start) const {
  // An all-false skip list of the list's size passes no entry over.
  return Find(r, usage, start, std::vector<bool>(entries_.size()));
}

int TDVBDevice::FindFreeDevice(const TTuningRec& r, int start) const {
  return FindFree(r, start, std::vector<bool>(entries_.size()));
}

int TDVBDevice::FindHybridPartner(int index) const {
  if (index < 0 || index >= DeviceCount()) return -1;
  for (int j = 0; j < DeviceCount(); ++j) {
    // Only open devices can answer, because the partner test belongs to the device object; a
    // closed partner is no obstacle.
    const TDVBHardware* d = entries_[size_t(j)].Hardware;
    if (j != index && d && d->IsHybridPartner(entries_[size_t(index)])) return j;
  }
  return -1;
}

bool TDVBDevice::SharedLNBCompatible(int index, const TTuningRec& r) const {
  for (int j = 0; j < DeviceCount(); ++j) {
    const TDeviceEntry& e = entries_[size_t(j)];
    // The entry at index is left out, as its own present setting is no obstacle to itself. With no
    // other shared-LNB device open, the answer is true.
    if (j != index && e.Hardware && e.Options.Contains(core::SharedLNB) && !e.Hardware->HasSameLnbSetting(r))
      return false;
  }
  return true;
}

}  // namespace hardware
