/*
 * Brings the process-wide stores, class registrations and device back-ends up in one fixed
 * sequence and takes them down when the object ends. The constructor and the destructor both pass
 * their work through Step, which names it to the optional trace and then runs it. Registrations
 * and the machine are held in members, so the destructor can drop each at its own place in the
 * order. OrvantaMain keeps the object alive around RunProgramMain, so the forms come and go while
 * these units exist.
 */
#include "ui/shell/UStartup.h"

#include <cstdio>
#include <filesystem>

#include "core/UConfigDir.h"
#include "core/UInstanceTable.h"
#include "core/ULog.h"
#include "core/USettings.h"
#include "core/uChannelDef.h"
#include "dvbdata/epg/UEPGBuffer.h"
#include "dvbdata/teletext/UTeleParser.h"
#include "hardware/bda/UBDADevice.h"
#include "hardware/cam/UQexCam.h"
#include "hardware/diseqc/UDiSEqC.h"
#include "hardware/skystar/USkyStar2.h"
#include "hardware/tuner/UDVBDevice.h"
#include "platform/dshow/Classes.h"
#include "platform/media/MediaFilters.h"
#include "playback/graph/UVxGBTypes.h"
#include "playback/net/VodFilter.h"
#include "playback/presenters/UEVRAllocator.h"
#include "playback/presenters/UVMRAllocator.h"
#include "playback/scene/USceneRender.h"
#include "streamengine/recording/UVCR.h"
#include "streamengine/source/PushSource.h"

namespace ui {

std::string ExecutableFolder() {
  std::filesystem::path exe = core::ProgramPath();
  std::string folder = exe.parent_path().string();
  // A parent of "/usr/bin" gets its slash added; a program in the root has the parent "/", which
  // already ends in one and is not doubled.
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

void TProgramUnits::Step(std::string_view name, const std::function<void()>& fn) {
  // Traced before it runs, so a step that throws has already been named.
  if (trace_) trace_(name);
  fn();
}

TProgramUnits::TProgramUnits(const std::string& programFolder, TMachineInstaller machine, TUnitTrace trace)
    : trace_(std::move(trace)) {
  const std::string folder = programFolder.empty() ? ExecutableFolder() : programFolder;
  Step("SetDllSearchPath", [] { core::SetDllSearchPath(""); });
  Step("InitConfigDir", [&] { core::InitConfigDir(folder); });
  Step("RemoveStaleConfigFiles", [] { core::RemoveStaleConfigFiles(); });
  Step("LoadDiSEqCIni", [] { hardware::LoadDiSEqCIni(); });
  Step("GlobalChannelList", [] { core::GlobalChannelList(); });
  Step("EPGBuffer", [] { dvb::EPGBuffer(); });
  // Only takes an address, so nothing is set up here; the step still appears in the trace.
  Step("TeleParser", [] { (void)&::TeleParser; });
  Step("RegisterClasses", [] { dshow::RegisterClasses(); });
  Step("RegisterMediaFilters", [] { media::RegisterMediaFilters(); });
  Step("RegisterDVBSource", [] { streamengine::RegisterDVBSource(); });
  // The presenters the graph builder makes on the process-wide scene.
  Step("RegisterNetworkSource", [this] {
    networkSource_ = std::make_unique<playback::TNetworkSourceRegistration>(playback::RegisterNetworkSource());
  });
  Step("RegisterVideoRenderers", [this] {
    renderers_.push_back(playback::RegisterVMR9Renderer());
    renderers_.push_back(playback::RegisterEVRRenderer());
  });
  Step("InstallMachine", [&] {
    // Without an installer the error text stays empty too, so HasMachine() is false while
    // MachineError() gives no reason.
    if (!machine) return;
    machine_ = machine(machineError_);
    if (!machine_) {
      std::fprintf(stderr, "orvanta: %s\n", machineError_.c_str());
      core::GetLog().LogText(-1, "Startup", "no tuners: " + machineError_);
    } else {
      // Drops any text an installer left although it succeeded, so a non-empty error always means
      // a failed installation.
      machineError_.clear();
    }
  });
  Step("RegisterBDADevice", [] { hardware::RegisterBDADevice(hardware::DVBDevices()); });
  Step("RegisterSkyStar2", [] { hardware::RegisterSkyStar2(hardware::DVBDevices()); });
  Step("LoadDefaultMediaTypeGroups", [] { playback::graph::LoadDefaultMediaTypeGroups(); });
}

TProgramUnits::~TProgramUnits() {
  // Running recordings give their tuners back before the devices close.
  Step("FreeVCR", [] { streamengine::FreeVCR(); });
  Step("CloseDevices", [] { hardware::DVBDevices().CloseAll(); });
  // Every CAM module is gone with its device: the library may go.
  Step("FreeQexCam", [] { hardware::FreeQexCam(); });
  // Before the scene is freed, because these renderers make presenters that work on it.
  Step("UnregisterVideoRenderers", [this] { renderers_.clear(); });
  Step("FreeD3DScene", [] { playback::FreeD3DScene(); });
  Step("FreeDVBDevices", [] { hardware::FreeDVBDevices(); });
  Step("UninstallMachine", [this] { machine_.reset(); });
  Step("UnregisterNetworkSource", [this] { networkSource_.reset(); });
  Step("FreeEPGBuffer", [] { dvb::FreeEPGBuffer(); });
  Step("FreeGlobalChannelList", [] { core::FreeGlobalChannelList(); });
  Step("CloseInstanceTable", [] { core::CloseInstanceTable(); });
  Step("FreeSettings", [] { core::FreeSettings(); });
}

}  // namespace ui
