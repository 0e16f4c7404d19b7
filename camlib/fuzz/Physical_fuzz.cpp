// Runs the physical layer's receive path and the driver layer against a tuner
// whose answers are scripted by the input: every property call takes its
// verdict and the bytes the driver hands back (card lines, status and size
// registers, data, attribute memory, the length it reports) from the input,
// between the layer calls the input also picks: polls, slot connects, host
// writes and idle reads. A script that runs out makes every call fail.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "camlib/CiDevice.h"
#include "camlib/Driver.h"
#include "camlib/Physical.h"
#include "platform/bda/CiAccess.h"
#include "platform/com/ComObject.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/rtl/ByteReader.h"
#include "platform/rtl/Clock.h"

namespace {

rtl::ByteReader* g_script = nullptr;

constexpr uint8_t kFail = 0x01, kOwnLength = 0x02;  // verdict bits

// The verdict of the next call; nullopt-like false when it fails.
bool Verdict(uint8_t* v) {
  if (!g_script || g_script->atEnd()) return false;
  *v = g_script->u8();
  return !(*v & kFail);
}

void Fill(uint8_t* out, size_t n) {
  const size_t have = std::min(n, g_script->remaining());
  auto bytes = g_script->bytes(have);
  if (have) std::memcpy(out, bytes.data(), have);
}

// The length the driver reports back, when the verdict says it sets one.
void OwnLength(uint8_t v, uint8_t* buf) {
  if (!(v & kOwnLength)) return;
  const uint16_t n = g_script->u16le();
  bda::CiAccessSetU32(buf, bda::CIA_LENGTH, n);
}

com::HRESULT Answer(bool set, uint8_t* buf, uint32_t length) {
  if (!buf || length < bda::CI_ACCESS_BUFFER_SIZE) return com::E_INVALIDARG;
  uint8_t v = 0;
  if (!Verdict(&v)) return com::E_FAIL;
  const uint8_t cmd = buf[bda::CIA_COMMAND];
  const uint32_t address = bda::CiAccessU32(buf, bda::CIA_ADDRESS);
  const size_t n = std::min<size_t>(bda::CiAccessU32(buf, bda::CIA_LENGTH), bda::CI_ACCESS_DATA_SIZE);
  uint8_t* data = buf + bda::CIA_DATA;
  if (set) {
    if (cmd == bda::CIOP_IOWT && address == 0) OwnLength(v, buf);
    return com::S_OK;
  }
  switch (cmd) {
    case bda::CIOP_CICAM_STATUS:
      Fill(data, 2);
      break;
    case bda::CIOP_IORD:
      if (address == 0) {
        Fill(data, n);
        OwnLength(v, buf);
      } else {
        Fill(data, 1);
      }
      break;
    case bda::CIOP_READMEM:
      Fill(data, n);
      break;
    default:
      break;
  }
  return com::S_OK;
}

// Time that moves by exactly what is waited, with no real wait: the layer's
// retry loops (up to 1000 sleeps) stay cheap. Single-threaded only.
class TInstantClock final : public rtl::IClock {
public:
  uint64_t TickCount64() override { return ticks_; }
  rtl::TDateTime NowUtc() override { return 46000.0 + double(ticks_) / 86400000.0; }
  void Sleep(uint32_t ms) override { ticks_ += ms; }
  bool WaitFor(std::unique_lock<std::mutex>&, std::condition_variable&, uint32_t ms,
               const std::function<bool()>& pred) override {
    if (pred() || ms == rtl::INFINITE_WAIT) return pred();
    ticks_ += ms;
    return pred();
  }

private:
  uint64_t ticks_ = 1000;
};

const com::CLSID kScriptedTunerClass = {0x5EC0CA01, 0x0002, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x02}};

// A tuner filter with the CI-access property on itself (device mode 1).
class TScriptedTuner final : public dshow::TBCBaseFilter, public bda::IKsPropertySet {
public:
  TScriptedTuner() : TBCBaseFilter("Scripted tuner", kScriptedTunerClass) {}
  COM_DECLARE_UNKNOWN(dshow::IBaseFilter)
  com::HRESULT NonDelegatingQueryInterface(const com::IID& iid, void** out) override {
    if (iid == bda::IID_IKsPropertySet) return com::GetInterface(static_cast<bda::IKsPropertySet*>(this), out);
    return TBCBaseFilter::NonDelegatingQueryInterface(iid, out);
  }
  int GetPinCount() override { return 0; }
  dshow::TBCBasePin* GetPin(int) override { return nullptr; }
  com::HRESULT Set(const com::GUID&, uint32_t, void*, uint32_t, void* data, uint32_t dataLength) override {
    return Answer(true, static_cast<uint8_t*>(data), dataLength);
  }
  com::HRESULT Get(const com::GUID&, uint32_t, void*, uint32_t, void* data, uint32_t dataLength,
                   uint32_t* returned) override {
    com::HRESULT hr = Answer(false, static_cast<uint8_t*>(data), dataLength);
    if (returned) *returned = com::SUCCEEDED(hr) ? dataLength : 0;
    return hr;
  }
  com::HRESULT QuerySupported(const com::GUID&, uint32_t, uint32_t* support) override {
    if (support) *support = bda::KSPROPERTY_SUPPORT_GET | bda::KSPROPERTY_SUPPORT_SET;
    return com::S_OK;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The layer's waits (seconds at a card reset) take no real time.
  static TInstantClock clock;
  static TScriptedTuner* tuner = [] {
    rtl::SetClock(&clock);
    auto* t = new TScriptedTuner;
    t->AddRef();
    CI_OpenDevice(t, u"Qex 4410 CI Tuner");
    return t;
  }();
  (void)tuner;
  rtl::ByteReader r(data, size);
  g_script = &r;
  PHYS_Open();
  PHYS_SetSlotConnected(DRV_SLOT, false);
  while (!r.atEnd()) {
    const uint8_t op = r.u8();
    switch (op % 4) {
      case 0: {
        PHYS_EVENT ev;
        PHYS_Poll(&ev);
        break;
      }
      case 1:
        PHYS_SetSlotConnected(DRV_SLOT, r.u8() & 1);
        break;
      case 2: {  // the host writes an LPDU
        auto lpdu = r.bytes(r.u8());
        if (r.ok()) PHYS_Write(DRV_SLOT, lpdu.data(), uint16_t(lpdu.size()));
        break;
      }
      default:
        PHYS_ReceiveIdle(DRV_SLOT);
        break;
    }
  }
  PHYS_Close();
  PHYS_SetSlotConnected(DRV_SLOT, false);
  g_script = nullptr;
  return 0;
}
