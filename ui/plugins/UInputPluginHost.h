#pragma once
// The input plugins of the program's remote host as the options dialog sees
// them. Every call goes through the host of the moment, so a dialog that
// outlives the host finds no plugins instead of a freed one.
#include "ui/dialogs/UOptions.h"

namespace ui::plugins {

class TRemotePluginHost : public IInputPluginHost {
public:
  std::vector<std::string> PluginNames() const override;
  bool PluginEnabled(const std::string& name) const override;
  void SetPluginEnabled(const std::string& name, bool enabled) override;
  void SetCallbacks() override;
  std::function<void(win::HWND owner)> PluginSettings(const std::string& name) const override;
};

// The program's adapter; null while the main window has made no remote host.
IInputPluginHost* RemoteInputPlugins();

}  // namespace ui::plugins
