/*
 * Builds the devices and CAMs of a world and registers them, with the network providers and tuning
 * classes, for as long as the installation lives. The constructor makes each tuner's CAM before
 * its device, then registers classes and finally the two device categories. Those call back into
 * Tuners and Components, which list the devices present at that moment. Binding a listed entry
 * makes a new filter on the shared device. InstallWorldFromEnvironment does all this from a world
 * file.
 */
#include "sim/tuner/Installation.h"

#include <atomic>
#include <cstdlib>

#include "platform/bda/BdaTypes.h"
#include "platform/com/HResult.h"
#include "sim/cam/SimModule.h"
#include "sim/tuner/QexCiPersonality.h"
#include "sim/tuner/ComponentFilter.h"
#include "sim/tuner/TunerFilter.h"
#include "sim/tuner/TuningModel.h"
#include "sim/tuner/WorldFile.h"

namespace sim {

namespace {

constexpr const char* kTunerInterface = "#{71985f48-1ca1-11d3-9cc8-00c04f7971e0}\\tuner";
constexpr const char* kComponentInterface = "#{fd0a5af4-b41d-11d2-9c95-00c04f7971e0}\\capture";

// A device path up to its interface part ("#{...").
std::string Instance(const std::string& path) { return path.substr(0, path.find("#{")); }

// Binds a filter made for a device unless the device refuses.
template <class Filter, class... Args>
std::function<com::HRESULT(const com::IID&, void**)> Binder(std::shared_ptr<TSimBdaDevice> device, Args... args) {
  // The failure settings are read at each bind, not when the list is made, so a device can start
  // to refuse after it was listed. A device that is gone reports that before a bind failure. The
  // captured pointer keeps the device alive as long as the binder.
  return [device, args...](const com::IID& iid, void** out) -> com::HRESULT {
    const BdaFailures f = device->Failures();
    if (f.gone) return kDeviceNotConnected;
    if (f.bind) return com::E_FAIL;
    return com::Make<Filter>(device, args...)->QueryInterface(iid, out);
  };
}

}  // namespace

// The module is declared before the CAM, so the CAM is destroyed first; the destructor detaches
// the module before either goes.
struct TSimInstallation::TWorldCam {
  explicit TWorldCam(const CamSpec& spec) {
    module.Configure([&spec](TSimModuleConfig& c) {
      c.menuString = spec.name;
      c.caSystemIds = spec.caSystemIds;
      for (const CamMenuSpec& m : spec.menus) c.mmiScript.push_back(TMmiObject::Menu(m.title, m.subtitle, m.bottom, m.items));
    });
    cam.AttachModule(&module);
  }
  ~TWorldCam() { cam.AttachModule(nullptr); }
  TSimModule module;
  TSimCam cam;
};

TSimInstallation::TSimInstallation(std::shared_ptr<const World> world, ProviderSet providers)
    : world_(std::move(world)) {
  for (uint32_t i = 0; i < world_->Tuners().size(); ++i) {
    // This is a copy, so the personality can be set below without touching the shared, constant
    // world.
    TunerSpec spec = world_->Tuners()[i];
    if (!spec.cam.name.empty()) {
      // Each installation's CAM under a name of its own, so a later
      // installation never reaches a CAM that is gone.
      static std::atomic<uint32_t> serial{0};
      cams_.push_back(std::make_unique<TWorldCam>(spec.cam));
      // The counter runs across installations: two CAMs in the first take world-cam-0 and
      // world-cam-1, and the next installation goes on with world-cam-2. The name must be in spec
      // before the device is made from it.
      spec.bda.personality = "world-cam-" + std::to_string(serial++);
      RegisterQexCiPersonality(spec.bda.personality, cams_.back()->cam);
    }
    devices_.push_back(std::make_shared<TSimBdaDevice>(world_, spec, i));
  }
  classes_ = RegisterTuningModel();
  for (auto& r : RegisterNetworkProviders(providers)) classes_.push_back(std::move(r));
  classes_.push_back(tuningSpaces_->Register());
  // The callbacks hold this, which works because the class cannot be copied and providers_,
  // declared last, is destroyed before the members they use.
  providers_.push_back(com::RegisterDeviceProvider(bda::KSCATEGORY_BDA_NETWORK_TUNER, [this] { return Tuners(); }));
  providers_.push_back(
      com::RegisterDeviceProvider(bda::KSCATEGORY_BDA_RECEIVER_COMPONENT, [this] { return Components(); }));
}

std::string TSimInstallation::TunerPath(size_t tuner) const {
  const std::string& path = devices_.at(tuner)->Spec().devicePath;
  if (!path.empty()) return path;
  return "\\\\?\\root#sim_bda#" + std::to_string(tuner) + kTunerInterface;
}

std::string TSimInstallation::ComponentPath(size_t tuner, size_t component) const {
  const ComponentSpec& c = devices_.at(tuner)->Spec().bda.components.at(component);
  if (!c.devicePath.empty()) return c.devicePath;
  // The same device instance as its tuner, another interface.
  return Instance(TunerPath(tuner)) + kComponentInterface + std::to_string(component);
}

std::vector<com::TDeviceInfo> TSimInstallation::Tuners() {
  std::vector<com::TDeviceInfo> list;
  for (size_t i = 0; i < devices_.size(); ++i) {
    if (devices_[i]->Gone()) continue;
    // A pathless device is listed with an empty path, though TunerPath still returns one.
    // Generated paths use the index in devices_, so a skipped device does not renumber the others.
    const std::string path = devices_[i]->Spec().bda.pathless ? std::string() : TunerPath(i);
    list.push_back(com::TDeviceInfo::Make(devices_[i]->Spec().name, path, CLSID_Proxy,
                                          Binder<TSimTunerFilter>(devices_[i])));
  }
  return list;
}

std::vector<com::TDeviceInfo> TSimInstallation::Components() {
  std::vector<com::TDeviceInfo> list;
  for (size_t i = 0; i < devices_.size(); ++i) {
    if (devices_[i]->Gone()) continue;
    const auto& components = devices_[i]->Spec().bda.components;
    for (size_t c = 0; c < components.size(); ++c)
      list.push_back(com::TDeviceInfo::Make(components[c].name, ComponentPath(i, c), CLSID_Proxy,
                                            Binder<TSimComponentFilter>(devices_[i], c)));
  }
  return list;
}

std::unique_ptr<TSimInstallation> InstallWorldFromEnvironment(std::string* error) {
  const char* named = std::getenv(kWorldFileVariable);
  // A variable that is set but empty counts as unset and leads to the demo world.
  const std::string file = named && *named ? std::string(named) : DemoWorldFile();
  if (file.empty()) {
    if (error) *error = std::string(kWorldFileVariable) + " is not set and the demo world is missing";
    return nullptr;
  }
  auto world = std::make_shared<World>();
  // A value that does not read is named with its file, section and key.
  if (!ReadWorldFile(file, *world, error) || !CheckWorldFiles(file, error)) {
    // rfind from position 0 tests the start of the text only: a message beginning with "cannot
    // read" stays as it is, others get the file name in front.
    if (error && error->rfind("cannot read", 0) != 0) *error = file + ": " + *error;
    return nullptr;
  }
  return std::make_unique<TSimInstallation>(std::move(world));
}

// The devices (declared after the CAMs) go before the CAMs their personalities reach.
TSimInstallation::~TSimInstallation() = default;

}  // namespace sim
