#pragma once
// The tuner back-end for every tuner the system exposes as a BDA device. Open
// builds a private filter graph (network provider, tuner, its receiver
// components, the "Data Dump" sample sink whose pin feeds ProcessBuffer),
// sets up the vendor's extras and runs it; Close takes it apart again.
//
// Open, close and the vendor set-up run on the user-interface thread; the
// graph's streaming thread enters only the sample sink.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hardware/bda/UBDADump.h"
#include "hardware/bda/UBDATuning.h"
#include "hardware/tuner/UHardware.h"
#include "hardware/vendorlib/UKNC1BDA.h"
#include "platform/bda/BdaInterfaces.h"
#include "platform/bda/KsProperty.h"
#include "platform/dshow/GraphInterfaces.h"

namespace hardware {

class TTerratecXE;

// Capacities of hardware PID filters.
constexpr int32_t kPidMapCapacity = 255;
constexpr int32_t kDevoloPidCapacity = 32;
constexpr int32_t kFireDTVPidCapacity = 15;
constexpr int32_t kAfatechPidCapacity = 32;

// The name the vendor has in the tuner's log lines ("bvFireDTV").
std::string BDAVendorName(uint8_t vendor);

// The path from "\\?\" on (the whole text without it), cut before the first "#{".
std::string TrimDevicePath(const std::string& path);
// The part of a device path that the tuner's receiver components share.
std::string ComponentKey(const std::string& deviceID);
// The filter's node descriptors (at most 20); none without a topology.
std::vector<bda::BDANODE_DESCRIPTOR> NodeDescriptors(dshow::IBaseFilter* filter);

class TBDADevice : public TDVBHardware {
public:
  explicit TBDADevice(const TDeviceEntry& entry);
  ~TBDADevice() override;

  // ---- Device operations
  bool OpenDevice() override;
  bool RunDevice() override;
  void StopDevice() override;
  void PrepareClose() override;
  void CloseDevice() override;
  bool TuneDevice(const core::TTuningRec& tuning, bool needsDiSEqC) override;
  bool SendDiSEqCCommand(const TDiSEqCStep& step) override;
  void SwitchLNBOff() override;
  void ApplyPidFilter() override { UpdateHardwarePids(); }
  bool SignalLocked() override;
  // 0..100.
  int32_t SignalLevel() override;

  // ---- Tuning
  // Programs the record through the network provider or the nodes; the
  // sample callback is detached meanwhile and re-attached on every exit.
  bool TuneBDA(const core::TTuningRec& tuning, bool needsDiSEqC);
  bool SendDiSEqCByRange(const TDiSEqCStep& step);
  bool SendDiSEqCByCommandNode(const TDiSEqCStep& step);
  bool SendDiSEqCGeneric(const TDiSEqCStep& step);
  bool TerratecSendDiSEqC(const TDiSEqCStep& step);
  bool MedionSendDiSEqC(const TDiSEqCStep& step);
  // Brings the hardware PID filter in step with the PID table.
  com::HRESULT UpdateHardwarePids();

  // ---- Graph building
  com::HRESULT ConnectByMedium(dshow::IBaseFilter* upstream, dshow::IBaseFilter* downstream,
                               const std::string& filterName);
  static bool MediumsMatch(dshow::IPin* outPin, dshow::IPin* inPin);
  com::ComPtr<bda::ITuningSpace> CreateTuningSpace(uint8_t networkType);
  // Every control node interface of that type in the chain; empty when none.
  template <class T>
  std::vector<com::ComPtr<T>> GetNodeInterfaces(const com::IID& iid) {
    std::vector<com::ComPtr<T>> out;
    ForEachControlNode([&](com::IUnknown* node) {
      if (auto p = com::QueryAs<T>(node, iid)) out.push_back(std::move(p));
    });
    return out;
  }
  // That interface of the tuner filter's PID-filter node.
  template <class T>
  com::ComPtr<T> GetPidFilterInterface(const com::IID& iid) {
    auto node = PidFilterNode();
    return com::QueryAs<T>(node.Get(), iid);
  }
  com::ComPtr<dshow::IBaseFilter> FindDDCIFilter();
  com::HRESULT StartAllChanges();
  com::HRESULT CheckAllChanges();
  com::HRESULT CommitAllChanges();
  // PinDirection 0 or 1: the filter's first pin of that direction, falling
  // back to the filter itself.
  static bool GetKsPropertySet(dshow::IBaseFilter* filter, com::ComPtr<bda::IKsPropertySet>& out,
                               uint8_t pinDirection);

  // ---- State (Part fields, in their order)
  int32_t MappedPidCount = 0;
  std::vector<uint32_t> MappedPids;
  com::ComPtr<TBDADumper> Dumper;
  std::vector<com::ComPtr<bda::IBDA_DeviceControl>> DeviceControls;
  core::TTuningRec LastTuning{};
  com::ComPtr<dshow::IBaseFilter> DumperFilter;
  std::vector<com::ComPtr<dshow::IBaseFilter>> FilterChain;
  com::ComPtr<bda::ITuner> TunerCtl;
  com::ComPtr<dshow::IMediaControl> MediaControl;
  com::ComPtr<dshow::IBaseFilter> NetworkProvider;
  uint32_t RotCookie = 0;
  std::vector<com::ComPtr<bda::IBDA_SignalStatistics>> SignalStatistics;
  com::ComPtr<dshow::IFilterGraph2> Graph;
  com::ComPtr<bda::IMPEG2PIDMap> PidMap;
  uint32_t TifContext = 0;
  std::unique_ptr<TTerratecXE> AfatechExt;
  intptr_t TTHandle = -1;  // the library's handle is pointer-wide
  std::unique_ptr<TKNC1BDA> KNC;  // outlives the CAM module that uses it
  bool FirstTuneDone = false;
  com::ComPtr<dshow::IBaseFilter> TunerFilter;
  com::ComPtr<bda::IKsControl> DDControl;
  bool DDProbe = false;
  // The system's network provider is in the graph (not the internal one).
  bool StandardPath = false;
  bool SystemProvider = false;
  uint8_t NetworkType = 0;

protected:
  // Vendor extras; CAM modules and vendor libraries come from their own units.
  virtual void CreateCIModule(const char* kind);
  virtual intptr_t OpenTechnoTrendDevice();
  virtual void CloseTechnoTrendDevice();
  virtual void SetTwinhanAntennaPower(bool on);
  virtual bool ProbeDevolo();
  // Makes the KNC wrapper; with its library loaded, enables device Tag on
  // filter (none: no device set-up). False when the library is missing.
  virtual bool OpenKNC(dshow::IBaseFilter* filter);
  virtual void FreeKNC();
  virtual void SetDemodulatorMode(bool cable);
  // Loads the Afatech extension library; false when it is not there.
  virtual bool LoadAfatech(bool& fullStream);
  virtual void FreeAfatech();
  virtual void SwitchLNBPowerOn();
  virtual bool ProbeDigitalDevices();
  virtual void EnableDigitalDevicesDiSEqC(uint8_t value);
  // Vendor tuning and DiSEqC routines, each over the vendor's own properties.
  // The DiSEqC routine of that vendor (bvConexant, bvHauppauge, ...).
  virtual bool VendorSendDiSEqC(uint8_t routine, const TDiSEqCStep& step);
  virtual bool RealtekTuneCable(const core::TTuningRec& tuning);
  virtual bool TerraTecHTCSetInput(uint8_t inversion);
  // The vendor's second-generation step (pilot and roll-off).
  virtual void SetS2Params(const core::TTuningRec& tuning);
  virtual bool TongshiTune(const core::TTuningRec& tuning);
  virtual void SetVendorLNBPowerOff();
  virtual bool DevoloSetPids(const std::vector<uint32_t>& pids, bool add);
  // The FireDTV PID-filter property with its block; E_NOTIMPL when not made.
  virtual com::HRESULT FireDTVSetPids(uint32_t property, std::vector<uint8_t>& block);

private:
  void ForEachControlNode(const std::function<void(com::IUnknown*)>& fn);
  com::ComPtr<com::IUnknown> PidFilterNode();
  bool CreateNetworkProvider();
  void AddReceiverComponents();
  bool ConnectSink();
  void CollectNodeControls();
  void SetupVendorBeforeRun();
  bool SetupVendorAfterRun();
  // The PID table holds no more than the smallest capacity that applies.
  void LimitPids(int32_t capacity);
  void SetVendorLNBPower(bool on);
  bool CIAllowed() const { return Usage == huRecord || Usage == huView; }
  bool KNCLoaded() const;
  void LogLine(int32_t level, const std::string& source, const std::string& text);
  template <class Fn>
  com::HRESULT ForAllControls(Fn fn);
  bool TuneByRequest(const core::TTuningRec& w, const TBDATuneValues& v, bool needsDiSEqC);
  bool TuneByNodes(const core::TTuningRec& w, const TBDATuneValues& v, bool needsDiSEqC);
  bool RetryInverted(const core::TTuningRec& tuning, bool needsDiSEqC);
  bool SendFallbackDiSEqC(const TDiSEqCStep& step);
  com::HRESULT UpdatePidMap(const std::vector<uint32_t>& table);
  std::vector<uint32_t> Mapped() const;
  void SetMapped(const std::vector<uint32_t>& pids);

  int skipLeft_ = 0;  // foreign components still to pass over in this attempt
};

// The device class of BDA entries.
std::unique_ptr<TDVBHardware> MakeBDADevice(const TDeviceEntry& entry);

// Registers the BDA back-end (class id BDADeviceClassID) with a registry;
// enumerate lists the system's BDA tuners (EnumerateBDATuners when empty).
void RegisterBDADevice(class TDVBDevice& registry, std::function<void()> enumerate = {});

}  // namespace hardware
