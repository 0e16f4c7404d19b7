#pragma once
// The CAM module of FireDTV devices: CA PMTs (raw PMT sections) through the
// driver's host-message property, presence through its CI status, and the
// menu through the FireDTV library, whose notifications arrive as messages
// on the module's window.
#include <cstdint>

#include "hardware/cam/UBDACIModule.h"
#include "hardware/vendorlib/UFireDTVBDA.h"

namespace hardware {

class TBDADevice;

class TBDACIFireDTVModule : public TBDACIHandleModule {
public:
  // What the library posts to the window, WParam the device handle.
  static constexpr win::UINT kCamInserted = win::WM_USER + 5, kCamRemoved = win::WM_USER + 6,
                             kMMIWaiting = win::WM_USER + 7;
  static constexpr size_t kMMIBufferSize = 16384;

  // library: the process-wide binding unless a test brings its own.
  explicit TBDACIFireDTVModule(TBDADevice& device);
  TBDACIFireDTVModule(TBDADevice& device, TFireDTVBDA& library);

  com::HRESULT SendMMIAnswer(const TMMIObject& answer, int32_t kind, bool cancel) override;
  void CloseMMI() override;
  void EnterMenu() override;
  bool SendPmtList() override;
  std::string_view ClassName() const override { return "TBDACIFireDTVModule"; }

  void InitModule();
  void ProcessMMIEvent();

  uint32_t FireDTVHandle = 0;

protected:
  bool HandleWindowMessage(win::TMessage& message) override;
  void CloseVendor() override;

private:
  // The library is there and knows this device.
  bool Library() const;
  // Null when the library lacks the entry.
  template <class F>
  F Entry(FireEntry entry) const {
    return reinterpret_cast<F>(lib_.Entry(entry));
  }

  TBDADevice& bda_;
  TFireDTVBDA& lib_;
};

}  // namespace hardware
