/*
 * Holds the state shared by CAM modules: the last menu object and the CAM's name, both behind one
 * lock, and the fixed shutdown order. A vendor module stores an object with SetMMIObject and then
 * calls DoMMIEvent; the listener fetches its own copy with GetMMIObject.
 */
#include "hardware/cam/UDVBCIModule.h"

#include <cassert>

#include "hardware/tuner/UHardware.h"

namespace hardware {

// A single entry gives 3; three entries give 1, 0, 2.
uint8_t CaPmtListManagement(size_t index, size_t count) {
  if (index == 0) return count == 1 ? 3 : 1;
  return index + 1 >= count ? 2 : 0;
}

TDVBCIModule::TDVBCIModule(TDVBHardware& device)
    : Log(device.Log), Device(device), SendEncryptedOnly(device.HasOption(core::CISendEncryptedOnly)) {
  ClearMMI();
}

TDVBCIModule::~TDVBCIModule() {
  // Made by MakeCIModule, whose destructor ran the sequence already.
  assert(shutDown_);
}

void TDVBCIModule::Shutdown() {
  if (shutDown_) return;
  // Set before the steps run, so a nested call returns at once.
  shutDown_ = true;
  StopTimers();
  if (MMIActive) CloseMMI();  // while the vendor's transport is still open
  FreeChannelList();
  CloseVendor();
  ReleaseWindow();
}

void TDVBCIModule::GetCAMName(std::string& name) {
  std::lock_guard g(stateLock_);
  name = camName_;
}

void TDVBCIModule::SetCAMName(std::string name) {
  std::lock_guard g(stateLock_);
  camName_ = std::move(name);
}

com::HRESULT TDVBCIModule::GetMMIObject(TMMIObject& dst, int32_t& kind) {
  std::lock_guard g(stateLock_);
  if (mmi_.Kind == mkNone) return com::E_FAIL;
  dst = mmi_;
  kind = mmi_.Kind;
  return com::S_OK;
}

void TDVBCIModule::SetMMIObject(const TMMIObject& object) {
  std::lock_guard g(stateLock_);
  mmi_ = object;
}

void TDVBCIModule::ClearMMI() {
  std::lock_guard g(stateLock_);
  // The whole object is replaced, so no text of an old menu shows up in the next one.
  mmi_ = TMMIObject{};
  mmi_.Kind = mkNone;
}

void TDVBCIModule::DoMMIEvent() {
  if (OnMMI) OnMMI(*this);
}

void TDVBCIModule::LogText(std::string_view source, std::string_view text) const {
  if (Log) Log->LogText(-1, source, text);
}

}  // namespace hardware
