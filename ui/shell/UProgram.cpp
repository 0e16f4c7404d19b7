#include "ui/input/UInputManager.h"
#include "ui/shell/UProgram.h"

#include <memory>

#include "core/UErrorHandler.h"
#include "core/UInstanceTable.h"
#include "platform/vcl/forms/Forms.h"
#include "ui/dialogs/UChannelInfo.h"
#include "ui/plugins/UInputPluginHost.h"
#include "ui/shell/ULaterForms.h"
#include "ui/shell/UfrmMain.h"

namespace ui {

TfrmMain* frmMain = nullptr;
TfrmFavourites* frmFavourites = nullptr;
TfrmAbout* frmAbout = nullptr;
TfrmEPG* frmEPG = nullptr;
TfrmRecorder* frmRecorder = nullptr;
TfrmControl* frmControl = nullptr;
TfrmCIMenu* frmCIMenu = nullptr;
TfrmEqualizer* frmEqualizer = nullptr;
TfrmOptions* frmOptions = nullptr;

namespace {

void ClearFormGlobals() {
  frmMain = nullptr;
  frmFavourites = nullptr;
  frmAbout = nullptr;
  frmEPG = nullptr;
  frmRecorder = nullptr;
  frmControl = nullptr;
  frmCIMenu = nullptr;
  frmEqualizer = nullptr;
  frmOptions = nullptr;
}

}  // namespace

int RunProgramMain() {
  // A refused start ends silently: no handler, no form, no window.
  if (!core::RegisterInstance()) return 0;
  auto errorHandler = std::make_unique<core::TErrorHandler>();
  CreateProgramForms();
  // Runs the loop until the main window closed, then frees the forms last
  // made first, so the main window's destroy handler runs last and the
  // files it saves are written while this copy still holds its entry.
  vcl::Application().Run();
  ClearFormGlobals();
  core::UnregisterInstance();
  return 0;
}

void CreateProgramForms() {
  vcl::TApplication& app = vcl::Application();
  app.Title = kApplicationTitle;
  frmMain = app.CreateForm<TfrmMain>();
  frmFavourites = app.CreateForm<TfrmFavourites>();
  frmAbout = app.CreateForm<TfrmAbout>();
  frmEPG = app.CreateForm<TfrmEPG>();
  frmRecorder = app.CreateForm<TfrmRecorder>();
  frmControl = app.CreateForm<TfrmControl>();
  frmCIMenu = app.CreateForm<TfrmCIMenu>();
  frmEqualizer = app.CreateForm<TfrmEqualizer>();
  // The equalizer talks to the audio filter of whatever the main window plays.
  frmEqualizer->CurrentGraph = [] {
    return frmMain && frmMain->Player ? frmMain->Player->Graph : com::ComPtr<dshow::IGraphBuilder>();
  };
  // The guide window opens on the channel the main window shows.
  frmEPG->CurrentChannel = []() -> const core::TBaseChannel* { return frmMain ? frmMain->Channel() : nullptr; };
  // The main window made the remote host: the Remote page lists its plugins.
  frmOptions = app.Create<TfrmOptions>(plugins::RemoteInputPlugins());
}

void DestroyProgramForms() {
  FreeInfoDialog();
  // Database.remote is written once, at the end.
  FreeInputManager();
  vcl::Application().DestroyForms();
  ClearFormGlobals();
}

int OrvantaMain(const std::string& programFolder, TMachineInstaller machine, TUnitTrace trace) {
  TProgramUnits units(programFolder, std::move(machine), std::move(trace));
  return RunProgramMain();
}

}  // namespace ui
