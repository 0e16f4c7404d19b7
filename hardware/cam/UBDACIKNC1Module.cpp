/*
 * Runs the CAM of a KNC tuner through a library that reports by callbacks. The constructor fills
 * the callback record and enables the CI with it; each callback copies its texts and is posted to
 * the module's window, where an On method handles it. Menus arrive in pieces: OnCiMenu starts
 * pending_, OnMenuChoice adds the items, and the user interface is told when the last one is in.
 * Presence is asked of the library each time, not taken from the stored state.
 */
#include "hardware/cam/UBDACIKNC1Module.h"

#include <algorithm>
#include <array>

#include "hardware/cam/UBDACIVendorCommon.h"
#include "hardware/tuner/UHardware.h"
#include "hardware/bda/UVendorDetect.h"

namespace hardware {
namespace {

// Any non-zero result is logged as -1.
const char* Flag(int32_t result) { return result != 0 ? "-1" : "0"; }

// Carries a callback to the module's window; always is for the one callback
// that also runs for scanning and guide allocations.
void Carry(void* context, std::function<void(TBDACIKNC1Module&)> handler, bool always = false) {
  if (!context) return;
  auto& module = *static_cast<TBDACIKNC1Module*>(context);
  // ServesCAM is asked when the posted handler runs, not when the callback came in, so the
  // device's use at that moment decides.
  module.Post([&module, always, handler = std::move(handler)] {
    if (always || ServesCAM(module.Device)) handler(module);
  });
}

}  // namespace

TMMIObject KNC1MenuObject(const std::string& title, const std::string& subtitle, const std::string& bottom,
                          int32_t count) {
  TMMIObject menu{};
  menu.Kind = mkMenu;  // lists arrive as menus too
  // Keeps the count within the item array: -1 becomes 0, and a count above MMIMaxItems becomes
  // MMIMaxItems.
  menu.ItemCount = std::clamp<int32_t>(count, 0, int32_t(MMIMaxItems));
  SetFieldText(menu.Title, TrimControls(title));
  SetFieldText(menu.SubTitle, TrimControls(subtitle));
  SetFieldText(menu.BottomLine, TrimControls(bottom));
  return menu;
}

TKNC1Choice KNC1MenuChoice(TMMIObject& menu, int32_t index, const std::string& text) {
  // Unsigned: a negative index is no item either.
  if (uint32_t(index) >= MMIMaxItems) return TKNC1Choice::Ignored;
  SetFieldText(menu.Items[size_t(index)], TrimControls(text));
  // With ItemCount 3, indexes 0 and 1 give Added and 2 gives Last. With ItemCount 0 the comparison
  // is against -1, so no item is ever the last; OnCiMenu announces such a menu itself.
  return index == menu.ItemCount - 1 ? TKNC1Choice::Last : TKNC1Choice::Added;
}

TMMIObject KNC1RequestObject(int32_t blind, int32_t length, const std::string& text) {
  TMMIObject enquiry{};
  enquiry.Kind = mkEnquiry;
  enquiry.Blind = blind;
  enquiry.AnswerLength = length;
  SetFieldText(enquiry.EnquiryText, text);
  return enquiry;
}

TBDACIKNC1Module::TBDACIKNC1Module(TDVBHardware& device, uint8_t vendor, int32_t index, TKNC1BDA* knc,
                                   const std::vector<dshow::IBaseFilter*>& filters)
    : TBDACIHandleModule(device), KNCIndex(index), KNC(knc) {
  // The library hands this pointer back with each callback, and Carry casts it to the module. It
  // must therefore be the TBDACIKNC1Module itself.
  Callbacks.context = this;
  // These lambdas capture nothing, so they can serve as plain function pointers. The library's
  // texts become strings before posting, because the handler runs after the callback has returned.
  Callbacks.OnCiState = [](uint8_t slot, int32_t state, const char* message, void* context) {
    Carry(context, [slot, state, m = LibraryText(message)](TBDACIKNC1Module& k) { k.OnCiState(slot, state, m); });
  };
  Callbacks.OnOpenDisplay = [](uint8_t slot, void* context) {
    Carry(context, [slot](TBDACIKNC1Module& k) { k.LogEvent(" OpenDisplay", "Slot " + std::to_string(slot)); }, true);
  };
  Callbacks.OnCiMenu = [](uint8_t slot, const char* title, const char* subtitle, const char* bottom, int32_t count,
                          void* context) {
    Carry(context, [slot, count, t = LibraryText(title), s = LibraryText(subtitle),
                    b = LibraryText(bottom)](TBDACIKNC1Module& k) { k.OnCiMenu(slot, t, s, b, count); });
  };
  Callbacks.OnMenuChoice = [](uint8_t slot, int32_t index, const char* text, void* context) {
    Carry(context, [slot, index, t = LibraryText(text)](TBDACIKNC1Module& k) { k.OnMenuChoice(slot, index, t); });
  };
  Callbacks.OnCiRequest = [](uint8_t slot, int32_t blind, int32_t length, const char* prompt, void* context) {
    Carry(context, [slot, blind, length, p = LibraryText(prompt)](TBDACIKNC1Module& k) {
      k.OnCiRequest(slot, blind, length, p);
    });
  };
  Callbacks.OnCiCloseDisplay = [](uint8_t slot, int32_t delay, void* context) {
    Carry(context, [slot, delay](TBDACIKNC1Module& k) { k.OnCiCloseDisplay(slot, delay); });
  };

  const std::string source = std::string(ClassName()) + ".Create";
  // The module still exists without the library; its methods check Loaded() and then do nothing or
  // report failure.
  if (!Loaded()) {
    LogText(source, "Can not load");
    return;
  }
  if (!ServesCAM(device)) return;
  // For this vendor the second filter is tried first. If that fails, or for other vendors, the
  // first filter is used below, or null when there is none. The digit in the log text is the index
  // of the filter tried.
  if (vendor == bvKNCNew && filters.size() >= 2) {
    enabled_ = KNC->CIEnable(KNCIndex, filters[1], &Callbacks) != 0;
    LogText(source, std::string("1 CI_Enable: ") + Flag(enabled_));
  }
  if (!enabled_) {
    enabled_ = KNC->CIEnable(KNCIndex, filters.empty() ? nullptr : filters[0], &Callbacks) != 0;
    LogText(source, std::string("0 CI_Enable: ") + Flag(enabled_));
  }
  const int32_t ready = KNC->CIIsReady(KNCIndex);
  SetCAMPresent(ready != 0);
  LogText(source, std::string(" CIReady: ") + Flag(ready));
  KNC->CIHWEnable(KNCIndex, -1);
}

void TBDACIKNC1Module::CloseVendor() {
  // The library keeps the record's address until the CI is disabled.
  if (Loaded()) KNC->CIDisable(KNCIndex);
}

void TBDACIKNC1Module::LogEvent(std::string_view word, const std::string& text) const {
  LogText(std::string(ClassName()) + std::string(word), text);
}

// Asks the library at each call, so the answer can differ from what SetCAMPresent last stored.
bool TBDACIKNC1Module::CAMPresent() { return Loaded() && KNC->CIIsReady(KNCIndex) != 0; }

void TBDACIKNC1Module::GetCAMName(std::string& name) {
  // The stored name comes first; the library is asked only while that is empty. A name it gives is
  // stored and then read back through the base class, so later calls need no library call.
  TBDACIHandleModule::GetCAMName(name);
  if (!Loaded() || !name.empty()) return;
  std::array<char, 256> buffer{};
  // The library is told 255 of the 256 bytes, so the last one stays zero and ends the text.
  if (KNC->CIGetName(KNCIndex, buffer.data(), int32_t(buffer.size() - 1)) == 0) return;
  SetCAMName(LibraryText(buffer.data(), buffer.size() - 1));
  TBDACIHandleModule::GetCAMName(name);
}

void TBDACIKNC1Module::EnterMenu() {
  if (!CAMPresent() || MMIActive) return;
  MMIActive = KNC->CIEnterMenu(KNCIndex, 0) != 0;
  LogText(ClassName(), std::string("InitMMI: ") + (MMIActive ? "1" : "0"));
}

void TBDACIKNC1Module::CloseMMI() {
  // Does nothing once the CAM is gone, even if a menu is still marked active; OnCiState clears up
  // for that case itself.
  if (!CAMPresent() || !MMIActive) return;
  const int32_t result = KNC->CICloseMenu(KNCIndex, 0);
  ClearMMI();
  // A late menu item must not be added to the menu that was just closed.
  pending_ = TMMIObject{};
  MMIActive = false;
  // Logged as a byte, so -1 appears as 255.
  LogText(ClassName(), "CloseMMI: " + std::to_string(uint8_t(result)));
}

com::HRESULT TBDACIKNC1Module::SendMMIAnswer(const TMMIObject& answer, int32_t kind, bool cancel) {
  if (!Loaded()) return com::E_FAIL;
  if (cancel) {
    // Leaves the menu: selecting or answering would confirm what the user cancelled.
    KNC->CICloseMenu(KNCIndex, 0);
    ClearMMI();
    pending_ = TMMIObject{};
    MMIActive = false;
  } else if (kind == mkEnquiry) {
    const std::string text = FieldText(answer.AnswerText);
    KNC->CISendMenuAnswer(KNCIndex, 0, text.c_str());
  } else {
    KNC->CISelectMenu(KNCIndex, 0, uint8_t(answer.Answer));
  }
  return com::S_OK;
}

bool TBDACIKNC1Module::SendPmtList() {
  if (!Loaded() || !CAMPresent() || !ChannelsExist()) return false;
  // Each channel goes out as a command of its own, and its list management comes from its index
  // and the total: three channels pass (0, 3), (1, 3) and (2, 3). With no eligible channel nothing
  // is sent and the result is false.
  const auto eligible = EligibleChannels();
  int32_t result = 0;
  for (size_t i = 0; i < eligible.size(); ++i) {
    const auto body = CaPmtBody(eligible[i], CaPmtListManagement(i, eligible.size()));
    result = KNC->CISendPMTCommand(KNCIndex, body);
  }
  return result != 0;
}

void TBDACIKNC1Module::OnCiState(int32_t slot, int32_t state, const std::string& message) {
  LogEvent(" CiState", " Slot " + std::to_string(slot) + " State " + std::to_string(state) + " Message " + message);
  if (state == 0 || state == 5) {
    // The stored state is refreshed from the library before the list is sent.
    SetCAMPresent(CAMPresent());
    SendPmtList();
  } else if (state == 7) {
    if (MMIActive) {
      // The user interface is told after the menu is closed, so it finds the cleared state.
      CloseMMI();
      DoMMIEvent();
    }
    // Repeated here because CloseMMI returns early when the library already reports no CAM, and
    // the old menu would otherwise stay.
    ClearMMI();
    pending_ = TMMIObject{};
    MMIActive = false;
    SetCAMPresent(false);
  }
}

void TBDACIKNC1Module::OnCiMenu(int32_t slot, const std::string& title, const std::string& subtitle,
                                const std::string& bottom, int32_t count) {
  LogEvent(" CiMenu", "Slot " + std::to_string(slot) + " Title " + title + " Subtitle " + subtitle + " Bottom " + bottom +
                     " NumChoices" + std::to_string(count));
  // Starts over, so items of an earlier menu cannot show up in this one.
  pending_ = KNC1MenuObject(title, subtitle, bottom, count);
  SetMMIObject(pending_);
  // A menu without items gets no OnMenuChoice call, so it has to be announced now; others wait for
  // their last item.
  if (pending_.ItemCount == 0) DoMMIEvent();
}

void TBDACIKNC1Module::OnMenuChoice(int32_t slot, int32_t index, const std::string& text) {
  LogEvent(" MenuChoice", "Slot " + std::to_string(slot) + " nChoice " + std::to_string(index) + " Text " + text);
  const TKNC1Choice choice = KNC1MenuChoice(pending_, index, text);
  if (choice == TKNC1Choice::Ignored) return;
  // The object is stored again after each item, but the event waits for the last index. This
  // relies on the library sending the items in ascending order.
  SetMMIObject(pending_);
  if (choice == TKNC1Choice::Last) DoMMIEvent();
}

void TBDACIKNC1Module::OnCiRequest(int32_t slot, int32_t blind, int32_t length, const std::string& text) {
  LogEvent(" CiRequest", "Slot " + std::to_string(slot) + " nAnswerLength" + std::to_string(length) + " Text" + text);
  // A request is complete in one callback, so it replaces any half-built menu and is announced at
  // once.
  pending_ = KNC1RequestObject(blind, length, text);
  SetMMIObject(pending_);
  DoMMIEvent();
}

void TBDACIKNC1Module::OnCiCloseDisplay(int32_t slot, int32_t delay) {
  LogEvent(" CiCloseDisplay", "Slot " + std::to_string(slot) + " Delay " + std::to_string(delay));
  // The library closed the display itself, so only the module's state is reset and no close call
  // goes back. The delay is logged but not waited for.
  ClearMMI();
  pending_ = TMMIObject{};
  MMIActive = false;
}

}  // namespace hardware
