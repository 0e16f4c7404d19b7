#pragma once
// CAM modules on the TechnoTrend driver library: TBDACITTModule hands the
// CAM several services at once by SID (the library reads their PMTs itself),
// TBDACITTModuleSingle one service's PMT section. The library calls back on
// threads of its own; each callback is carried to the module's window and
// handled on the user-interface thread.
#include <cstdint>
#include <string>
#include <vector>

#include "hardware/cam/UBDACIVendorCommon.h"
#include "hardware/vendorlib/UTTBDA.h"
#include "platform/bda/VendorCiLibraries.h"

namespace hardware {

// The library's MMI answers read into the object the dialog shows. A menu or
// list buffer holds title, subtitle, bottom line and then the items; a display
// string is an enquiry's text, completed by the input request that follows.
std::vector<std::string> TTMenuStrings(uint16_t count, const char* buffer, uint16_t length);
TMMIObject TTMenuObject(bool list, uint16_t count, const std::vector<std::string>& strings);
TMMIObject TTEnquiryObject(const std::string& text);
void TTInputRequest(TMMIObject& enquiry, uint8_t blind, uint8_t length);

// What both TechnoTrend modules share on top of their list module.
template <class Base>
class TTTCIModule : public Base {
public:
  void EnterMenu() override;
  void CloseMMI() override;
  com::HRESULT SendMMIAnswer(const TMMIObject& answer, int32_t kind, bool cancel) override;

  const intptr_t TTHandle;

protected:
  TTTCIModule(TDVBHardware& device, intptr_t handle, TTechnotrendBDA& api);
  // Opens the library's CI with the callback record; from the most-derived constructor.
  void OpenCI();
  void CloseVendor() override;
  bool LibraryLoaded() const { return !api_.IsNotLoaded(); }
  template <class F>
  F Entry(TTEntry e) const {
    return reinterpret_cast<F>(api_.Entry(e));
  }

private:
  void OnSlotStatus(uint8_t status, bool hasInfo, const std::string& name);
  void OnDisplayString(const std::string& text);
  void OnDisplayMenu(bool list, uint16_t count, const std::vector<std::string>& strings);
  void OnInputRequest(uint8_t blind, uint8_t length);
  // Runs handler on the window's thread for a viewing or recording allocation.
  static void Carry(void* context, std::function<void(TTTCIModule&)> handler);

  static void SlotStatusFn(void* context, uint8_t slot, uint8_t status, const bda::TTSlotInfo* info);
  static void IgnoredFn(void* context, uint8_t slot, uint8_t a, uint16_t b);
  static void DisplayStringFn(void* context, uint8_t slot, const char* text, uint16_t length);
  static void DisplayMenuFn(void* context, uint8_t slot, uint16_t count, const char* buffer, uint16_t length);
  static void DisplayListFn(void* context, uint8_t slot, uint16_t count, const char* buffer, uint16_t length);
  static void InputRequestFn(void* context, uint8_t slot, uint8_t blind, uint8_t length, uint32_t unused);

  TTechnotrendBDA& api_;
  bda::TTCallbackRecord callbacks_{};
  TMMIObject pending_{};  // the object the callbacks build; user-interface thread
};

class TBDACITTModule : public TTTCIModule<TBDACIPostingModule> {
public:
  TBDACITTModule(TDVBHardware& device, intptr_t handle, TTechnotrendBDA& api = GetTechnotrendApi());
  std::string_view ClassName() const override { return "TBDACITTModule"; }

  bool SetChannel(const core::TTuningRec& tuning) override;
  bool RemoveChannel(const core::TTuningRec& tuning) override;
  // The list survives a retune; services leave it through RemoveChannel only.
  void ClearChannels() override {}
  void FreeChannels() override;
  bool SendPmtList() override;
};

class TBDACITTModuleSingle : public TTTCIModule<TBDACIHandleModule> {
public:
  TBDACITTModuleSingle(TDVBHardware& device, intptr_t handle, TTechnotrendBDA& api = GetTechnotrendApi());
  std::string_view ClassName() const override { return "TBDACITTModuleSingle"; }

  bool SendPmtList() override;
};

}  // namespace hardware
