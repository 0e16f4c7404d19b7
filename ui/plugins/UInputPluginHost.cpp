// The remote host's input plugins behind the options dialog's interface.
#include "ui/plugins/UInputPluginHost.h"

#include "ui/plugins/UPlugins.h"

namespace ui::plugins {

namespace {

// The search runs anew on every call and the first module of a given name wins. The pointer refers
// into the host's own list, so it is for use at once and not for keeping.
TRemotePluginModule* FindRemoteModule(const std::string& name) {
  if (!RemoteHost) return nullptr;
  for (TRemotePluginModule& m : RemoteHost->Modules())
    if (m.Name == name) return &m;
  return nullptr;
}

}  // namespace

std::vector<std::string> TRemotePluginHost::PluginNames() const {
  std::vector<std::string> names;
  if (RemoteHost)
    for (const TRemotePluginModule& m : RemoteHost->Modules()) names.push_back(m.Name);
  return names;
}

bool TRemotePluginHost::PluginEnabled(const std::string& name) const {
  const TRemotePluginModule* m = FindRemoteModule(name);
  return m && m->Enabled;
}

// This changes only the flag, and an unknown name is ignored. The library learns of the change at
// the next SetCallbacks.
void TRemotePluginHost::SetPluginEnabled(const std::string& name, bool enabled) {
  if (TRemotePluginModule* m = FindRemoteModule(name)) m->Enabled = enabled;
}

void TRemotePluginHost::SetCallbacks() {
  if (RemoteHost) RemoteHost->SetCallbacks();
}

std::function<void(win::HWND owner)> TRemotePluginHost::PluginSettings(const std::string& name) const {
  const TRemotePluginModule* m = FindRemoteModule(name);
  if (!m || !m->ShowSettings) return {};
  // The returned function holds the library's procedure and no longer goes through the host, so it
  // may be called only while the library stays loaded.
  const OrvantaShowSettingsProc show = m->ShowSettings;
  return [show](win::HWND owner) { show(OrvantaWindow(owner.value)); };
}

// The adapter has no state of its own and is never destroyed before program exit, so a pointer
// obtained earlier can still be called after RemoteHost has become null.
IInputPluginHost* RemoteInputPlugins() {
  static TRemotePluginHost host;
  return RemoteHost ? &host : nullptr;
}

}  // namespace ui::plugins
