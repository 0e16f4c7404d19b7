/*
 * Loads the libraries of a plugin folder and carries calls and keys between them and the program.
 * Both hosts put each file through CheckPluginLibrary, keep the kind they serve and unload the
 * rest. TNotifier then sorts its modules once, and that order decides who sees an event first. In
 * TRemoteNotifier a key enters through the static InputKeyCallback, finds the host through
 * keyTarget, and reaches Key as work posted to the host's hidden window.
 */
#include "ui/plugins/UPlugins.h"

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/rtl/Files.h"
#include "platform/rtl/Strings.h"
#include "platform/win/HiddenWindow.h"
#include "platform/win/PostedWork.h"
#include "ui/input/UInputManager.h"
#include "ui/shell/UPluginRecords.h"

namespace ui::plugins {

// The header is the contract with libraries built elsewhere.
static_assert(ORVANTA_PLUGIN_INTERFACE_VERSION == kPluginInterfaceVersion);
// The offsets pin the padding as well as the size: a field that moves stops the build instead of
// shifting what a plugin reads.
static_assert(sizeof(OrvantaTuningRec) == core::TuningRecSize);
static_assert(offsetof(OrvantaTuningRec, Frequency) == 4);
static_assert(offsetof(OrvantaTuningRec, Volume) == 16);
static_assert(offsetof(OrvantaTuningRec, Polarity) == 24);
static_assert(offsetof(OrvantaTuningRec, OrbitalPos) == 26);
static_assert(offsetof(OrvantaTuningRec, DiseqC) == 32);
static_assert(offsetof(OrvantaTuningRec, APID) == 36);
static_assert(offsetof(OrvantaTuningRec, VPID) == 40);
static_assert(offsetof(OrvantaTuningRec, PCRPID) == 50);
// The program's own request and channel records must agree with the plugin header's in size and at
// these offsets.
static_assert(sizeof(OrvantaPidRequest) == sizeof(TPluginPidRequest));
static_assert(offsetof(OrvantaPidRequest, Pid) == offsetof(TPluginPidRequest, Pid));
static_assert(offsetof(OrvantaPidRequest, Callback) == offsetof(TPluginPidRequest, Callback));
static_assert(offsetof(OrvantaPidRequest, Priority) == offsetof(TPluginPidRequest, Priority));
static_assert(sizeof(OrvantaChannelInfo) == sizeof(TPluginChannelInfo));
static_assert(offsetof(OrvantaChannelInfo, ChannelNumber) == offsetof(TPluginChannelInfo, ChannelNumber));
static_assert(offsetof(OrvantaChannelInfo, Name) == offsetof(TPluginChannelInfo, Name));

TNotifier* PluginHost = nullptr;
TRemoteNotifier* RemoteHost = nullptr;

namespace {

std::mutex remoteHostLock;
// The library's callback carries no object argument, so the static function finds its host here.
// It is kept apart from RemoteHost because other threads read it under the lock.
TRemoteNotifier* keyTarget = nullptr;  // guarded by remoteHostLock

// A library may answer with null, from which a std::string must not be built; it counts as empty
// text.
std::string PluginText(const char* text) { return text ? std::string(text) : std::string(); }

}  // namespace

// The record starts out zeroed, and the fields are then copied by name, so the two structs need
// not declare them in the same order.
OrvantaTuningRec ToPluginTuningRec(const core::TTuningRec& t) {
  OrvantaTuningRec r{};
  r.TunerType = uint8_t(t.TunerType);
  r.Group = t.Group;
  r.Encrypted = t.Encrypted;
  r.Frequency = t.Frequency;
  r.Symbolrate = t.Symbolrate;
  r.LNB = t.LNB;
  r.PMTPID = t.PMTPID;
  r.Volume = t.Volume;
  r.SatModulation = t.SatModulation;
  r.AC3 = t.AC3;
  r.FEC = t.FEC;
  r.Audiochannel = t.Audiochannel;
  r.Polarity = t.Polarity;
  r.OrbitalPos = t.OrbitalPos;
  r.LNBSelection = t.LNBSelection;
  r.EPGFlag = t.EPGFlag;
  r.DiSEqCValue = t.DiSEqCValue;
  r.DiseqC = t.DiseqC;
  for (size_t i = 0; i < 3; ++i) r.Language[i] = t.Language[i];
  r.APID = t.APID;
  r.VPID = t.VPID;
  r.StreamID = t.StreamID;
  r.TelePID = t.TelePID;
  r.NetworkID = t.NetworkID;
  r.SID = t.SID;
  r.PCRPID = t.PCRPID;
  return r;
}

std::vector<std::string> PluginFiles(const std::string& folder) {
  return rtl::FindFiles(folder, "*.so");
}

// The version is checked before LibTyp is called, because the header describes the other functions
// only for its own version. A refusal leaves kind empty. A LibTyp that answers null passes the
// check with an empty kind, which neither host accepts.
std::string CheckPluginLibrary(win::HMODULE module, std::string& kind) {
  kind.clear();
  auto version = win::GetProcAddressAs<OrvantaPluginInterfaceVersionProc>(module, "OrvantaPluginInterfaceVersion");
  if (!version) return "no interface version (OrvantaPluginInterfaceVersion)";
  const uint32_t v = version();
  if (v != ORVANTA_PLUGIN_INTERFACE_VERSION)
    return "interface version " + std::to_string(v) + ", not " + std::to_string(ORVANTA_PLUGIN_INTERFACE_VERSION);
  auto libTyp = win::GetProcAddressAs<OrvantaLibTypProc>(module, "LibTyp");
  if (!libTyp) return "no LibTyp";
  kind = PluginText(libTyp());
  return {};
}

// After pass i the first i + 1 modules are in descending order: {1, 3, 2} stays as it is in pass
// 0, becomes {3, 1, 2} in pass 1 and {3, 2, 1} in pass 2. Equal priorities need not keep their
// order: with a and b both at 2, {a, b, 1} ends as {b, a, 1}.
void SortByPriority(TPluginArray& modules) {
  const size_t n = modules.size();
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j)
      if (modules[i].Priority > modules[j].Priority) std::swap(modules[i], modules[j]);
}

// ---- TNotifier

TNotifier::TNotifier(const std::string& folder, core::TBaseLogger* log) : log_(log ? log : &core::GetLog()) {
  const std::string dir = rtl::IncludeTrailingPathDelimiter(folder);
  auto refuse = [this](const std::string& file, const std::string& why) {
    log_->LogText(-1, "TNotifier", "plugin " + file + " not used: " + why);
  };
  for (const std::string& file : PluginFiles(dir)) {
    const win::HMODULE module = win::LoadLibrary(dir + file);
    if (!module) {
      refuse(file, "not a loadable library (" + win::LibraryError() + ")");
      continue;
    }
    std::string kind;
    if (std::string why = CheckPluginLibrary(module, kind); !why.empty()) {
      refuse(file, why);
      win::FreeLibrary(module);
      continue;
    }
    auto name = win::GetProcAddressAs<OrvantaPluginNameProc>(module, "PluginName");
    // The name is asked only of the "Plugin" kind. An empty text stands both for a missing
    // function and for an empty or null answer.
    const std::string text = kind == "Plugin" && name ? PluginText(name()) : std::string();
    if (kind != "Plugin" || text.empty() || text[0] != 'S') {
      // Another kind belongs to the input host; a "Plugin" must be named S...
      if (kind == "Plugin") refuse(file, name ? "its name \"" + text + "\" does not start with S" : "no PluginName");
      win::FreeLibrary(module);
      continue;
    }
    // Functions that the library does not export stay null, so every optional one must be tested
    // before a call. PluginName is the exception: a module without it has been refused above.
    TPluginModule m;
    m.Handle = module;
    m.FileName = file;
    m.Execute = win::GetProcAddress(module, "Execute");
    m.PluginName = name;
    m.SetMenuHandle = win::GetProcAddressAs<OrvantaSetMenuHandleProc>(module, "SetMenuHandle");
    m.MenuItemClick = win::GetProcAddressAs<OrvantaMenuItemClickProc>(module, "MenuItemClick");
    m.GetGraph = win::GetProcAddress(module, "GetGraph");
    m.StopGraph = win::GetProcAddress(module, "StopGraph");
    m.SetAppHandle = win::GetProcAddressAs<OrvantaSetAppHandleProc>(module, "SetAppHandle");
    m.PidCallback = win::GetProcAddress(module, "PidCallback");
    m.EventMsg = win::GetProcAddressAs<OrvantaEventMsgProc>(module, "EventMsg");
    // Without this function the module keeps priority 0, which ranks it above negative ones.
    if (auto priority = win::GetProcAddressAs<OrvantaPluginPriorityProc>(module, "PluginPriority"))
      m.Priority = priority();
    modules_.push_back(std::move(m));
  }
  SortByPriority(modules_);
}

TNotifier::~TNotifier() {
  for (TPluginModule& m : modules_) {
    // The handle is saved first because the reset clears it. The record gives up its pointers into
    // the library before the library goes.
    const win::HMODULE module = m.Handle;
    m = TPluginModule();
    win::FreeLibrary(module);
  }
  modules_.clear();
}

void TNotifier::SetAppHandle(win::HWND window, int32_t value) {
  // The index moves on only when a module is kept. If B of {A, B, C} fails at index 1, erasing it
  // brings C to index 1, and the next round calls C.
  for (size_t i = 0; i < modules_.size();) {
    TPluginModule& m = modules_[i];
    if (!m.SetAppHandle) {
      ++i;
      continue;
    }
    // The failure is only noted in the handler. The exception object is destroyed on leaving it,
    // and the code for that may lie in the library, so unloading has to wait until afterwards.
    bool failed = false;
    try {
      m.SetAppHandle(OrvantaWindow(window.value), value);
    } catch (...) {
      failed = true;
    }
    if (!failed) {
      ++i;
      continue;
    }
    // A library that failed its start is in an unknown state: it gets no more calls.
    log_->LogText(-1, "TNotifier", "plugin " + m.FileName + " not used: SetAppHandle raised an exception");
    // The erase ends the life of this record and leaves m referring to another one, so the handle
    // is copied out before it.
    const win::HMODULE module = m.Handle;
    modules_.erase(modules_.begin() + std::ptrdiff_t(i));
    win::FreeLibrary(module);
  }
}

// A command id is not tied to a module: each plugin with this function gets every click and has to
// pass over ids that are not its own.
void TNotifier::MenuItemClick(int32_t id) {
  for (const TPluginModule& m : modules_)
    if (m.MenuItemClick) m.MenuItemClick(id);
}

bool TNotifier::EventMsg(int32_t event, void* parameter) {
  for (const TPluginModule& m : modules_)
    if (m.EventMsg && m.EventMsg(event, parameter) != 0) return true;
  return false;
}

// ---- TRemoteNotifier

TRemoteNotifier::TRemoteNotifier(const std::string& folder, TKeySink onKey) : onKey_(std::move(onKey)) {
  if (!onKey_)
    onKey_ = [](const std::string& source, const std::string& key) { GetInputManager().ExecuteKey(source, key); };
  // The posted work needs the window, so the window comes first and its handler has to cope with
  // messages that arrive while work_ is still null. Messages that work_ does not take get the
  // default treatment.
  window_ = win::AllocateHWnd([this](win::TMessage& msg) {
    if (!work_ || !work_->Dispatch(msg)) msg.Result = win::DefWindowProc(window_, msg.Msg, msg.WParam, msg.LParam);
  });
  work_ = std::make_unique<win::TPostedWork>(window_);
  const std::string dir = rtl::IncludeTrailingPathDelimiter(folder);
  for (const std::string& file : PluginFiles(dir)) {
    const win::HMODULE module = win::LoadLibrary(dir + file);
    if (!module) continue;  // the plugin host logs the faults of the folder's files
    std::string kind;
    if (!CheckPluginLibrary(module, kind).empty() || kind != "Input") {
      win::FreeLibrary(module);
      continue;
    }
    TRemotePluginModule m;
    m.Handle = module;
    auto name = win::GetProcAddressAs<OrvantaPluginNameProc>(module, "PluginName");
    // A library without PluginName goes by its file name. The options dialog finds modules by this
    // name.
    m.Name = name ? PluginText(name()) : file;
    m.SetCallback = win::GetProcAddressAs<OrvantaSetCallbackProc>(module, "SetCallback");
    m.ShowSettings = win::GetProcAddressAs<OrvantaShowSettingsProc>(module, "ShowSettings");
    modules_.push_back(std::move(m));
  }
  // The host becomes reachable for callbacks only now, when its window, its work queue and its
  // modules are complete. A host made later takes over as the target.
  std::lock_guard guard(remoteHostLock);
  keyTarget = this;
}

TRemoteNotifier::~TRemoteNotifier() {
  // The order matters: each library is told to drop the callback before it is unloaded, then late
  // callbacks are cut off through keyTarget, and only then are the queue and the window taken
  // down.
  for (TRemotePluginModule& m : modules_) {
    if (m.SetCallback) m.SetCallback(0, nullptr);
    win::FreeLibrary(m.Handle);
  }
  modules_.clear();
  {
    std::lock_guard guard(remoteHostLock);
    // If a newer host has taken over in the meantime, it stays the target.
    if (keyTarget == this) keyTarget = nullptr;
  }
  work_->Close();
  win::DeallocateHWnd(window_);
}

void TRemoteNotifier::SetCallbacks() {
  // Enabled is read only here, so a changed flag takes effect with the next call. A disabled
  // module still gets the window, but a null callback.
  for (const TRemotePluginModule& m : modules_)
    if (m.SetCallback) m.SetCallback(OrvantaWindow(window_.value), m.Enabled ? &InputKeyCallback : nullptr);
}

void TRemoteNotifier::InputKeyCallback(const char* source, const char* key) {
  // Libraries often call from a receiver thread of their own: the key is
  // carried to the user-interface thread, which owns the actions.
  std::string s = PluginText(source), k = PluginText(key);
  // The texts were copied above because the library's pointers need not outlive the call. The lock
  // is held until Post returns: the destructor must take it as well before it closes work_, so the
  // queue cannot go away in the middle of a post.
  std::lock_guard guard(remoteHostLock);
  if (!keyTarget) return;
  TRemoteNotifier* host = keyTarget;
  host->work_->Post([host, s = std::move(s), k = std::move(k)] { host->Key(s, k); });
}

void TRemoteNotifier::Key(const std::string& source, const std::string& key) {
  if (onKey_) onKey_(source, key);
}

}  // namespace ui::plugins
