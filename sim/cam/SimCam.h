#pragma once
// A simulated CI slot with a CAM, as the tuner driver shows it through the
// CI-access property: card detect and ready lines, attribute memory holding a
// CIS, the configuration option register, and the interface registers with
// the RS/SR/SW/HC handshakes and DA/FR/WE status. Module-side data are queued
// LPDUs; what the host writes is recorded. Scripted faults make it misbehave.
// With a TSimModule attached the module answers every LPDU the host writes
// (its answer LPDUs are queued at once); without one nothing answers.
#include <cstdint>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/bda/KsProperty.h"
#include "platform/dshow/BasePin.h"
#include "platform/dshow/BaseFilter.h"

namespace sim {

class TSimModule;

// A CIS a DVB CAM would carry: VERS_1 5.0, CONFIG (register base 0x200,
// "DVB_CI_V1.00"), one CFTABLE_ENTRY with entry number 0x0F and both DVB
// strings, NOLINK, end.
std::vector<uint8_t> GoodCis();

struct TSimCamFaults {
  bool failAll = false;               // every property call fails
  std::optional<uint8_t> failCommand;  // calls with this CIOP command fail
  bool unsupported = false;           // QuerySupported says no
  bool writeError = false;            // WE after every host data write
};

class TSimCam {
public:
  TSimCam();

  // Slot and module set-up.
  void SetCardPresent(bool on);
  void SetCis(std::vector<uint8_t> cis);
  void SetBufferSize(uint16_t size);   // what the module offers on SR
  void SetBusyAfterReset(uint32_t ms);  // ready line low this long after the reset
  TSimCamFaults& Faults() { return faults_; }
  void QueueLpdu(std::vector<uint8_t> lpdu);  // module -> host
  // The module behind the interface (nullptr: none); it must outlive the
  // attachment. A card reset resets it.
  void AttachModule(TSimModule* module);

  // The property: one CI_ACCESS_BUFFER, Set or Get.
  com::HRESULT Access(bool set, uint8_t* buffer, uint32_t length);

  struct TCall {
    bool set;
    uint8_t command, value;
    uint32_t address, length;
  };
  std::vector<TCall> Calls();
  std::vector<std::pair<uint32_t, uint8_t>> MemoryWrites();  // (address, byte)
  std::vector<std::vector<uint8_t>> LpdusFromHost();
  std::optional<uint16_t> NegotiatedSize();  // written by the host under SW
  std::vector<uint8_t> StreamRouting();      // EMSTREAM values in order
  int Resets();

private:
  com::HRESULT Register(bool set, uint8_t* buffer);
  uint8_t Status();

  std::mutex m_;
  TSimCamFaults faults_;
  bool present_ = true;
  std::vector<uint8_t> cis_;
  uint16_t offer_ = 1024;
  uint32_t busyMs_ = 0;
  uint64_t readyAt_ = 0;
  bool resetLow_ = false;
  int resets_ = 0;
  uint8_t command_ = 0;
  uint16_t hostSize_ = 0;
  std::deque<std::vector<uint8_t>> toHost_;
  std::vector<std::vector<uint8_t>> fromHost_;
  std::optional<uint16_t> negotiated_;
  std::vector<TCall> calls_;
  std::vector<std::pair<uint32_t, uint8_t>> memWrites_;
  std::vector<uint8_t> routing_;
  TSimModule* module_ = nullptr;
};

// A tuner filter in front of a TSimCam: the CTRL property set on the filter
// (device modes 1-2) and the BDA one on its "Input0" pin (modes 3-4).
class TSimCamFilter final : public dshow::TBCBaseFilter, public bda::IKsPropertySet {
public:
  enum class TKind { FilterProperty, PinProperty };
  static TSimCamFilter* Create(TSimCam& cam, TKind kind);  // one reference

  COM_DECLARE_UNKNOWN(dshow::IBaseFilter)
  com::HRESULT NonDelegatingQueryInterface(const com::IID& iid, void** out) override;
  int GetPinCount() override { return 2; }
  dshow::TBCBasePin* GetPin(int n) override;
  com::HRESULT Set(const com::GUID& set, uint32_t id, void* instance, uint32_t instanceLength, void* data,
                   uint32_t dataLength) override;
  com::HRESULT Get(const com::GUID& set, uint32_t id, void* instance, uint32_t instanceLength, void* data,
                   uint32_t dataLength, uint32_t* returned) override;
  com::HRESULT QuerySupported(const com::GUID& set, uint32_t id, uint32_t* support) override;

  int References() const { return int(RefCount()); }

private:
  TSimCamFilter(TSimCam& cam, TKind kind);
  ~TSimCamFilter() override;
  class TPin;
  TSimCam& cam_;
  TKind kind_;
  std::unique_ptr<TPin> pins_[2];
};

}  // namespace sim
