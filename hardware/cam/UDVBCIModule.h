#pragma once
// The base of every CAM module: the object through which one open tuner talks
// to the CAM in its common-interface slot. It tracks whether a CAM is there
// and its name, keeps the CAM's last menu object for the CAM menu dialog and
// raises OnMMI when one is ready; vendor modules override the operations.
//
// Threads: the user-interface thread creates, calls and frees a module. Vendor
// libraries may deliver menu objects and presence on threads of their own, so
// the menu object, the name and the presence flag are handed over under a lock
// (or atomically); OnMMI itself is raised on the user-interface thread only.
//
// Shutdown: a C++ base destructor cannot reach the overrides, so modules are
// made by MakeCIModule, whose most-derived destructor runs one sequence while
// every override is alive: timers off, the CAM's menu closed, channels freed,
// the vendor library closed, the window released.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "core/ULog.h"
#include "core/UTuner.h"
#include "hardware/cam/ICIModule.h"
#include "hardware/cam/UMMIObject.h"
#include "platform/com/Unknown.h"

namespace hardware {

class TDVBHardware;

// ca_pmt_list_management for entry `index` of `count` sent in one pass:
// 3 only, 1 first, 0 more, 2 last.
uint8_t CaPmtListManagement(size_t index, size_t count);

class TDVBCIModule : public ICIModule {
public:
  using TMMIEvent = std::function<void(TDVBCIModule&)>;

  ~TDVBCIModule() override;
  TDVBCIModule(const TDVBCIModule&) = delete;
  TDVBCIModule& operator=(const TDVBCIModule&) = delete;

  // ---- Operations vendors override
  virtual bool CAMPresent() { return presentFlag_.load(); }
  virtual void GetCAMName(std::string& name);
  virtual bool SetChannel(const core::TTuningRec& tuning) { return true; }
  bool RemoveChannel(const core::TTuningRec& tuning) override { return true; }
  void ClearChannels() override {}
  virtual void EnterMenu() {}
  virtual void CloseMMI() {}
  virtual com::HRESULT SendMMIAnswer(const TMMIObject& answer, int32_t kind, bool cancel) { return com::E_NOTIMPL; }
  void DeviceClosing() override {}
  // E_FAIL (dst untouched) without an object; else a whole copy and its kind.
  virtual com::HRESULT GetMMIObject(TMMIObject& dst, int32_t& kind);

  // ---- Fixed operations
  void SetCAMPresent(bool present) { presentFlag_.store(present); }
  // Raises OnMMI with this module when it is assigned; user-interface thread.
  void DoMMIEvent();
  void ClearMMI();
  bool UpdateChannel(const core::TTuningRec& tuning) final { return SetChannel(tuning); }
  // The name vendors report, e.g. "TBDACIHandleModule"; the source of log lines.
  virtual std::string_view ClassName() const { return "TDVBCIModule"; }

  core::TBaseLogger* Log = nullptr;
  TMMIEvent OnMMI;
  TDVBHardware& Device;
  // An MMI dialog of the CAM is open; user-interface thread.
  bool MMIActive = false;
  const bool SendEncryptedOnly;

protected:
  explicit TDVBCIModule(TDVBHardware& device);

  // Any thread: a new object from the CAM replaces the kept one whole.
  void SetMMIObject(const TMMIObject& object);
  void SetCAMName(std::string name);
  void LogText(std::string_view source, std::string_view text) const;

  // The shutdown steps, each a no-op here; run in this order by Shutdown.
  virtual void StopTimers() {}
  virtual void FreeChannelList() {}
  virtual void CloseVendor() {}
  virtual void ReleaseWindow() {}

private:
  template <class T>
  friend class TCIModuleInstance;
  // Runs once, from the most-derived destructor.
  void Shutdown();

  std::atomic<bool> presentFlag_{false};
  mutable std::mutex stateLock_;  // guards mmi_ and camName_
  TMMIObject mmi_{};
  std::string camName_;
  bool shutDown_ = false;
};

// The most-derived class of every module: its destructor runs the shutdown
// sequence before any part of the module is gone.
template <class T>
class TCIModuleInstance final : public T {
public:
  template <class... Args>
  explicit TCIModuleInstance(Args&&... args) : T(std::forward<Args>(args)...) {}
  ~TCIModuleInstance() override { this->Shutdown(); }
};

template <class T, class... Args>
std::unique_ptr<T> MakeCIModule(Args&&... args) {
  return std::make_unique<TCIModuleInstance<T>>(std::forward<Args>(args)...);
}

}  // namespace hardware
