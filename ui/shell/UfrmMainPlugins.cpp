// The main window's side of the plugin hosts.
#include "core/UConfigDir.h"
#include "ui/input/UInputManager.h"
#include "ui/plugins/UPlugins.h"
#include "ui/shell/UfrmMain.h"

namespace ui {

void TfrmMain::LoadPlugins() {
  const std::string folder = core::GetProgramFolder() + "Plugins";
  if (!plugins::RemoteHost) plugins::RemoteHost = new plugins::TRemoteNotifier(folder);
  // The key map runs this window's actions; a keyboard binding outranks a built-in shortcut.
  GetInputManager().SetActions([this] { return alActions; });
  GetInputManager().RemoveConflictingShortcuts();
  delete plugins::PluginHost;
  plugins::PluginHost = new plugins::TNotifier(folder);
  plugins::PluginHost->SetAppHandle(Handle(), 0);
  pluginMenus_ = std::make_unique<plugins::TPluginMenus>(this, pmMain->Items(), [] { return plugins::PluginHost; });
  pluginMenus_->Load(*plugins::PluginHost);
}

bool TfrmMain::SendPluginEvent(int32_t event, const core::TTuningRec* tuning) {
  if (!plugins::PluginHost) return false;
  if (!tuning) return plugins::PluginHost->EventMsg(event, nullptr);
  OrvantaTuningRec record = plugins::ToPluginTuningRec(*tuning);
  return plugins::PluginHost->EventMsg(event, &record);
}

void TfrmMain::FreePlugins() {
  if (plugins::PluginHost) {
    plugins::PluginHost->EventMsg(PE_SHUTDOWN, nullptr);
    delete plugins::PluginHost;
    plugins::PluginHost = nullptr;
  }
  // The entries stay in the menu; they only lose their native menus.
  pluginMenus_.reset();
}

}  // namespace ui
