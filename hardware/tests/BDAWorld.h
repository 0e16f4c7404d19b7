#pragma once
// BDA tuners of a simulated world installed on this machine, and the device
// entries the program would hold for them.
#include <memory>
#include <string>

#include "hardware/bda/UBDADevice.h"
#include "hardware/bda/UHardwareIni.h"
#include "hardware/bda/UVendorDetect.h"
#include "hardware/tests/RegistryFixture.h"
#include "platform/dshow/Classes.h"
#include "platform/rtl/CodePage.h"
#include "sim/tuner/Installation.h"
#include "sim/tuner/tests/SimStreams.h"

namespace hardware::test {

// One satellite transponder carrying PIDs 0x100 and 0x200, delivered as fast
// as it is taken.
inline std::shared_ptr<sim::World> SatWorld() {
  auto w = std::make_shared<sim::World>();
  w->Sat(192)
      .Tp({11836, 'H', 27500})
      .TsData(sim_test::CyclingStream({0x100, 0x200}, 200))
      .Pace(sim::Pacing::Fast)
      .LockDelay(0);
  return w;
}

// That transponder as a record: high band, horizontal, through DiSEqC mode `diseqc`.
inline core::TTuningRec Sat11836(uint8_t diseqc = 0) {
  core::TTuningRec t;
  t.TunerType = core::ttSatellite;
  t.Frequency = 11836;
  t.Symbolrate = 27500;
  t.LNB = 10600;
  t.LNBSelection = 1;
  t.DiseqC = diseqc;
  return t;
}

inline sim::TunerSpec SatTuner(std::vector<sim::ComponentSpec> components = {{.name = "Sim Capture"}},
                               uint32_t pidSlots = 0) {
  return {.name = "Sim S2",
          .odu = sim::OduSpec::Direct(192),
          .pidSlots = pidSlots,
          .bda = {.lazyPins = true, .components = std::move(components)}};
}

// The entry of tuner `index`: the system provider path, no vendor.
inline TDeviceEntry SimEntry(sim::TSimInstallation& install, size_t index = 0, uint8_t vendor = bvNone) {
  TDeviceEntry e;
  e.Valid = true;
  e.ClassID = BDADeviceClassID;
  e.Name = install.GetWorld().Tuners()[index].name;
  e.DeviceID = "@device:pnp:" + install.TunerPath(index);
  e.InstID = "sim:" + std::to_string(index);
  e.DeviceNr = int32_t(index);
  e.TunerType = core::ttSatellite;
  e.Status = 1;
  e.Vendor = vendor;
  return e;
}

// The friendly name a filter was added to its graph with.
inline std::string GraphName(dshow::IBaseFilter* filter) {
  dshow::FILTER_INFO info{};
  if (!filter || com::FAILED(filter->QueryFilterInfo(&info))) return {};
  if (info.pGraph) info.pGraph->Release();
  return rtl::Utf16ToUtf8(info.achName);
}

inline com::CLSID ClassOf(dshow::IBaseFilter* filter) {
  com::CLSID id = com::GUID_NULL;
  if (filter) filter->GetClassID(&id);
  return id;
}

}  // namespace hardware::test
