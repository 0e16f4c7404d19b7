#include "hardware/bda/UFilterPins.h"

namespace hardware {

com::HRESULT GetPinByDirection(dshow::IBaseFilter* filter, dshow::PIN_DIRECTION direction, int index,
                               com::ComPtr<dshow::IPin>& pin) {
  pin.Reset();
  if (!filter) return com::E_POINTER;
  com::ComPtr<dshow::IEnumPins> pins;
  if (com::FAILED(filter->EnumPins(pins.Put())) || !pins) return com::E_FAIL;
  com::ComPtr<dshow::IPin> candidate;
  while (pins->Next(1, candidate.Put(), nullptr) == com::S_OK) {
    dshow::PIN_DIRECTION dir;
    if (com::FAILED(candidate->QueryDirection(&dir)) || dir != direction) continue;
    if (index-- == 0) {
      pin = std::move(candidate);
      return com::S_OK;
    }
  }
  return com::E_FAIL;
}

bool GetInputPin(dshow::IBaseFilter* filter, com::ComPtr<dshow::IPin>& pin, int index) {
  return GetPinByDirection(filter, dshow::PINDIR_INPUT, index, pin) == com::S_OK;
}

bool GetOutputPin(dshow::IBaseFilter* filter, com::ComPtr<dshow::IPin>& pin, int index) {
  return GetPinByDirection(filter, dshow::PINDIR_OUTPUT, index, pin) == com::S_OK;
}

}  // namespace hardware
