#pragma once
// The CAM module of KNC One tuners, on the device's KNC control library. The
// library calls back on threads of its own; each callback is carried to the
// module's window and handled on the user-interface thread.
#include <cstdint>
#include <string>
#include <vector>

#include "hardware/cam/UBDACIModule.h"
#include "hardware/vendorlib/UKNC1BDA.h"

namespace hardware {

// The library's MMI answers read into the object the dialog shows. A menu (or
// list) comes as its head, then one call per choice; an enquiry in one call.
TMMIObject KNC1MenuObject(const std::string& title, const std::string& subtitle, const std::string& bottom,
                          int32_t count);
enum class TKNC1Choice { Ignored, Added, Last };  // Last: the menu is complete
TKNC1Choice KNC1MenuChoice(TMMIObject& menu, int32_t index, const std::string& text);
TMMIObject KNC1RequestObject(int32_t blind, int32_t length, const std::string& text);

class TBDACIKNC1Module : public TBDACIHandleModule {
public:
  // filters: the device's filter chain; knc is the device's and outlives the module.
  TBDACIKNC1Module(TDVBHardware& device, uint8_t vendor, int32_t index, TKNC1BDA* knc,
                   const std::vector<dshow::IBaseFilter*>& filters);
  std::string_view ClassName() const override { return "TBDACIKNC1Module"; }

  bool CAMPresent() override;
  void GetCAMName(std::string& name) override;
  void EnterMenu() override;
  void CloseMMI() override;
  com::HRESULT SendMMIAnswer(const TMMIObject& answer, int32_t kind, bool cancel) override;
  bool SendPmtList() override;

  const int32_t KNCIndex;
  TKNC1BDA* const KNC;
  bda::KNCCallbackRecord Callbacks{};

protected:
  void CloseVendor() override;

private:
  bool Loaded() const { return KNC && !KNC->NotLoaded(); }
  void LogEvent(std::string_view word, const std::string& text) const;
  void OnCiState(int32_t slot, int32_t state, const std::string& message);
  void OnCiMenu(int32_t slot, const std::string& title, const std::string& subtitle, const std::string& bottom,
                int32_t count);
  void OnMenuChoice(int32_t slot, int32_t index, const std::string& text);
  void OnCiRequest(int32_t slot, int32_t blind, int32_t length, const std::string& text);
  void OnCiCloseDisplay(int32_t slot, int32_t delay);

  TMMIObject pending_{};  // the object the callbacks build; user-interface thread
  bool enabled_ = false;
};

}  // namespace hardware
