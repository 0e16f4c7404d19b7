/*
 * Opens the CI property set of a tuner and passes CI access buffers to and from it. The friendly
 * name selects a mode: modes 1 and 2 use the property set of the filter itself, modes 3 and 4 that
 * of its input pin, reached after a graph is built. CI_OpenDevice prepares the device locally and
 * then stores it in g_device, from which KS_SetCiAccess and KS_GetCiAccess take the mode and
 * property for each call. g_deviceMutex guards that state and g_ksMutex the transfers; the two are
 * not held together.
 */
#include "camlib/CiDevice.h"

#include <mutex>

#include "camlib/BdaGraph.h"
#include "camlib/Log.h"
#include "platform/com/ComPtr.h"

namespace {

// Members are destroyed in reverse order, so property must stay behind graph to be released before
// it.
struct TDevice {
  int mode = 0;
  // Borrowed: no reference is added or released here.
  bda::IBaseFilter* filter = nullptr;
  CBDAGraph graph;  // modes 3-4
  com::ComPtr<bda::IKsPropertySet> property;
};

std::mutex g_ksMutex;  // the KS access mutex: around every property Set and Get
std::mutex g_deviceMutex;
TDevice g_device;

struct TModeName {
  const char16_t* name;
  int mode;
};
constexpr TModeName kModes[] = {
    {u"Qex 4410 CI Tuner", 1},
    {u"Qex DVBC Tuner", 2},
    {u"Qex 7730 DVBS/S2 Tuner A", 3},
    {u"Qex 7730 DVBS/S2 Tuner B", 4},
};

std::string Narrow(const char16_t* text) {
  std::string out;
  for (; *text; ++text) out += *text < 0x80 ? char(*text) : '?';  // ANSI: no other pin names matter
  return out;
}

int Access(bool set, uint8_t* buffer) {
  int mode;
  com::ComPtr<bda::IKsPropertySet> property;
  {
    // The copied pointer keeps its own reference, so a CI_CloseDevice on another thread cannot
    // release the property set in the middle of the call.
    std::lock_guard g(g_deviceMutex);
    mode = g_device.mode;
    property = g_device.property;
  }
  // 1 is not a COM failure, as those are negative; a caller that tests only the sign would take it
  // for success.
  if (mode == 0 || !property) return 1;
  const bool onFilter = mode <= 2;
  const com::GUID& setId = onFilter ? bda::KSPROPSETID_CtrlCiAccess : bda::KSPROPSETID_BdaCiAccess;
  const uint32_t id = onFilter ? bda::KSPROPERTY_CTRL_CI_ACCESS : bda::KSPROPERTY_BDA_CI_ACCESS;
  uint32_t support = 0;
  com::HRESULT hr = property->QuerySupported(setId, id, &support);
  if (com::FAILED(hr)) {
    LOG_Debug(onFilter ? "ERROR: Qexmedia  KSPROPERTY_CTRL_CI_ACCESS not supported!"
                       : "ERROR: Qexmedia  KSPROPERTY_BDA_CI_ACCESS not supported!");
    return hr;
  }
  {
    std::lock_guard g(g_ksMutex);
    const uint32_t size = bda::CI_ACCESS_BUFFER_SIZE;
    if (set) {
      // The same buffer serves as instance data and as property data.
      hr = property->Set(setId, id, buffer, size, buffer, size);
    } else {
      uint32_t returned = 0;
      hr = property->Get(setId, id, buffer, size, buffer, size, &returned);
    }
  }
  if (com::FAILED(hr)) {
    if (set)
      LOG_Debug(onFilter ? "FAILED: Qexmedia  KSPROPERTY_CTRL_CI_ACCESS set failed!"
                         : "FAILED: Qexmedia Set KSPROPERTY_BDA_CI_ACCESS failed!");
    else
      LOG_Debug(onFilter ? "FAILED: Qexmedia  KSPROPERTY_CTRL_CI_ACCESS get failed!"
                         : "FAILED: Qexmedia   KSPROPERTY_BDA_CI_ACCESS failed!");
  }
  return hr;
}

}  // namespace

int CI_DeviceModeFromName(const std::u16string& friendlyName) {
  // The whole name must match: a suffix behind "Qex DVBC Tuner" gives 0 instead of 2.
  for (const TModeName& m : kModes)
    if (friendlyName == m.name) return m.mode;
  return 0;
}

int CI_DeviceMode() {
  std::lock_guard g(g_deviceMutex);
  return g_device.mode;
}

bda::IPin* FindPinByName(bda::IBaseFilter* filter, const char* text) {
  if (!filter) return nullptr;
  com::ComPtr<bda::IEnumPins> pins;
  if (com::FAILED(filter->EnumPins(pins.Put())) || !pins) return nullptr;
  bda::IPin* found = nullptr;
  for (;;) {
    bda::IPin* pin = nullptr;
    uint32_t fetched = 0;
    if (pins->Next(1, &pin, &fetched) != com::S_OK || fetched != 1 || !pin) break;
    bda::PIN_INFO info{};
    const bool named = com::SUCCEEDED(pin->QueryPinInfo(&info));
    // QueryPinInfo hands out a reference to the filter, which would leak without this.
    if (named && info.pFilter) info.pFilter->Release();
    if (named && Narrow(info.achName).find(text) != std::string::npos) {
      if (found) found->Release();
      found = pin;  // the last match wins
    } else {
      pin->Release();
    }
  }
  // The returned pin carries a reference that passes to the caller.
  return found;
}

void CI_CloseDevice() {
  TDevice old;
  {
    std::lock_guard g(g_deviceMutex);
    std::swap(old, g_device);
  }
  // Released here, outside the lock: the pin's property, then the graph.
}

int CI_OpenDevice(bda::IBaseFilter* filter, const std::u16string& friendlyName) {
  // Frees the old property and graph before a new graph is built, possibly on the same tuner.
  CI_CloseDevice();
  TDevice dev;
  dev.filter = filter;
  dev.mode = CI_DeviceModeFromName(friendlyName);
  // Stays 0 for an unknown name, a failed graph build or a missing pin or pin property set; Access
  // then returns 1.
  int result = 0;
  if (dev.mode == 1 || dev.mode == 2) {
    result = filter ? filter->QueryInterface(bda::IID_IKsPropertySet, reinterpret_cast<void**>(dev.property.Put()))
                    : com::E_POINTER;
  } else if (dev.mode == 3 || dev.mode == 4) {
    // The tuner shows its CI pin only once a network provider is connected to it.
    if (!dev.graph.Build(filter, friendlyName)) {
      // Started without CI access.
    } else if (com::ComPtr<bda::IPin> pin(FindPinByName(filter, "Input0"), false);
               !pin || com::FAILED(pin->QueryInterface(bda::IID_IKsPropertySet, reinterpret_cast<void**>(dev.property.Put())))) {
      LOG_Debug("TunerFilter QueryInterface Failed");
      dev.property.Reset();
    } else {
      uint32_t support = 0;
      result = dev.property->QuerySupported(bda::KSPROPSETID_BdaCiAccess, bda::KSPROPERTY_BDA_CI_ACCESS, &support);
      if (com::FAILED(result)) LOG_Debug("ERROR: Qexmedia  KSPROPERTY_BDA_CI_ACCESS not supported!");
    }
  }
  std::lock_guard g(g_deviceMutex);
  // Stored whatever the result, so CI_DeviceMode reports the mode even after a failed open.
  g_device = std::move(dev);
  return result;
}

// No length is passed, so buffer must hold CI_ACCESS_BUFFER_SIZE bytes in both directions.
int KS_SetCiAccess(uint8_t* buffer) { return Access(true, buffer); }
int KS_GetCiAccess(uint8_t* buffer) { return Access(false, buffer); }
