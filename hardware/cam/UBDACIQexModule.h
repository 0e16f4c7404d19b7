#pragma once
// The CAM module of the cards whose CI slot the program's own CAM library
// drives. It starts the library for its device, polls it every 500 ms for the
// CAM's name, presence and menu objects, and hands it the whole eligible
// service list after every PMT change and whenever a CAM comes in.
//
// The library serves one device per process: a module made while another
// device holds it is refused (logged), reports no CAM and leaves the other
// device's CI alone, also when it is freed.
#include "hardware/cam/UBDACIModule.h"
#include "hardware/cam/UQexCam.h"
#include "platform/dshow/GraphInterfaces.h"

namespace hardware {

class TBDACIQexModule : public TBDACIHandleModule {
public:
  static constexpr win::UINT_PTR kPollTimer = 1;
  static constexpr win::UINT kPollMs = 500;

  // tunerFilter: the device's BDA tuner filter, handed to the library with the device's name.
  TBDACIQexModule(TDVBHardware& device, dshow::IBaseFilter* tunerFilter, TQexCam& cam);

  bool SendPmtList() override;
  com::HRESULT SendMMIAnswer(const TMMIObject& answer, int32_t kind, bool cancel) override;
  void CloseMMI() override;
  void EnterMenu() override;
  std::string_view ClassName() const override { return "TBDACIQexModule"; }

  // One poll: the CAM's name, its presence (a new CAM gets the list), its menu objects.
  void PollCam();
  void* Handle() const { return handle_; }

protected:
  bool HandleWindowMessage(win::TMessage& message) override;
  void StopTimers() override;
  void CloseVendor() override;

private:
  TQexCam& cam_;
  void* handle_ = nullptr;
};

}  // namespace hardware
