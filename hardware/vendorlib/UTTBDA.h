#pragma once
// The TechnoTrend driver library (ttBdaDrvApi_Dll.dll): DiSEqC, antenna power
// and the CI slot of TechnoTrend BDA tuners. Device handles are -1 when none.
#include <cstdint>
#include <string>

#include "hardware/diseqc/UDiSEqC.h"
#include "hardware/vendorlib/UVendorLibrary.h"
#include "platform/dshow/FilterInterfaces.h"

namespace hardware {

// Bound entries, in binding order.
enum class TTEntry {
  bdaapiEnumerate, bdaapiOpen, bdaapiOpenHWIdx, bdaapiClose, bdaapiOpenIR, bdaapiCloseIR, bdaapiOpenCI,
  bdaapiCloseCI, bdaapiSetDVBTAutoOffsetMode, bdaapiSetDiSEqCMsg, bdaapiSetVideoport, bdaapiSetDVBTAntPwr,
  bdaapiGetDrvVersion, bdaapiGetMAC, bdaapiGetDeviceIDs, bdaapiGetUSBHighspeedMode, bdaapiGetDVBTAutoOffsetMode,
  bdaapiGetDVBTAntPwr, bdaapiUserEEPROM_Read, bdaapiUserEEPROM_Write, bdaapiGetHwIdx, bdaapiOpenCISlim,
  bdaapiOpenCIWithoutPointer, bdaapiSetDrvDemuxFilter, bdaapiCIAnswer, bdaapiCIConvertCharBuf,
  bdaapiCIEnterModuleMenu, bdaapiCIGetSlotStatus, bdaapiCIMenuAnswer, bdaapiCIMultiDecode,
  bdaapiCIReadDrvDemuxFilterData, bdaapiCIReadPSIFast, bdaapiCIReadPSIFastDrvDemux, bdaapiCIReadPSIFastWithPMT,
  bdaapiDelDrvDemuxFilter, bdaapiGetDevNameAndFEType, bdaapiGetTuneStats,
};

// Device types as the library takes them.
enum TTDeviceType : int32_t {
  ttNone = 0, ttBudget = 1, ttHybrid = 2, ttUsb2 = 3, ttPinnacle = 4, ttPremium = 6,
};

constexpr intptr_t kTTInvalidHandle = -1;

class TTechnotrendBDA {
public:
  static constexpr char kDefaultLibrary[] = "ttBdaDrvApi_Dll.dll";

  // The program folder's copy first, then the name alone (system search).
  explicit TTechnotrendBDA(const std::string& libraryFile = kDefaultLibrary);

  bool IsNotLoaded() const { return !lib_.Loaded(); }
  // Null when not loaded or the library lacks it.
  void* Entry(TTEntry e) const { return lib_.Entry(size_t(e)); }

  // -1 for type 0, without library or entry, a null filter, or when the library refuses.
  intptr_t OpenHWIdx(int32_t deviceType, dshow::IBaseFilter* tunerFilter);
  bool Close(intptr_t handle);
  bool SetDVBTAntPwr(intptr_t handle, bool on);
  // One DiSEqC step. firstSendDone is the device's first-tune flag: while it
  // is false the step is sent once more ahead, with the last argument 1, and
  // a settle pause follows (10 ms on Unicable, slotFrequency > 0, else 250 ms).
  bool SendDiSEqC(intptr_t handle, const TDiSEqCStep& step, bool& firstSendDone, uint32_t slotFrequency);

private:
  TVendorLibrary lib_;
};

// The process-wide binding, loaded on first use and kept to program end.
TTechnotrendBDA& GetTechnotrendApi();
// Drops the binding so that the next use loads the library again: for a test
// that places a library of its own in a program folder of its own. Nothing
// may hold the old binding then.
void ReloadTechnotrendApi();

TTDeviceType TechnotrendDeviceType(const std::string& friendlyName);
// The Id of the first medium of the filter's first output pin; 0 when a step fails.
uint32_t GetTTHardwareIndex(dshow::IBaseFilter* tunerFilter);
// SendDiSEqC on the process-wide binding.
bool TTSendDiSEqC(intptr_t handle, const TDiSEqCStep& step, bool& firstSendDone, uint32_t slotFrequency);

}  // namespace hardware
