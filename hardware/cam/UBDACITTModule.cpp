/*
 * Runs a CAM through the TT library's CI entry points, which are looked up before use and may be
 * absent. Callbacks copy their arguments and pass them through Carry to the user-interface thread,
 * where the On... handlers update presence, name and menu state. A menu or list is complete in one
 * callback, while an enquiry is built in pending_ from a text and the input request after it. The
 * shared template fills the callback record, and the two concrete modules then open the CI and
 * differ in what they send: the SIDs of several services, or the PMT section of the first.
 */
#include "hardware/cam/UBDACITTModule.h"

#include <algorithm>

#include "hardware/tuner/UHardware.h"
#include "platform/com/HResult.h"

namespace hardware {
namespace {

using TOpenCI = int32_t (*)(intptr_t, bda::TTCallbackRecord);
using THandleCall = int32_t (*)(intptr_t);
using TEnterMenu = int32_t (*)(intptr_t, uint8_t);
using TMenuAnswer = int32_t (*)(intptr_t, uint8_t, uint8_t);
using TAnswer = int32_t (*)(intptr_t, uint8_t, const char*, uint8_t);
using TMultiDecode = int32_t (*)(intptr_t, const uint16_t*, int32_t);
using TReadPmt = int32_t (*)(intptr_t, const uint8_t*, uint16_t);

}  // namespace

std::vector<std::string> TTMenuStrings(uint16_t count, const char* buffer, uint16_t length) {
  // Three heading texts plus the most items a menu object holds; a larger count is cut here, and
  // TTMenuObject limits its items alike.
  return MenuStrings(buffer, length, std::min<size_t>(count, 3 + MMIMaxItems));
}

// Strings 0 to 2 are title, subtitle and bottom line, the rest are choices: a count of 5 gives two
// items, from strings 3 and 4. A string the library announced but did not deliver becomes empty
// text.
TMMIObject TTMenuObject(bool list, uint16_t count, const std::vector<std::string>& strings) {
  TMMIObject menu{};
  menu.Kind = list ? mkList : mkMenu;
  const auto text = [&](size_t i) { return i < strings.size() ? std::string_view(strings[i]) : std::string_view(); };
  SetFieldText(menu.Title, text(0));
  SetFieldText(menu.SubTitle, text(1));
  SetFieldText(menu.BottomLine, text(2));
  // Without the test a count of 2 would give -1, a huge number as size_t, and so a full menu of
  // empty items.
  const size_t items = count < 3 ? 0 : std::min<size_t>(count - 3, MMIMaxItems);
  for (size_t i = 0; i < items; ++i) SetFieldText(menu.Items[i], text(3 + i));
  menu.ItemCount = int32_t(items);
  return menu;
}

// Blind and AnswerLength stay zero here; TTInputRequest sets them when the library asks for the
// input.
TMMIObject TTEnquiryObject(const std::string& text) {
  TMMIObject enquiry{};
  enquiry.Kind = mkEnquiry;
  SetFieldText(enquiry.EnquiryText, std::string_view(text).substr(0, MMITextSize - 1));
  return enquiry;
}

void TTInputRequest(TMMIObject& enquiry, uint8_t blind, uint8_t length) {
  // Set again because the object may be blank, when no text came first or the dialog was closed in
  // between.
  enquiry.Kind = mkEnquiry;
  // Any nonzero value becomes -1, so 1 and 255 read the same.
  enquiry.Blind = blind != 0 ? -1 : 0;
  enquiry.AnswerLength = length;
}

// ---- Shared ----------------------------------------------------------------------

template <class Base>
TTTCIModule<Base>::TTTCIModule(TDVBHardware& device, intptr_t handle, TTechnotrendBDA& api)
    : Base(device), TTHandle(handle), api_(api) {
  // The context is stored as a pointer to this template class, and Carry must cast it back to
  // exactly that type.
  const auto pair = [&](size_t i, auto fn) { callbacks_.pairs[i] = {reinterpret_cast<void*>(fn), this}; };
  pair(0, &SlotStatusFn);
  pair(1, &IgnoredFn);
  pair(2, &DisplayStringFn);
  pair(3, &DisplayMenuFn);
  pair(4, &DisplayListFn);
  pair(6, &InputRequestFn);
}

// Called from the constructors of the concrete classes: in the shared constructor ClassName would
// still resolve to a base class. A missing entry point is logged as E_FAIL, and a failure does not
// stop construction.
template <class Base>
void TTTCIModule<Base>::OpenCI() {
  if (!LibraryLoaded()) return;
  const std::string source = std::string(this->ClassName()) + ":Create";
  const auto closeCI = Entry<THandleCall>(TTEntry::bdaapiCloseCI);
  const auto openCI = Entry<TOpenCI>(TTEntry::bdaapiOpenCI);
  const int32_t closed = closeCI ? closeCI(TTHandle) : int32_t(com::E_FAIL);
  this->LogText(source, "CloseCI: " + com::SysErrorMessage(com::HRESULT(closed)));
  const int32_t opened = openCI ? openCI(TTHandle, callbacks_) : int32_t(com::E_FAIL);
  this->LogText(source, "OpenCI: " + com::SysErrorMessage(com::HRESULT(opened)));
}

template <class Base>
void TTTCIModule<Base>::CloseVendor() {
  // The library calls back no more once its CI is closed.
  if (auto closeCI = Entry<THandleCall>(TTEntry::bdaapiCloseCI); LibraryLoaded() && closeCI) closeCI(TTHandle);
}

template <class Base>
void TTTCIModule<Base>::EnterMenu() {
  auto enter = Entry<TEnterMenu>(TTEntry::bdaapiCIEnterModuleMenu);
  if (!LibraryLoaded() || !enter || !this->CAMPresent() || this->MMIActive) return;
  // Set as soon as the library accepts the request, before any menu arrives, so a second request
  // is held back until CloseMMI.
  this->MMIActive = com::SUCCEEDED(enter(TTHandle, 0));
}

// Resets the module's own state only; no library call is made. Clearing pending_ keeps a later
// input request from picking up the text of the closed dialog.
template <class Base>
void TTTCIModule<Base>::CloseMMI() {
  if (!this->MMIActive) return;
  this->ClearMMI();
  pending_ = TMMIObject{};
  this->MMIActive = false;
}

// The kind picks the entry point: text for an enquiry, the chosen number for anything else. S_OK
// is returned in every case, so it does not tell whether the library took the answer.
template <class Base>
com::HRESULT TTTCIModule<Base>::SendMMIAnswer(const TMMIObject& answer, int32_t kind, bool cancel) {
  if (!LibraryLoaded()) return com::S_OK;
  if (kind == mkEnquiry) {
    auto send = Entry<TAnswer>(TTEntry::bdaapiCIAnswer);
    // The library takes an 8-bit length.
    const std::string text = FieldText(answer.AnswerText).substr(0, UINT8_MAX);
    // A cancelled enquiry is a null text of length 0; an empty answer also has length 0 but a
    // valid pointer.
    if (send && cancel) send(TTHandle, 0, nullptr, 0);
    if (send && !cancel) send(TTHandle, 0, text.c_str(), uint8_t(text.size()));
  } else if (auto select = Entry<TMenuAnswer>(TTEntry::bdaapiCIMenuAnswer)) {
    select(TTHandle, 0, uint8_t(answer.Answer));
  }
  return com::S_OK;
}

// Called on the library's thread, while the handler runs later on the user-interface thread. A
// handler must therefore capture copies, never pointers into the library's buffers. ServesCAM is
// asked when the work runs, since the device's use may have changed after the post.
template <class Base>
void TTTCIModule<Base>::Carry(void* context, std::function<void(TTTCIModule&)> handler) {
  if (!context) return;
  auto& module = *static_cast<TTTCIModule*>(context);
  module.Post([&module, handler = std::move(handler)] {
    if (ServesCAM(module.Device)) handler(module);
  });
}

template <class Base>
void TTTCIModule<Base>::SlotStatusFn(void* context, uint8_t, uint8_t status, const bda::TTSlotInfo* info) {
  // The name is copied out during the call. Whether info came at all travels separately, so a
  // status without it leaves the known CAM name in place.
  const std::string name = info ? LibraryText(info->name) : "";
  Carry(context, [status, hasInfo = info != nullptr, name](TTTCIModule& m) { m.OnSlotStatus(status, hasInfo, name); });
}

template <class Base>
void TTTCIModule<Base>::IgnoredFn(void*, uint8_t, uint8_t, uint16_t) {}

template <class Base>
void TTTCIModule<Base>::DisplayStringFn(void* context, uint8_t, const char* text, uint16_t length) {
  // Built from pointer and length, so the text needs no terminating zero; a null pointer gives an
  // empty string.
  std::string copy = text ? std::string(text, length) : "";
  Carry(context, [copy = std::move(copy)](TTTCIModule& m) { m.OnDisplayString(copy); });
}

template <class Base>
void TTTCIModule<Base>::DisplayMenuFn(void* context, uint8_t, uint16_t count, const char* buffer, uint16_t length) {
  // The buffer is split into strings before the callback returns; only those copies are posted.
  auto strings = TTMenuStrings(count, buffer, length);
  Carry(context, [count, s = std::move(strings)](TTTCIModule& m) { m.OnDisplayMenu(false, count, s); });
}

template <class Base>
void TTTCIModule<Base>::DisplayListFn(void* context, uint8_t, uint16_t count, const char* buffer, uint16_t length) {
  auto strings = TTMenuStrings(count, buffer, length);
  Carry(context, [count, s = std::move(strings)](TTTCIModule& m) { m.OnDisplayMenu(true, count, s); });
}

template <class Base>
void TTTCIModule<Base>::InputRequestFn(void* context, uint8_t, uint8_t blind, uint8_t length, uint32_t) {
  Carry(context, [blind, length](TTTCIModule& m) { m.OnInputRequest(blind, length); });
}

template <class Base>
void TTTCIModule<Base>::OnSlotStatus(uint8_t status, bool hasInfo, const std::string& name) {
  // Only statuses 2 and 3 count as a present CAM. Each such report sends the list again, even if
  // the CAM was present before.
  const bool present = status == 2 || status == 3;
  this->SetCAMPresent(present);
  if (present) {
    this->SendPmtList();
  } else if (this->MMIActive) {
    CloseMMI();
    this->DoMMIEvent();
  }
  if (hasInfo) this->SetCAMName(name);
  // Read back rather than taken from the argument, so a report without slot info logs the name
  // known from earlier.
  std::string camName;
  this->GetCAMName(camName);
  this->LogText(std::string(this->ClassName()) + ".OnSlotStatus",
                "Status: " + std::to_string(status) + " - ModuleType: " + camName);
}

template <class Base>
void TTTCIModule<Base>::OnDisplayString(const std::string& text) {
  // Display texts and menus are dropped until the first SetChannel has made the list.
  if (!this->ChannelsExist()) return;
  pending_ = TTEnquiryObject(text);
  this->SetMMIObject(pending_);
  if (this->Log)
    this->Log->LogBuffer(-1, std::string(this->ClassName()) + ".OnDisplayString",
                         reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()));
  // The enquiry is complete with the input request that follows.
}

template <class Base>
void TTTCIModule<Base>::OnDisplayMenu(bool list, uint16_t count, const std::vector<std::string>& strings) {
  if (!this->ChannelsExist()) return;
  pending_ = TTMenuObject(list, count, strings);
  this->SetMMIObject(pending_);
  // A menu needs no second callback, so the event is raised at once, unlike after a display
  // string.
  this->DoMMIEvent();
}

template <class Base>
void TTTCIModule<Base>::OnInputRequest(uint8_t blind, uint8_t length) {
  // Adds to the text OnDisplayString left behind: a PIN prompt followed by a request of length 4
  // becomes one enquiry with that text and AnswerLength 4.
  TTInputRequest(pending_, blind, length);
  this->SetMMIObject(pending_);
  this->DoMMIEvent();
}

// The member functions are defined in this source file, so each base class used with the template
// needs its instantiation here or linking fails.
template class TTTCIModule<TBDACIPostingModule>;
template class TTTCIModule<TBDACIHandleModule>;

// ---- Several services ------------------------------------------------------------

TBDACITTModule::TBDACITTModule(TDVBHardware& device, intptr_t handle, TTechnotrendBDA& api)
    : TTTCIModule(device, handle, api) {
  OpenCI();
}

// Services are matched without the PMT PID, because the library is given only SIDs. The entry gets
// no window and no PID registration.
bool TBDACITTModule::SetChannel(const core::TTuningRec& tuning) {
  TBDACIModule::SetChannel(tuning);
  {
    // The scope ends before SendPmtList, which takes the same lock.
    std::lock_guard g(Channels.Lock);
    auto it = std::find_if(Channels.Items.begin(), Channels.Items.end(),
                           [&](const auto& c) { return c->Names(tuning, false); });
    if (it != Channels.Items.end())
      ++(*it)->Users;
    else
      Channels.Items.push_back(std::make_unique<TCIChannel>(Channels.NextId++, tuning, win::HWND{}));
  }
  if (CAMPresent()) SendPmtList();
  return true;
}

bool TBDACITTModule::RemoveChannel(const core::TTuningRec& tuning) {
  std::lock_guard g(Channels.Lock);
  auto it = std::find_if(Channels.Items.begin(), Channels.Items.end(),
                         [&](const auto& c) { return c->Names(tuning, false); });
  // An unknown service and one that still has users both return false; only the last user's
  // removal erases the entry.
  if (it == Channels.Items.end() || --(*it)->Users > 0) return false;
  Channels.Items.erase(it);
  return true;
}

void TBDACITTModule::FreeChannels() {
  std::lock_guard g(Channels.Lock);
  // No PID callbacks were registered for these entries, so clearing the list is enough.
  Channels.Items.clear();
}

bool TBDACITTModule::SendPmtList() {
  auto decode = Entry<TMultiDecode>(TTEntry::bdaapiCIMultiDecode);
  if (!LibraryLoaded() || !decode) return false;
  std::vector<uint16_t> sids;
  {
    std::lock_guard g(Channels.Lock);
    if (!Channels.Exists) return false;
    // The SIDs are collected under the lock and sent after it is released. With SID 101 scrambled
    // and 102 free, SendEncryptedOnly gives a list of one, otherwise both go.
    for (const auto& c : Channels.Items)
      if (c->Scrambled() || !SendEncryptedOnly) sids.push_back(c->Tuning.SID);
  }
  // An empty list is not sent, and the caller gets false.
  if (sids.empty()) return false;
  LogText(std::string(ClassName()) + " evalPMT", "Set multiple tuner Count: " + std::to_string(sids.size()));
  return com::SUCCEEDED(decode(TTHandle, sids.data(), int32_t(sids.size())));
}

// ---- One service -----------------------------------------------------------------

TBDACITTModuleSingle::TBDACITTModuleSingle(TDVBHardware& device, intptr_t handle, TTechnotrendBDA& api)
    : TTTCIModule(device, handle, api) {
  OpenCI();
}

bool TBDACITTModuleSingle::SendPmtList() {
  auto read = Entry<TReadPmt>(TTEntry::bdaapiCIReadPSIFastWithPMT);
  if (!CAMPresent() || !LibraryLoaded() || !read) return false;
  std::vector<uint8_t> section;
  {
    std::lock_guard g(Channels.Lock);
    if (!Channels.Exists || Channels.Items.empty()) return false;
    // Only the service at the head of the list is served. The section is copied, so the library
    // call below needs no lock.
    section = Channels.Items.front()->Parser.Snapshot()->Section;
  }
  // Without a PMT there is nothing to send: an empty buffer is no section.
  const bool ok = !section.empty() && com::SUCCEEDED(read(TTHandle, section.data(), uint16_t(section.size())));
  // The log shows -1 for success and 0 for a failed call or a PMT that has not arrived.
  LogText(std::string(ClassName()) + " evalPMT", ok ? "-1" : "0");
  return ok;
}

}  // namespace hardware
