/*
 * Drives TechnoTrend tuners through the vendor library: finds the device type from a filter name
 * and the hardware index from a pin medium, opens a handle with both, and sends DiSEqC or antenna
 * power commands on it. The methods check their entry and the handle before calling, so a missing
 * library gives failure results. One shared binding is created on demand under a mutex. The mutex
 * guards its creation and replacement, not the calls made through it.
 */
#include "hardware/vendorlib/UTTBDA.h"

#include <algorithm>
#include <array>
#include <memory>
#include <mutex>

#include "hardware/bda/UFilterPins.h"
#include "platform/bda/PinMediums.h"
#include "platform/com/TaskMem.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/KnownFolders.h"
#include "platform/rtl/Strings.h"

namespace hardware {
namespace {

// In the order of TTEntry, whose values index this table. bdaapiClose is 3 and picks
// "bdaapiClose".
constexpr std::array<const char*, 37> kTTEntryNames = {
    "bdaapiEnumerate", "bdaapiOpen", "bdaapiOpenHWIdx", "bdaapiClose", "bdaapiOpenIR", "bdaapiCloseIR",
    "bdaapiOpenCI", "bdaapiCloseCI", "bdaapiSetDVBTAutoOffsetMode", "bdaapiSetDiSEqCMsg", "bdaapiSetVideoport",
    "bdaapiSetDVBTAntPwr", "bdaapiGetDrvVersion", "bdaapiGetMAC", "bdaapiGetDeviceIDs",
    "bdaapiGetUSBHighspeedMode", "bdaapiGetDVBTAutoOffsetMode", "bdaapiGetDVBTAntPwr", "bdaapiUserEEPROM_Read",
    "bdaapiUserEEPROM_Write", "bdaapiGetHwIdx", "bdaapiOpenCISlim", "bdaapiOpenCIWithoutPointer",
    "bdaapiSetDrvDemuxFilter", "bdaapiCIAnswer", "bdaapiCIConvertCharBuf", "bdaapiCIEnterModuleMenu",
    "bdaapiCIGetSlotStatus", "bdaapiCIMenuAnswer", "bdaapiCIMultiDecode", "bdaapiCIReadDrvDemuxFilterData",
    "bdaapiCIReadPSIFast", "bdaapiCIReadPSIFastDrvDemux", "bdaapiCIReadPSIFastWithPMT", "bdaapiDelDrvDemuxFilter",
    "bdaapiGetDevNameAndFEType", "bdaapiGetTuneStats",
};
static_assert(kTTEntryNames.size() == size_t(TTEntry::bdaapiGetTuneStats) + 1);

// The library's C entries; status 0 is success.
using TOpenHWIdx = intptr_t (*)(uint32_t deviceType, uint32_t hardwareIndex);
using TClose = int32_t (*)(intptr_t handle);
using TSetDiSEqCMsg = int32_t (*)(intptr_t handle, const uint8_t* message, uint8_t length, uint8_t repeat,
                                  uint8_t toneBurst, uint8_t last);
using TSetDVBTAntPwr = int32_t (*)(intptr_t handle, int32_t on);

constexpr uint8_t kFlagBurst = 0x04;
constexpr uint8_t kFlagBurstB = 0x08;
constexpr uint8_t kFlagLast = 0x10;
constexpr uint32_t kSettleMs = 250;
constexpr uint32_t kUnicableSettleMs = 10;

}  // namespace

// An empty name selects the default library. Without a program folder only the system search for
// the name is left.
TTechnotrendBDA::TTechnotrendBDA(const std::string& libraryFile) {
  const std::string name = libraryFile.empty() ? std::string(kDefaultLibrary) : libraryFile;
  if (auto folder = rtl::ProgramFolder())
    lib_.Load({rtl::IncludeTrailingPathDelimiter(*folder) + name, name}, kTTEntryNames);
  else
    lib_.Load({name}, kTTEntryNames);
}

intptr_t TTechnotrendBDA::OpenHWIdx(int32_t deviceType, dshow::IBaseFilter* tunerFilter) {
  auto open = lib_.EntryAs<TOpenHWIdx>(size_t(TTEntry::bdaapiOpenHWIdx));
  // These checks come first, so the filter's pins are not queried when the call can't be made.
  if (deviceType == ttNone || !open || !tunerFilter) return kTTInvalidHandle;
  // An index that can't be read arrives as 0 and is still passed on, so the library decides
  // whether to accept it.
  return open(uint32_t(deviceType), GetTTHardwareIndex(tunerFilter));
}

bool TTechnotrendBDA::Close(intptr_t handle) {
  auto close = lib_.EntryAs<TClose>(size_t(TTEntry::bdaapiClose));
  return close && handle != kTTInvalidHandle && close(handle) == 0;
}

bool TTechnotrendBDA::SetDVBTAntPwr(intptr_t handle, bool on) {
  auto setPower = lib_.EntryAs<TSetDVBTAntPwr>(size_t(TTEntry::bdaapiSetDVBTAntPwr));
  return setPower && handle != kTTInvalidHandle && setPower(handle, on ? 1 : 0) == 0;
}

bool TTechnotrendBDA::SendDiSEqC(intptr_t handle, const TDiSEqCStep& step, bool& firstSendDone,
                                 uint32_t slotFrequency) {
  auto send = lib_.EntryAs<TSetDiSEqCMsg>(size_t(TTEntry::bdaapiSetDiSEqCMsg));
  if (!send || handle == kTTInvalidHandle) return false;
  // The B flag counts only together with the burst flag. Flags 0x14 give burst 1 and last 1, 0x1C
  // gives burst 2 and last 1, and 0x08 alone gives no burst.
  const uint8_t burst = !(step.Flags & kFlagBurst) ? 0 : (step.Flags & kFlagBurstB) ? 2 : 1;
  const auto length = uint8_t(std::min<size_t>(step.Length, step.Payload.size()));
  if (!firstSendDone) {
    // The flag is set only when the library accepts the send. After a failure there is no pause,
    // and the next step tries the extra send again.
    firstSendDone = send(handle, step.Payload.data(), length, 0, burst, 1) == 0;
    if (firstSendDone) rtl::Clock().Sleep(slotFrequency > 0 ? kUnicableSettleMs : kSettleMs);
  }
  // Sent in either case, and this send alone decides the result.
  return send(handle, step.Payload.data(), length, 0, burst, (step.Flags & kFlagLast) ? 1 : 0) == 0;
}

namespace {
// Must be held while the slot from TTApiSlot is read or changed.
std::mutex gTTApiLock;
std::unique_ptr<TTechnotrendBDA>& TTApiSlot() {
  static std::unique_ptr<TTechnotrendBDA> api;
  return api;
}
}  // namespace

TTechnotrendBDA& GetTechnotrendApi() {
  std::lock_guard lock(gTTApiLock);
  auto& api = TTApiSlot();
  // A binding whose library failed to load also fills the slot, so loading is not tried again
  // until ReloadTechnotrendApi empties it.
  if (!api) api = std::make_unique<TTechnotrendBDA>();
  // The reference outlives the lock and becomes invalid once ReloadTechnotrendApi runs.
  return *api;
}

void ReloadTechnotrendApi() {
  std::lock_guard lock(gTTApiLock);
  TTApiSlot().reset();
}

// The first match wins, from full tuner names to the maker's name alone. Full names must match in
// case, while PINNACLE and TECHNOTREND match in any case. "Technotrend X" gives ttBudget, and a
// name with both makers gives ttPinnacle.
TTDeviceType TechnotrendDeviceType(const std::string& name) {
  const auto has = [&](const char* part) { return name.find(part) != std::string::npos; };
  const std::string upper = rtl::UpperCase(name);
  if (has("USB 2.0 BDA DVB-C Tuner") || has("USB 2.0 BDA DVB-T Tuner") || has("USB 2.0 BDA DVB-S Tuner"))
    return ttUsb2;
  if (has("TTHybridTV BDA DVBT Tuner")) return ttHybrid;
  if (has("TechnoTrend BDA/DVB-C Tuner") || has("TechnoTrend BDA/DVB-S Tuner") || has("7162 BDA DVBS Tuner") ||
      has("TechnoTrend BDA/DVB-T Tuner"))
    return ttBudget;
  if (upper.find("PINNACLE") != std::string::npos) return ttPinnacle;
  if (has("TT-premium BDA DVBS Tuner")) return ttPremium;
  if (upper.find("TECHNOTREND") != std::string::npos) return ttBudget;
  return ttNone;
}

uint32_t GetTTHardwareIndex(dshow::IBaseFilter* tunerFilter) {
  com::ComPtr<dshow::IPin> pin;
  if (!GetOutputPin(tunerFilter, pin)) return 0;
  com::ComPtr<bda::IKsPin> ksPin;
  if (com::FAILED(pin->QueryInterface(bda::IID_IKsPin, reinterpret_cast<void**>(ksPin.Put())))) return 0;
  bda::KSMULTIPLE_ITEM* block = nullptr;
  if (com::FAILED(ksPin->KsQueryMediums(&block)) || !block) return 0;
  // The mediums are read into a vector before the block is freed. The block belongs to this
  // function once KsQueryMediums has returned it.
  const std::vector<bda::REGPINMEDIUM> mediums = bda::ReadMediumList(block);
  com::CoTaskMemFree(block);
  return mediums.empty() ? 0 : mediums.front().dw1;
}

bool TTSendDiSEqC(intptr_t handle, const TDiSEqCStep& step, bool& firstSendDone, uint32_t slotFrequency) {
  return GetTechnotrendApi().SendDiSEqC(handle, step, firstSendDone, slotFrequency);
}

}  // namespace hardware
