/*
 * Drives a CAM through the kernel-streaming interface of a separate CI filter. Choosing a channel
 * stores its program number and sends it to the filter as a property. In the other direction a
 * window timer fetches the CAM's current menu answer, which is parsed into strings, turned into an
 * MMI object, stored and announced through OnMMI. LastMenuId links the two sides: it filters out
 * repeated answers and is sent back with the user's reply. Once CIFilter is released, the driver
 * calls fail and polling stops.
 */
#include "hardware/cam/UDDCIModule.h"

#include <algorithm>
#include <atomic>

#include "hardware/bda/UBDADevice.h"
#include "hardware/cam/UDriverCIModules.h"
#include "platform/bda/VendorCi.h"
#include "platform/com/HResult.h"
#include "platform/rtl/ByteReader.h"
#include "platform/rtl/ByteWriter.h"
#include "platform/rtl/Clock.h"
#include "platform/win/Timers.h"

namespace hardware {
namespace {

constexpr win::UINT_PTR kPollTimer = 1;
constexpr uint32_t kNoItems = 255;

std::atomic<int32_t> ddModuleCount{0};

// The request header is padded with zeros to the fixed size the driver's requests use.
std::vector<uint8_t> Request(const com::GUID& set, uint32_t id, uint32_t flags) {
  std::vector<uint8_t> r = bda::KsRequestBytes(set, id, flags);
  r.resize(bda::DD_REQUEST_SIZE, 0);
  return r;
}

}  // namespace

// Reads four little-endian 32-bit fields, then splits the data at its zero bytes. Empty strings
// are kept because the position gives the meaning: A, 0, 0, B yields "A", "" and "B".
bool ReadDDMMIAnswer(std::span<const uint8_t> buffer, TDDMMIAnswer& out) {
  rtl::ByteReader r(buffer.data(), buffer.size());
  out.MenuId = r.u32le();
  out.Type = r.u32le();
  out.Count = r.u32le();
  const uint32_t length = r.u32le();
  if (!r.ok()) return false;
  // The length comes from the driver, so it is capped by both the data area's size and the bytes
  // really left in the buffer.
  const auto data = buffer.subspan(bda::DD_MMI_HEADER, std::min<size_t>({length, bda::DD_MMI_DATA, r.remaining()}));
  out.Strings.clear();
  for (auto it = data.begin(); it != data.end();) {
    const auto end = std::find(it, data.end(), uint8_t(0));
    out.Strings.emplace_back(it, end);
    // Steps over the zero byte, but stays at the end when the last string has none, as one step
    // further would leave the span.
    it = end == data.end() ? end : end + 1;
  }
  return true;
}

bool DDMMIObject(const TDDMMIAnswer& a, TMMIObject& out) {
  // Strings the answer lacks read as empty, so a short answer still gives a complete object.
  auto text = [&](size_t i) { return i < a.Strings.size() ? a.Strings[i] : std::string(); };
  out = TMMIObject{};
  switch (a.Type) {
    case mkMenu:
    case mkList: {
      out.Kind = int32_t(a.Type);
      SetFieldText(out.Title, text(0));
      SetFieldText(out.SubTitle, text(1));
      SetFieldText(out.BottomLine, text(2));
      // The first three strings are the headings, so item i is string 3 + i. A count of 255 means
      // no items, and larger counts stop at MMIMaxItems.
      const uint32_t count = a.Count == kNoItems ? 0 : std::min<uint32_t>(a.Count, MMIMaxItems);
      for (uint32_t i = 0; i < count; ++i) out.AddItem(text(3 + i));
      return true;
    }
    // Both types are enquiries, where Count is the expected answer length instead of an item
    // count; type 4 hides what is typed.
    case 3:
    case 4:
      out.Kind = mkEnquiry;
      SetFieldText(out.EnquiryText, text(0));
      // The cap keeps a count above INT32_MAX from turning into a negative length.
      out.AnswerLength = int32_t(std::min<uint32_t>(a.Count, INT32_MAX));
      out.Blind = a.Type == 4 ? -1 : 0;
      return true;
    default:
      return false;
  }
}

int32_t TBDACIDigitalDevicesModule::ModuleCount() { return ddModuleCount.load(); }

TBDACIDigitalDevicesModule::TBDACIDigitalDevicesModule(TBDADevice& device, com::ComPtr<dshow::IBaseFilter> ciFilter)
    : TBDACIHandleModule(device), CIFilter(std::move(ciFilter)), menuBuffer_(bda::DD_MMI_BUFFER, 0) {
  // The CAM is reset once per process, by its first module.
  if (++ddModuleCount == 1 && device.HasOption(core::ResetCI)) Method(bda::DD_METHOD_CAM_RESET, {}, ".CamReset");
  // Each tick arrives as WM_TIMER in HandleWindowMessage and leads to one Poll.
  win::SetTimer(Window(), kPollTimer, kPollMs);
  SetCAMPresent(true);
}

// First step of the shutdown sequence, so no poll starts while the menu is closed and the filter
// is released.
void TBDACIDigitalDevicesModule::StopTimers() {
  win::KillTimer(Window(), kPollTimer);
  rtl::Clock().Sleep(100);  // lets a driver call in flight finish
}

// The flag makes sure a module is taken off the process count once only. When the count is back at
// 0, the next module made counts as the first again.
void TBDACIDigitalDevicesModule::CloseVendor() {
  DeviceClosing();
  if (std::exchange(counted_, false)) {
    int32_t n = ddModuleCount.load();
    // A failed exchange reloads n, so the loop retries with the current count and never takes it
    // below 0.
    while (n > 0 && !ddModuleCount.compare_exchange_weak(n, n - 1)) {
    }
  }
}

// Gives up the filter reference early, when the device closes before the module does; later calls
// then find no control interface and return a failure.
void TBDACIDigitalDevicesModule::DeviceClosing() { CIFilter.Reset(); }

// The data buffer goes both ways: replies are sent from it, and for DD_METHOD_GET_MENU the driver
// fills it in place.
com::HRESULT TBDACIDigitalDevicesModule::Method(uint32_t id, std::span<uint8_t> data, const char* logName) {
  auto control = CIFilter ? com::QueryAs<bda::IKsControl>(CIFilter.Get(), bda::IID_IKsControl) : nullptr;
  if (!control) return com::E_FAIL;
  std::vector<uint8_t> request = Request(bda::KSMETHODSETID_DD_CI, id, bda::KSMETHOD_TYPE_SEND);
  uint32_t returned = 0;
  const com::HRESULT hr =
      control->KsMethod(request.data(), uint32_t(request.size()), data.data(), uint32_t(data.size()), &returned);
  if (com::FAILED(hr) && logName) LogText(std::string(ClassName()) + logName, com::HResultText(hr));
  return hr;
}

// The program number is kept even if sending fails, and the result is true either way.
bool TBDACIDigitalDevicesModule::SetChannel(const core::TTuningRec& tuning) {
  ProgramNumber = tuning.SID;
  if (CAMPresent()) SendPmtList();
  return true;
}

// Sends no PMT: the data is just the program number as four little-endian bytes. A negative number
// means that no channel has been set yet.
bool TBDACIDigitalDevicesModule::SendPmtList() {
  if (ProgramNumber < 0) return false;
  auto control = CIFilter ? com::QueryAs<bda::IKsControl>(CIFilter.Get(), bda::IID_IKsControl) : nullptr;
  if (!control) return false;
  std::vector<uint8_t> request = Request(bda::KSPROPSETID_DD_CI, bda::DD_CI_DECRYPT_PROGRAM, bda::KSPROPERTY_TYPE_SET);
  rtl::ByteWriter w;
  w.u32le(uint32_t(ProgramNumber));
  std::vector<uint8_t> data = w.take();
  uint32_t returned = 0;
  const com::HRESULT hr =
      control->KsProperty(request.data(), uint32_t(request.size()), data.data(), uint32_t(data.size()), &returned);
  if (com::FAILED(hr)) LogText(std::string(ClassName()) + ".DecyrptProgram", com::HResultText(hr));
  return com::SUCCEEDED(hr);
}

void TBDACIDigitalDevicesModule::EnterMenu() {
  // The flag is set only on success, so a failed attempt can be repeated, while an open menu is
  // not entered twice.
  if (!MMIActive) MMIActive = com::SUCCEEDED(Method(bda::DD_METHOD_ENTER_MENU, {}, ".EnterCamMenu"));
}

void TBDACIDigitalDevicesModule::CloseMMI() {
  if (!MMIActive) return;
  ClearMMI();
  Method(bda::DD_METHOD_CLOSE_MENU, {}, ".CloseMenu");
  MMIActive = false;
}

// Every reply starts with the id of the menu it answers. A menu or list choice adds the chosen
// number; an enquiry adds the text length, the text and a closing 32-bit zero. The text "1234" is
// thus sent as id, 4, the four characters and 0, and a cancelled enquiry as id, 0, 0.
com::HRESULT TBDACIDigitalDevicesModule::SendMMIAnswer(const TMMIObject& answer, int32_t kind, bool cancel) {
  rtl::ByteWriter w;
  w.u32le(LastMenuId);
  if (kind != mkEnquiry) {
    w.u32le(uint32_t(answer.Answer));
    std::vector<uint8_t> data = w.take();
    return Method(bda::DD_METHOD_MENU_REPLY, data, ".SendCamMenuReply");
  }
  const std::string text = cancel ? std::string() : FieldText(answer.AnswerText);
  w.u32le(uint32_t(text.size()));
  w.bytes(std::string_view(text));
  w.u32le(0);
  std::vector<uint8_t> data = w.take();
  return Method(bda::DD_METHOD_CAM_ANSWER, data, ".SendCamAnswer");
}

// Every timer message is taken as handled here, but only the poll timer's leads to a driver call.
bool TBDACIDigitalDevicesModule::HandleWindowMessage(win::TMessage& m) {
  if (m.Msg != win::WM_TIMER) return false;
  if (m.WParam == kPollTimer) Poll();
  return true;
}

void TBDACIDigitalDevicesModule::Poll() {
  if (CIIdle(Device) || ProgramNumber < 0 || !CIFilter) return;
  std::fill(menuBuffer_.begin(), menuBuffer_.end(), 0);  // nothing of an earlier answer is read again
  // No log name is passed, because a lasting failure would otherwise write ten lines a second.
  if (com::FAILED(Method(bda::DD_METHOD_GET_MENU, menuBuffer_, nullptr))) return;
  TDDMMIAnswer answer;
  if (!ReadDDMMIAnswer(menuBuffer_, answer) || answer.MenuId == LastMenuId) return;  // the same object again
  // The id is stored before the type is checked, so an answer of an unknown type is skipped once
  // and not converted again on each tick. Ids start from 0, so an answer with id 0 at the start
  // counts as already seen.
  LastMenuId = answer.MenuId;
  TMMIObject object;
  if (!DDMMIObject(answer, object)) return;
  SetMMIObject(object);
  // An enquiry can come without EnterMenu; marking it active lets CloseMMI and the shutdown close
  // it at the CAM.
  if (object.Kind == mkEnquiry) MMIActive = true;
  DoMMIEvent();
}

}  // namespace hardware
