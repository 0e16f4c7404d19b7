/*
 * Turns the system's network tuners into registry entries, one for each demodulator function found
 * on a tuner's filter. Run keeps the current tuner's name, path and filter in members and calls
 * AddBDATunerEntry for each match, which sets defaults, lets the vendor flags adjust them and
 * registers the result. Numbers count up over the whole run, not per tuner. Pairing looks at
 * entries already in the registry, so the half registered first keeps its number and the later
 * half takes it over.
 */
#include "hardware/bda/UBDAEnum.h"

#include <array>

#include "hardware/bda/UBDADevice.h"
#include "hardware/vendors/UDevolo.h"
#include "hardware/bda/UHardwareIni.h"
#include "hardware/bda/USysDevEnum.h"
#include "hardware/bda/UVendorDetect.h"
#include "platform/bda/BdaTypes.h"
#include "platform/rtl/Strings.h"

namespace hardware {

namespace {

// Gives a plain device path the form of a moniker display name, which is what Run falls back to
// when the path is empty.
constexpr char kPnPPrefix[] = "@device:pnp:";

// Demodulator functions in the order their entries are added.
struct TDemodulator {
  const com::GUID* function;
  core::TTunerType type;
};
const std::array<TDemodulator, 4> kDemodulators = {{
    {&bda::KSNODE_BDA_COFDM_DEMODULATOR, core::ttTerrestrial},
    {&bda::KSNODE_BDA_QPSK_DEMODULATOR, core::ttSatellite},
    {&bda::KSNODE_BDA_QAM_DEMODULATOR, core::ttCable},
    {&bda::KSNODE_BDA_8VSB_DEMODULATOR, core::ttATSC},
}};

// One enumeration run: its two counters and the tuner being added.
class TBDATunerEnumeration {
public:
  explicit TBDATunerEnumeration(TDVBDevice& registry) : registry_(registry) {}
  void Run();

private:
  void AddBDATunerEntry(core::TTunerType type);
  // The name shows the number as it is and InstID one less: the second entry of "X" is "X (2)"
  // with InstID "X 1".
  std::string NumberedName() const { return rtl::Format("%s (%d)", friendlyName_.c_str(), deviceNr_); }
  std::string InstID() const { return friendlyName_ + " " + std::to_string(deviceNr_ - 1); }

  TDVBDevice& registry_;
  int32_t deviceNr_ = 0;
  int32_t knc_ = 0;
  int deviceCount_ = 0;
  std::string friendlyName_, devicePath_;
  com::ComPtr<dshow::IBaseFilter> filter_;
};

void TBDATunerEnumeration::Run() {
  const TSysDevEnum tuners(bda::KSCATEGORY_BDA_NETWORK_TUNER);
  deviceCount_ = tuners.DeviceCount();
  for (int i = 0; i < deviceCount_; ++i) {
    TFilCatNode node;
    tuners.GetDevice(i, node);
    friendlyName_ = node.FriendlyName;
    if (!node.DevicePath.empty()) {
      devicePath_ = kPnPPrefix + node.DevicePath;
    } else {
      devicePath_ = com::MonikerDisplayName(tuners.GetDeviceMoniker(i).Get());
      // With neither a path nor a display name the device could not be found again or paired, so
      // it gets no entry.
      if (devicePath_.empty()) continue;
    }
    filter_ = tuners.CreateDeviceFilter(i);
    if (!filter_) continue;
    for (const TDemodulator& d : kDemodulators)
      if (HasNodeFunction(filter_.Get(), *d.function)) AddBDATunerEntry(d.type);
    filter_.Reset();
  }
}

void TBDATunerEnumeration::AddBDATunerEntry(core::TTunerType type) {
  ++deviceNr_;
  TDeviceEntry e;
  e.HardwareClass = MakeBDADevice;
  e.ClassID = BDADeviceClassID;
  // This counts tuners, not entries: a lone tuner with two demodulators can give two entries of
  // the same name, which InstID tells apart.
  e.Name = deviceCount_ == 1 ? friendlyName_ : NumberedName();
  e.InstID = InstID();
  e.DeviceID = devicePath_;
  e.DeviceNr = deviceNr_;
  e.TunerType = type;
  e.Status = 1;
  e.Priority = 2;
  e.Retune = 5;
  e.Groups = 0xFF;
  e.MaxCIChannels = 1;
  e.DiSEqCCount = 1;
  for (core::THardwareOption o : {core::HasCI, core::UseHardwareFilter, core::NoStandard, core::useMSNP})
    e.Options.Include(o);

  TBDAVendor vendor = bvUnknown;
  uint8_t flags = 0;
  DetectVendor(friendlyName_, devicePath_, vendor, flags);
  e.Vendor = vendor;
  if (flags & voStopStream) e.Options.Include(core::StopStream);
  if (flags & voClearNoStandard) e.Options.Exclude(core::NoStandard);
  if ((flags & voSatDVBS2) && type == core::ttSatellite) e.Options.Include(core::DVBS2);
  if ((flags & voTerrDVBS2) && type == core::ttTerrestrial) e.Options.Include(core::DVBS2);
  if (flags & voLowBandWidth) e.Options.Include(core::LowBandWidth);

  if (flags & voAlsoCable) {
    // The cable half shares the device number, so the two are hybrid partners.
    ++deviceNr_;
    // Copied after the flags are applied and before the satellite and KNC steps, so later changes
    // to e do not reach it. If e is number 1, the copy keeps DeviceNr 1 but is named "X (2)".
    TDeviceEntry cable = e;
    cable.TunerType = core::ttCable;
    cable.Name = NumberedName();
    cable.InstID = InstID();
    registry_.AddDevice(cable);
  } else if (flags & voHybridPartner) {
    // Changes DeviceNr alone. Name and InstID keep the number drawn above and the counter is not
    // set back, so DeviceNr values can have gaps.
    PairHybridTuner(registry_, e);
  }

  if (type == core::ttSatellite) {
    if (vendor == bvHauppauge) e.Options.Exclude(core::StopStream);
    if (vendor == bvFireDTV || vendor == bvTechnoTrend || vendor == bvQexmedia || vendor == bvDigitalDevices)
      e.Options.Include(core::CanUnicable);
    // The probe needs the live filter, which Run releases only after all entries of this tuner are
    // added.
    if (vendor == bvUnknown && DevoloProbe(filter_.Get())) {
      e.Vendor = bvDevolo;
      e.Options.Include(core::DVBS2);
      e.Options.Exclude(core::HasCI);
      e.Options.Exclude(core::UseHardwareFilter);
    }
  }
  if (e.Vendor == bvKNC || e.Vendor == bvKNCNew) e.Tag = knc_++;  // the KNC library's device index
  registry_.AddDevice(e);
}

}  // namespace

bool HasNodeFunction(dshow::IBaseFilter* filter, const com::GUID& function) {
  for (const auto& n : NodeDescriptors(filter))
    if (n.guidFunction == function) return true;
  return false;
}

void PairHybridTuner(const TDVBDevice& registry, TDeviceEntry& entry) {
  std::string key = TrimDevicePath(entry.DeviceID);
  // Hauppauge paths are compared by the 15 characters from "xx#" on, so what stands before them
  // may differ between the halves. Without that mark the whole trimmed path is the key.
  if (entry.Vendor == bvHauppauge)
    if (const size_t at = key.find("xx#"); at != std::string::npos) key = key.substr(at, 15);
  for (int i = 0; i < registry.DeviceCount(); ++i) {
    TDeviceEntry other;
    registry.GetDeviceEntry(i, other);
    // The first match in registry order wins. The reception type must differ, so a second
    // identical card of the same type is not taken for the other half; without a match the entry
    // stays as it is.
    if (other.ClassID == BDADeviceClassID && other.Vendor == entry.Vendor && other.TunerType != entry.TunerType &&
        TrimDevicePath(other.DeviceID).find(key) != std::string::npos) {
      entry.DeviceNr = other.DeviceNr;
      return;
    }
  }
}

void EnumerateBDATuners(TDVBDevice& registry) { TBDATunerEnumeration(registry).Run(); }

}  // namespace hardware
