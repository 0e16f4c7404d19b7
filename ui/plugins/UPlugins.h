#pragma once
// The two hosts of the libraries in the Plugins folder: TNotifier for the
// "Plugin" kind (events, menus, commands) and TRemoteNotifier for the "Input"
// kind (key sources). Each scans the folder on its own. User-interface thread
// only, except InputKeyCallback.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/UTuner.h"
#include "core/ULog.h"
#include "platform/win/Library.h"
#include "platform/win/Messages.h"
#include "ui/plugins/OrvantaPlugin.h"

namespace win {
class TPostedWork;
}

namespace ui::plugins {

// The plugin record of a tuning record (the 52 bytes of channels.dat).
OrvantaTuningRec ToPluginTuningRec(const core::TTuningRec& t);

// The files of a plugin folder ("*.so"), in search order.
std::vector<std::string> PluginFiles(const std::string& folder);

// The common check of a loaded library: empty when it may be used (kind
// then holds its LibTyp), else why not.
std::string CheckPluginLibrary(win::HMODULE module, std::string& kind);

struct TPluginModule {
  win::HMODULE Handle;
  std::string FileName;
  int32_t Priority = 0;
  void* Execute = nullptr;
  OrvantaPluginNameProc PluginName = nullptr;
  OrvantaSetMenuHandleProc SetMenuHandle = nullptr;
  OrvantaMenuItemClickProc MenuItemClick = nullptr;
  void* GetGraph = nullptr;
  void* StopGraph = nullptr;
  OrvantaSetAppHandleProc SetAppHandle = nullptr;
  void* PidCallback = nullptr;
  OrvantaEventMsgProc EventMsg = nullptr;
};
using TPluginArray = std::vector<TPluginModule>;

// Orders by priority, highest first: for every i, for every j, the modules
// at i and j change places when Priority(i) > Priority(j).
void SortByPriority(TPluginArray& modules);

class TNotifier {
public:
  // Libraries refused for a fault get one log line each (file and reason);
  // log null: the program's log.
  explicit TNotifier(const std::string& folder, core::TBaseLogger* log = nullptr);
  ~TNotifier();
  TNotifier(const TNotifier&) = delete;
  TNotifier& operator=(const TNotifier&) = delete;

  // Every module gets (window, value); an exception inside one is swallowed.
  void SetAppHandle(win::HWND window, int32_t value);
  void MenuItemClick(int32_t id);
  // True when a module handled it (the first non-zero answer ends the dispatch).
  bool EventMsg(int32_t event, void* parameter);

  const TPluginArray& Modules() const { return modules_; }

private:
  core::TBaseLogger* log_;
  TPluginArray modules_;
};

struct TRemotePluginModule {
  win::HMODULE Handle;
  std::string Name;
  bool Enabled = false;
  OrvantaSetCallbackProc SetCallback = nullptr;
  OrvantaShowSettingsProc ShowSettings = nullptr;
};
using TRemotePluginArray = std::vector<TRemotePluginModule>;

class TRemoteNotifier {
public:
  // Keys go to onKey on the user-interface thread (by default the input
  // manager's ExecuteKey).
  using TKeySink = std::function<void(const std::string& source, const std::string& key)>;
  explicit TRemoteNotifier(const std::string& folder, TKeySink onKey = {});
  ~TRemoteNotifier();
  TRemoteNotifier(const TRemoteNotifier&) = delete;
  TRemoteNotifier& operator=(const TRemoteNotifier&) = delete;

  // Every module gets the application window and the key callback when it
  // is enabled, else no callback.
  void SetCallbacks();
  TRemotePluginArray& Modules() { return modules_; }
  // The window handed to the libraries (the application's; a hidden one here).
  win::HWND Window() const { return window_; }

  // The callback given to enabled libraries; any thread.
  static void InputKeyCallback(const char* source, const char* key);

private:
  void Key(const std::string& source, const std::string& key);

  TRemotePluginArray modules_;
  TKeySink onKey_;
  win::HWND window_;
  std::unique_ptr<win::TPostedWork> work_;
};

// The program's hosts (null before the main window makes them and after they are freed).
extern TNotifier* PluginHost;
extern TRemoteNotifier* RemoteHost;

}  // namespace ui::plugins
