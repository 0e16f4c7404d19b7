/*
 * Drives a CAM through a vendor library whose entries are bound by name at run time. The
 * constructor asks the plain library for its device list, picks the number that belongs to the
 * given path, loads the library for that number and opens the CI with a hidden window. Commands
 * then go out as key codes through one control entry, while CAM states and MMI records come back
 * as window messages. WindowProc keeps the latest record in mmi_ and flags it as new, and
 * GetMMIObject hands it out. The menu request flag links the two directions, since it decides how
 * an incoming record is classified.
 */
#include "hardware/vendorlib/UAnyseeCam.h"

#include <algorithm>
#include <array>
#include <vector>

#include "platform/bda/VendorCiLibraries.h"
#include "platform/rtl/ByteReader.h"
#include "platform/rtl/KnownFolders.h"
#include "platform/rtl/Strings.h"
#include "platform/win/HiddenWindow.h"
#include "platform/win/Library.h"

namespace hardware {
namespace {

// The values index kAnyseeEntryNames, so both lists must keep the same order.
enum AnyseeEntry { CreateApi, DestroyApi, OpenCILib, CIControl, SetPMTSection };
constexpr std::array<const char*, 5> kAnyseeEntryNames = {"CreateDtvCIAPI", "DestroyDtvCIAPI", "anyseeOpenCILib",
                                                     "anyseeCI_Control", "anyseeSetanyseeCIPMTSection"};
// The constructor addresses these by literal index: 0 creates, 1 destroys, 2 fills the list.
constexpr std::array<const char*, 3> kListNames = {"CreateDtvCIAPI", "DestroyDtvCIAPI", "GetanyseeNumberofDevicesEx"};

using TApiFn = int32_t (*)(intptr_t* api);
using TListFn = int32_t (*)(intptr_t api, uint8_t* list);
using TOpenFn = int32_t (*)(uint32_t window, int32_t deviceNumber);
using TControlFn = int32_t (*)(int32_t command, int32_t* value, int32_t reserved);
using TSetPmtFn = int32_t (*)(int32_t length, const uint8_t* section);

// 2 gives ciApi2.dll; 0 and the "not found" number -1 both give ciApi.dll.
std::string LibraryName(int32_t n) { return n > 0 ? "ciApi" + std::to_string(n) + ".dll" : "ciApi.dll"; }

std::string InProgramFolder(const std::string& name) {
  return rtl::IncludeTrailingPathDelimiter(rtl::ProgramFolder().value_or(".")) + name;
}

// A zero-terminated text of at most max characters from a fixed field.
std::string FieldAt(std::span<const uint8_t> block, size_t offset, size_t size, size_t max) {
  // A field with no zero byte yields min(size, max) characters, so the text never depends on a
  // terminator being present.
  rtl::ByteReader r(block);
  r.seek(offset);
  const auto field = r.bytes(std::min(size, max));
  std::string text;
  for (uint8_t c : field) {
    if (c == 0) break;
    text.push_back(char(c));
  }
  return text;
}

int32_t I32At(std::span<const uint8_t> block, size_t offset) {
  rtl::ByteReader r(block);
  r.seek(offset);
  return r.i32le();
}

// The part of a device path that names the device: up to and including its first "{".
std::string DevicePrefix(const std::string& path) {
  const size_t brace = path.find('{');
  // Without a brace the result is empty, which callers treat as "nothing to compare" and which
  // cannot equal a real prefix.
  return brace == std::string::npos ? std::string() : path.substr(0, brace + 1);
}

}  // namespace

std::string AnyseeLibraryFile(int32_t n) {
  const std::string name = LibraryName(n);
  if (win::FindLibraryFile(InProgramFolder(name))) return InProgramFolder(name);
  // For n = 2 the order is ciApi2.dll in the program folder, ciApi2.dll in the current folder,
  // then ciApi.dll in the program folder, and last the bare name ciApi.dll.
  if (n > 0 && !win::FindLibraryFile("./" + name)) {
    const std::string plain = LibraryName(0);
    return win::FindLibraryFile(InProgramFolder(plain)) ? InProgramFolder(plain) : plain;
  }
  return name;
}

int32_t AnyseeDeviceNumber(std::span<const uint8_t> list, int32_t count, const std::string& deviceID) {
  if (count <= 0) return -1;
  const auto numberOf = [&](size_t i) { return I32At(list, bda::ADL_NUMBERS + 4 * i); };
  // A single device is taken without comparing paths, so it is found even when deviceID has no
  // brace.
  if (count == 1) return numberOf(0);
  const std::string wanted = DevicePrefix(deviceID);
  if (wanted.empty()) return -1;  // no path part to compare
  // The count comes from the library; the cap keeps the loop within the path slots of the list.
  const size_t n = std::min<size_t>(size_t(count), bda::ANYSEE_MAX_DEVICES);
  for (size_t i = 0; i < n; ++i) {
    const std::string path = FieldAt(list, bda::ADL_PATHS + i * bda::ANYSEE_TEXT, bda::ANYSEE_TEXT, bda::ANYSEE_TEXT);
    if (DevicePrefix(path) == wanted) return numberOf(i);
  }
  return -1;
}

TMMIObject ReadAnyseeMMIRecord(std::span<const uint8_t> record, bool menuRequested, std::string& camName) {
  constexpr size_t kText = MMITextSize - 1;
  TMMIObject o;
  SetFieldText(o.Title, FieldAt(record, bda::AMR_TITLE, bda::ANYSEE_TEXT, kText));
  SetFieldText(o.SubTitle, FieldAt(record, bda::AMR_SUBTITLE, bda::ANYSEE_TEXT, kText));
  SetFieldText(o.BottomLine, FieldAt(record, bda::AMR_BOTTOM, bda::ANYSEE_TEXT, kText));
  // A negative count becomes 0 and a large one MMIMaxItems, so the loop stays inside o.Items.
  const int32_t count = std::clamp<int32_t>(I32At(record, bda::AMR_ITEM_COUNT), 0, int32_t(MMIMaxItems));
  for (int32_t i = 0; i < count; ++i)
    SetFieldText(o.Items[i], FieldAt(record, bda::AMR_ITEMS + size_t(i) * bda::ANYSEE_TEXT, bda::ANYSEE_TEXT,
                                     MMIItemSize - 1));
  o.ItemCount = count;
  // The form value selects which of two length fields holds the expected answer length, and a
  // hidden entry is marked with Blind = -1.
  const bool hidden = I32At(record, bda::AMR_ENQUIRY_FORM) == 1;
  o.Blind = hidden ? -1 : 0;
  o.AnswerLength = I32At(record, hidden ? bda::AMR_BLIND_LENGTH : bda::AMR_ANSWER_LENGTH);
  o.Reserved = 0;
  SetFieldText(o.EnquiryText, FieldAt(record, bda::AMR_TITLE, bda::ANYSEE_TEXT, kText));
  // A positive answer length wins over a pending menu request, so a PIN prompt inside a menu is
  // still an enquiry.
  o.Kind = o.AnswerLength > 0 ? mkEnquiry : menuRequested ? mkMenu : mkList;
  camName = FieldAt(record, bda::AMR_CAM_NAME, bda::ANYSEE_TEXT, bda::ANYSEE_TEXT);
  return o;
}

TAnyseeCam::TAnyseeCam(const std::string& deviceID, core::TBaseLogger* log) : log_(log ? *log : core::GetLog()) {
  Forget();
  int32_t count = 0;
  std::vector<uint8_t> list(bda::ANYSEE_DEVICE_LIST_SIZE, 0);
  {
    // This binding serves the device list only; the one kept in lib_ may be a different file,
    // chosen by the number found here.
    TVendorLibrary lister;
    if (!lister.Load({AnyseeLibraryFile(0)}, kListNames)) return;
    intptr_t api = 0;
    if (auto create = lister.EntryAs<TApiFn>(0)) create(&api);
    if (auto get = lister.EntryAs<TListFn>(2)) count = get(api, list.data());
    if (auto destroy = lister.EntryAs<TApiFn>(1)) destroy(&api);
  }
  if (count <= 0) return;
  deviceNumber_ = AnyseeDeviceNumber(list, count, deviceID);
  lib_.Load({AnyseeLibraryFile(deviceNumber_)}, kAnyseeEntryNames);
  if (auto create = lib_.EntryAs<TApiFn>(CreateApi)) create(&apiObject_);
  // The window must exist before the open call, which passes its handle to the library as the
  // target for messages. The handler captures this, so the object must stay at one address.
  window_ = win::AllocateHWnd([this](win::TMessage& m) { WindowProc(m); });
  auto open = lib_.EntryAs<TOpenFn>(OpenCILib);
  if (open && lib_.Entry(CIControl)) {
    open(window_.value, deviceNumber_);
    Control(bda::ANYSEE_CI_OPEN, nullptr);
  }
}

TAnyseeCam::~TAnyseeCam() {
  // The window goes first so that no message reaches a half-destroyed object. The API object must
  // be released before Unload, because the destroy entry lives in the library.
  if (window_) win::DeallocateHWnd(window_);
  if (auto destroy = lib_.EntryAs<TApiFn>(DestroyApi); destroy && apiObject_ != 0) destroy(&apiObject_);
  lib_.Unload();
}

// Clears what was learned from the CAM but keeps the library, window and device number, so a later
// ready state can make the CAM present again.
void TAnyseeCam::Forget() {
  present_ = false;
  camTitle_.clear();
  mmi_ = TMMIObject{};
  menuRequested_ = false;
}

int32_t TAnyseeCam::Control(int32_t command, int32_t* value) {
  auto control = lib_.EntryAs<TControlFn>(CIControl);
  return control ? control(command, value, 0) : int32_t(com::E_FAIL);
}

com::HRESULT TAnyseeCam::Key(int32_t code) {
  if (!lib_.Entry(CIControl)) return com::E_FAIL;
  return com::HRESULT(Control(bda::ANYSEE_CI_KEY, &code));
}

// True only when the entry exists and returns 0.
bool TAnyseeCam::SetPMT(std::span<const uint8_t> section) {
  auto set = lib_.EntryAs<TSetPmtFn>(SetPMTSection);
  return set && set(int32_t(section.size()), section.data()) == 0;
}

com::HRESULT TAnyseeCam::EnterMenu() {
  // Set before the key is sent, so that a record arriving in response is already read as a menu.
  // It stays set until CloseMenu or Forget.
  menuRequested_ = true;
  return Key(bda::ANYSEE_KEY_MENU);
}

com::HRESULT TAnyseeCam::CloseMenu() {
  const com::HRESULT r = Key(bda::ANYSEE_KEY_EXIT);
  menuRequested_ = false;
  return r;
}

// dst is filled on every call, but isNew is true just once per received record, because reading
// clears the flag.
void TAnyseeCam::GetMMIObject(TMMIObject& dst, bool& isNew) {
  dst = mmi_;
  isNew = newObject_;
  newObject_ = false;
}

com::HRESULT TAnyseeCam::SendMMIAnswer(const TMMIObject& answer, bool cancel) {
  if (!lib_.Entry(CIControl)) return com::E_FAIL;
  if (cancel) {
    // Confirming here would choose the highlighted item or send an empty answer.
    mmi_ = TMMIObject{};
    return CloseMenu();
  }
  if (answer.Kind == mkMenu) {
    // The presses count from the first item: answer 3 sends "next" twice, then OK.
    for (int32_t i = 1; i < answer.Answer; ++i) Key(bda::ANYSEE_KEY_NEXT);
  } else {
    std::string text = FieldText(answer.AnswerText);
    // With no text the number itself is typed, so Answer 25 is sent as the digits 2 and 5.
    if (text.empty()) text = std::to_string(answer.Answer);
    for (char c : text)
      if (c >= '0' && c <= '9') Key(c - '0' + 1);
  }
  // Only the result of this confirming key is returned; those of the earlier presses are not
  // looked at.
  const com::HRESULT r = Key(bda::ANYSEE_KEY_OK);
  mmi_ = TMMIObject{};
  return r;
}

void TAnyseeCam::WindowProc(win::TMessage& m) {
  if (m.Msg == bda::WM_ANYSEE_CI_STATES) {
    const auto state = int32_t(m.WParam);
    log_.LogText(-1, "TAnyseeCam WM_ANYSEE_CI_STATES", "State: " + std::to_string(state));
    // Removal also drops the menu request and any stored record. States other than these and ready
    // are logged and change nothing.
    if (state == bda::ANYSEE_STATE_REMOVED || state == bda::ANYSEE_STATE_NO_CAM) Forget();
    if (state == bda::ANYSEE_STATE_READY) present_ = true;
    return;
  }
  if (m.Msg == bda::WM_ANYSEE_MMI) {
    if (m.LParam == 0) return;
    // LParam carries the address of a fixed-size record. It is decoded into mmi_ and camTitle_
    // here, so the pointer is not kept after the message.
    const std::span record(reinterpret_cast<const uint8_t*>(m.LParam), bda::ANYSEE_MMI_RECORD_SIZE);
    mmi_ = ReadAnyseeMMIRecord(record, menuRequested_, camTitle_);
    newObject_ = true;
    return;
  }
  m.Result = win::DefWindowProc(window_, m.Msg, m.WParam, m.LParam);
}

}  // namespace hardware
