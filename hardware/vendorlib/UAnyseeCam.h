#pragma once
// The Anysee CI library (ciApi.dll, or ciApiN.dll for device number N): the
// CAM of one Anysee tuner. The library reports CI states and MMI records as
// messages to a hidden window of this wrapper, so everything here runs on the
// user-interface thread. Without library or device the wrapper stays inert:
// no CAM, nothing sent, menu operations fail.
#include <cstdint>
#include <span>
#include <string>

#include "core/ULog.h"
#include "hardware/cam/UMMIObject.h"
#include "hardware/vendorlib/UVendorLibrary.h"
#include "platform/com/Unknown.h"
#include "platform/win/Messages.h"

namespace hardware {

// The library file for device number n: the program folder's copy when there
// is one; for n > 0 without a ciApiN.dll anywhere, the plain library instead.
std::string AnyseeLibraryFile(int32_t deviceNumber);

// The device number for deviceID in a filled device list of count entries:
// the only device's, else the first whose path up to its first "{" matches.
// -1 when none does.
int32_t AnyseeDeviceNumber(std::span<const uint8_t> list, int32_t count, const std::string& deviceID);

// An MMI record read into an object; menuRequested makes a plain list a menu.
TMMIObject ReadAnyseeMMIRecord(std::span<const uint8_t> record, bool menuRequested, std::string& camName);

class TAnyseeCam {
public:
  explicit TAnyseeCam(const std::string& deviceID, core::TBaseLogger* log = nullptr);
  ~TAnyseeCam();
  TAnyseeCam(const TAnyseeCam&) = delete;
  TAnyseeCam& operator=(const TAnyseeCam&) = delete;

  bool SetPMT(std::span<const uint8_t> section);
  com::HRESULT EnterMenu();
  com::HRESULT CloseMenu();
  void GetMMIObject(TMMIObject& dst, bool& isNew);
  // A menu answer moves the highlight with "next" presses and confirms; other
  // kinds type the answer's digits and confirm. A cancelled answer leaves the menu.
  com::HRESULT SendMMIAnswer(const TMMIObject& answer, bool cancel = false);

  bool Present() const { return present_; }
  const std::string& CAMTitle() const { return camTitle_; }
  int32_t DeviceNumber() const { return deviceNumber_; }
  win::HWND Window() const { return window_; }
  bool Loaded() const { return lib_.Loaded(); }

private:
  void WindowProc(win::TMessage& m);
  void Forget();
  // anyseeCI_Control with a key; E_FAIL without the entry.
  com::HRESULT Key(int32_t code);
  int32_t Control(int32_t command, int32_t* value);

  core::TBaseLogger& log_;
  TVendorLibrary lib_;
  intptr_t apiObject_ = 0;
  int32_t deviceNumber_ = -1;
  win::HWND window_{};
  bool present_ = false;
  std::string camTitle_;
  TMMIObject mmi_{};
  bool menuRequested_ = false;
  bool newObject_ = false;
};

}  // namespace hardware
