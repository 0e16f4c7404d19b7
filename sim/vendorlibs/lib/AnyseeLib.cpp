// The simulated Anysee CI library (ciApi, also placed as ciApiN). Strings the
// control sets: "devices" (the device paths the list reports); values
// "deviceNumber<i>" (the number of device i, default i). anyseeCI_Control
// and anyseeSetanyseeCIPMTSection answer 0 for success.
//
// The library reports to the window given to anyseeOpenCILib, through the
// world hook's PostWindowMessage. Events fired through the control:
//   "State" args {state}: message 6689 with the state
//   "MMI" args {item count, enquiry form, blind length, answer length},
//       texts {CAM name, title, subtitle, bottom, items...}: message 6688
//       with the address of a record the library keeps while it is loaded
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "platform/bda/VendorCiLibraries.h"
#include "sim/vendorlibs/lib/LibraryState.h"

namespace {

using sim::vendorlibs::State;

std::mutex lock;
uint32_t window = 0;
std::deque<std::vector<uint8_t>> records;  // guarded by lock

void PutI32(std::vector<uint8_t>& b, size_t at, int64_t v) {
  for (size_t i = 0; i < 4; ++i) b[at + i] = uint8_t(uint64_t(v) >> (8 * i));
}

void PutText(std::vector<uint8_t>& b, size_t at, const std::string& text) {
  std::memcpy(b.data() + at, text.data(), std::min(text.size(), bda::ANYSEE_TEXT));
}

void FireEvent(const std::string& event, const std::vector<int64_t>& args, const std::vector<std::string>& texts) {
  const auto arg = [&](size_t i) { return i < args.size() ? args[i] : 0; };
  const auto text = [&](size_t i) { return i < texts.size() ? texts[i] : std::string(); };
  uint32_t target = 0;
  intptr_t address = 0;
  {
    std::lock_guard lk(lock);
    target = window;
    if (event == "MMI") {
      std::vector<uint8_t> r(bda::ANYSEE_MMI_RECORD_SIZE, 0);
      PutI32(r, bda::AMR_ITEM_COUNT, arg(0));
      PutI32(r, bda::AMR_ENQUIRY_FORM, arg(1));
      PutI32(r, bda::AMR_BLIND_LENGTH, arg(2));
      PutI32(r, bda::AMR_ANSWER_LENGTH, arg(3));
      PutText(r, bda::AMR_CAM_NAME, text(0));
      PutText(r, bda::AMR_TITLE, text(1));
      PutText(r, bda::AMR_SUBTITLE, text(2));
      PutText(r, bda::AMR_BOTTOM, text(3));
      for (size_t i = 4; i < texts.size() && i - 4 < bda::ANYSEE_MAX_ITEMS; ++i)
        PutText(r, bda::AMR_ITEMS + (i - 4) * bda::ANYSEE_TEXT, texts[i]);
      records.push_back(std::move(r));
      address = intptr_t(records.back().data());
    }
  }
  if (target == 0) return;
  if (event == "State") State().World().PostWindowMessage(target, bda::WM_ANYSEE_CI_STATES, uintptr_t(arg(0)), 0);
  if (event == "MMI") State().World().PostWindowMessage(target, bda::WM_ANYSEE_MMI, 0, address);
}

[[maybe_unused]] const bool registered = [] {
  State().OnEvent(FireEvent);
  return true;
}();

}  // namespace

SIM_EXPORT int32_t CreateDtvCIAPI(intptr_t* api) {
  const int32_t r = int32_t(State().Call("CreateDtvCIAPI", {}, {}, api ? 1 : 0));
  if (r != 0) *api = 0x5EE;
  return r;
}

SIM_EXPORT int32_t DestroyDtvCIAPI(intptr_t* api) {
  const int32_t r = int32_t(State().Call("DestroyDtvCIAPI", {api ? *api : 0}, {}, 1));
  if (api) *api = 0;
  return r;
}

SIM_EXPORT int32_t GetanyseeNumberofDevicesEx(intptr_t api, uint8_t* list) {
  const auto paths = State().Strings("devices");
  const size_t count = std::min(paths.size(), bda::ANYSEE_MAX_DEVICES);
  const int32_t r = int32_t(State().Call("GetanyseeNumberofDevicesEx", {api}, {}, list ? int64_t(count) : 0));
  if (!list) return r;
  std::vector<uint8_t> block(bda::ANYSEE_DEVICE_LIST_SIZE, 0);
  for (size_t i = 0; i < count; ++i) {
    std::memcpy(block.data() + bda::ADL_PATHS + i * bda::ANYSEE_TEXT, paths[i].data(),
                std::min(paths[i].size(), bda::ANYSEE_TEXT - 1));
    PutI32(block, bda::ADL_NUMBERS + 4 * i, State().Value("deviceNumber" + std::to_string(i), int64_t(i)));
  }
  std::memcpy(list, block.data(), block.size());
  return r;
}

SIM_EXPORT int32_t anyseeOpenCILib(uint32_t hwnd, int32_t deviceNumber) {
  {
    std::lock_guard lk(lock);
    window = hwnd;
  }
  return int32_t(State().Call("anyseeOpenCILib", {hwnd, deviceNumber}, {}, 1));
}

SIM_EXPORT int32_t anyseeCI_Control(int32_t command, int32_t* value, int32_t reserved) {
  return int32_t(State().Call("anyseeCI_Control", {command, value ? *value : -1, reserved}, {}, 0));
}

SIM_EXPORT int32_t anyseeSetanyseeCIPMTSection(int32_t length, const uint8_t* section) {
  const bool valid = section && length > 0 && length <= 4096;
  std::vector<uint8_t> bytes;
  if (valid) bytes.assign(section, section + length);
  return int32_t(State().Call("anyseeSetanyseeCIPMTSection", {length}, std::move(bytes), valid ? 0 : 1));
}
