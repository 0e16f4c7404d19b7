// Test plugins built against the plugin header: each variant reports what it
// is given to the test program's recorder (TestPluginRecord, exported by it).
#include <stdexcept>
#include <string>

#include "ui/plugins/OrvantaPlugin.h"

#define PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))

// Weak: a test program that records nothing need not define it.
extern "C" __attribute__((weak)) void TestPluginRecord(const char* plugin, const char* what);

namespace {

#if defined(TEST_PLUGIN_PrioLow)
constexpr char kName[] = "SLow";
constexpr int32_t kPriority = 5;
#elif defined(TEST_PLUGIN_PrioHigh)
constexpr char kName[] = "SHigh";
constexpr int32_t kPriority = 10;
#elif defined(TEST_PLUGIN_Sample)
constexpr char kName[] = "sample";
constexpr int32_t kPriority = 20;
#elif defined(TEST_PLUGIN_Menu)
constexpr char kName[] = "SMenu";
constexpr int32_t kPriority = 1;
#elif defined(TEST_PLUGIN_Input)
constexpr char kName[] = "TestRemote";
constexpr int32_t kPriority = 0;
#else
constexpr char kName[] = "SOther";
constexpr int32_t kPriority = 0;
#endif

#if defined(TEST_PLUGIN_Menu)
HMENU menu = nullptr;
#endif
#if defined(TEST_PLUGIN_Input)
OrvantaInputKeyCallback keyCallback = nullptr;
#endif

void Record(const std::string& what) {
  if (TestPluginRecord) TestPluginRecord(kName, what.c_str());
}

}  // namespace

#if !defined(TEST_PLUGIN_NoVersion)
PLUGIN_EXPORT uint32_t OrvantaPluginInterfaceVersion(void) {
#if defined(TEST_PLUGIN_OldVersion)
  return 1;
#else
  return ORVANTA_PLUGIN_INTERFACE_VERSION;
#endif
}
#endif

#if !defined(TEST_PLUGIN_NoLibTyp)
PLUGIN_EXPORT const char* LibTyp(void) {
#if defined(TEST_PLUGIN_Input)
  return "Input";
#else
  return "Plugin";
#endif
}
#endif

PLUGIN_EXPORT const char* PluginName(void) { return kName; }

#if !defined(TEST_PLUGIN_Input)
PLUGIN_EXPORT int32_t PluginPriority(void) { return kPriority; }

PLUGIN_EXPORT void SetAppHandle(OrvantaWindow window, int32_t value) {
#if defined(TEST_PLUGIN_Throws)
  throw std::runtime_error("no start");
#endif
  Record("SetAppHandle " + std::string(window ? "window" : "none") + " " + std::to_string(value));
}

PLUGIN_EXPORT int32_t EventMsg(int32_t event, void* parameter) {
  std::string what = "event " + std::to_string(event);
  if (event == PE_CHANNEL_STARTED && parameter)
    what += " sid " + std::to_string(static_cast<const OrvantaTuningRec*>(parameter)->SID);
  Record(what);
#if defined(TEST_PLUGIN_PrioHigh)
  return event == PE_CHANNEL_STARTED ? 1 : 0;
#else
  return 0;
#endif
}

PLUGIN_EXPORT void MenuItemClick(int32_t id) { Record("click " + std::to_string(id)); }
#endif

#if defined(TEST_PLUGIN_Menu)
// One pop-up with three commands, and a plain command that is not shown.
PLUGIN_EXPORT void SetMenuHandle(HMENU m) {
  menu = m;
  HMENU tools = CreatePopupMenu();
  AppendMenuA(tools, MF_STRING, 501, "Start");
  AppendMenuA(tools, MF_STRING, 502, "Stop");
  AppendMenuA(tools, MF_STRING, 503, "Options");
  AppendMenuA(m, MF_POPUP, reinterpret_cast<uintptr_t>(tools), "Tools");
  AppendMenuA(m, MF_STRING, 600, "Hidden");
}

// The test's way to change the plugin's menu after it was mirrored.
PLUGIN_EXPORT void TestPluginMarkMenu(void) {
  CheckMenuItem(menu, 501, MF_BYCOMMAND | MF_CHECKED);
  EnableMenuItem(menu, 502, MF_BYCOMMAND | MF_GRAYED);
}
#endif

#if defined(TEST_PLUGIN_Input)
PLUGIN_EXPORT void SetCallback(OrvantaWindow window, OrvantaInputKeyCallback callback) {
  keyCallback = callback;
  Record(std::string("SetCallback ") + (window ? "window " : "none ") + (callback ? "callback" : "none"));
}

PLUGIN_EXPORT void ShowSettings(OrvantaWindow) { Record("ShowSettings"); }

// The test's remote: a key pressed goes to the callback the plugin holds.
PLUGIN_EXPORT void TestPluginPressKey(const char* key) {
  if (keyCallback) keyCallback(kName, key);
}
#endif
