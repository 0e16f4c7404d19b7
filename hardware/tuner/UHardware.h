#pragma once
// The base of every tuner device object: the PID table and packet dispatch, raw
// transport-stream input, tuning with the CAM module and the guide parsers,
// sharing, and the open/stream/close life with its allocation counting.
// Back-ends derive from it and supply the device operations.
//
// Threads: the user-interface thread owns the object and changes the PID table;
// the capture thread calls ProcessBuffer. Every PID-table change and every
// dispatch happens under one recursive lock, so a PID callback (a recording on
// the capture thread) may itself add or remove PIDs.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/UMessageReceiver.h"
#include "core/ULog.h"
#include "core/UTuner.h"
#include "dvbdata/epg/UATSCEPGParser.h"
#include "platform/com/Unknown.h"
#include "hardware/cam/ICIModule.h"
#include "hardware/diseqc/IDiSEqCRules.h"
#include "hardware/tuner/IGuideParsers.h"
#include "hardware/tuner/UGuideParserFactory.h"
#include "hardware/tuner/PidCallbacks.h"
#include "hardware/tuner/TsSplitter.h"
#include "hardware/tuner/UDeviceEntry.h"
#include "hardware/tuner/UFilterList.h"
#include "platform/rtl/DateTime.h"

namespace hardware {

// Messages of the ATSC guide parser to the tuner's window: WParam is the PID.
using dvb::AddEpgPidMessage;
using dvb::RemoveEpgPidMessage;

// Bandwidth in MHz of a terrestrial record, from its Polarity code or, failing
// that, its frequency (MHz up to 9999, else kHz).
uint8_t GetDVBTBandwidth(uint32_t frequency, uint8_t code);

class TDVBHardware : public core::TCustomMessageReceiver {
public:
  explicit TDVBHardware(const TDeviceEntry& entry);
  ~TDVBHardware() override;

  // ---- PID table (user-interface thread; a recording also on the capture thread)
  HRESULT AddPid(uint32_t pid, uint8_t priority, TPidCallback callback);
  HRESULT AddPidProc(uint32_t pid, TPidProc proc, uint8_t priority);
  bool RemovePid(uint32_t pid, TPidCallback callback);
  bool RemovePidProc(uint32_t pid, TPidProc proc);
  // 8191 with a callback: off every PID whatever its counts; 8191 with nil: ClearPids.
  void RemovePidCallback(uint16_t pid, TPidCallback callback);
  void RemovePidProcCallback(uint16_t pid, TPidProc proc);
  void ClearPids();
  void BeginPidUpdate();
  void EndPidUpdate();
  bool HasPid(uint16_t pid);
  int32_t FilterCount();
  // The registered PIDs in the order first added (for hardware PID filters).
  std::vector<uint16_t> FilterPids();
  int32_t PidNodeCount(uint32_t pid, TPidCallback callback);

  // ---- Data input (capture thread)
  void ProcessBuffer(const uint8_t* data, int32_t length);
  void ProcessTSPacket(const uint8_t* packet);
  TTSBufferCallback BufferCallback() { return BufferMethod<&TDVBHardware::ProcessBuffer>(this); }
  // Forgets the bytes kept of a partial packet (the data before a retune);
  // the next data re-applies the capture thread's settings. Safe from any
  // thread; a back-end calls it where its capture thread cannot be feeding,
  // so no buffer is cut in half.
  void ResetRawBuffer();

  // ---- Tuning and sharing (user-interface thread)
  bool SetTuner(const core::TTuningRec& tuning);
  bool CanShare(const core::TTuningRec& tuning);
  bool IsHybridPartner(const TDeviceEntry& entry) const;
  bool HasSameLnbSetting(const core::TTuningRec& tuning) const;
  bool RemoveCIChannel(const core::TTuningRec& tuning);

  // ---- Lifecycle and counting
  bool Open();
  void Close();
  bool StartStream();
  void StopStream();
  void AddRef() { ++allocCount_; }
  int32_t Release();
  void SetUsage(THardwareUsage usage);
  void EndUsage(THardwareUsage usage);
  bool HasOption(core::THardwareOption option) const { return option < 32 && Options.Contains(option); }
  void SetOption(core::THardwareOption option, bool on);
  void FreeParsers();

  // Where the guide parsers come from (DefaultParserFactory unless set); with nullptr none are run.
  void SetParserFactory(IGuideParserFactory* factory) { parserFactory_ = factory; }
  void SetDiSEqCRules(std::unique_ptr<IDiSEqCRules> rules) { diseqc_ = std::move(rules); }
  IGuideParser* EPGParser() const { return epgParser_.get(); }
  IGuideParser* PremiereParser() const { return premiereParser_.get(); }
  IPortalParser* PortalParser() const { return portalParser_.get(); }

  // ---- Device operations
  virtual void ApplyPidFilter() {}
  virtual void PrepareClose();
  virtual void CloseDevice() = 0;
  virtual void SwitchLNBOff() {}
  virtual bool SendDiSEqCCommand(const TDiSEqCStep& step) { return false; }
  virtual uint32_t GetTime();
  virtual bool IsTunerLocked() { return true; }
  virtual void BeforeRelease() {}
  virtual bool OpenDevice() = 0;
  virtual bool RunDevice() = 0;
  virtual bool TuneDevice(const core::TTuningRec& tuning, bool needsDiSEqC) = 0;
  virtual void StopDevice() = 0;
  // Signal statistics.
  virtual bool SignalLocked() { return true; }
  virtual int32_t SignalLevel() { return 0; }
  bool NeedsDiSEqC(const core::TTuningRec& tuning);
  // The record's DiSEqC command through SendDiSEqCCommand; false when nothing was sent or a send failed.
  bool SwitchLNB(const core::TTuningRec& tuning);
  // Tunes the idle record whose polarity byte is the mode (LNB supply off or idle).
  bool TuneIdle(uint8_t mode);
  // The Unicable form of a satellite record; false when the user band or step does not fit.
  bool MakeUnicableTuning(const core::TTuningRec& tuning, core::TTuningRec& out);

  // ---- Counters shared with the capture thread
  int32_t AllocCount() const { return allocCount_; }
  int32_t RecordCount() const { return recordCount_; }
  // Milliseconds the owner still waits for data; the first packet clears it.
  int32_t DataWait() const { return dataWait_; }
  void StartDataWait(int32_t ms) { dataWait_ = ms; }

  // ---- Settings copied from the device entry, and state (user-interface thread)
  std::string CIID, CIName;
  com::CLSID ClassID = com::GUID_NULL;
  int32_t DiSEqCCount = 0;
  uint8_t Groups = 0;
  int32_t Retune = 0;
  THardwareUsage Usage = huView;
  core::TBaseLogger* Log = nullptr;
  uint8_t MaxCIChannels = 1;
  rtl::TDateTime OpenTime = 0;
  int32_t Priority = 0;
  core::TTunerType TunerType = core::ttCable;
  core::TTuningRec CurrentTuning{};
  std::unique_ptr<ICIModule> CIModule;
  std::string Name, DeviceID;
  int32_t DeviceNr = 0;
  uint8_t StreamState = 0;  // 0 stopped, 2 running
  core::THardwareOptions Options{};
  int32_t MaxPids = 8192;
  bool Opened = false;
  int32_t Tag = 0;
  uint8_t SkipComponents = 0;
  int32_t SlotFrequency = 0;
  uint8_t Slot = 0;
  uint8_t UnicablePIN = 0;
  uint8_t Vendor = 0;

protected:
  void HandleMessage(win::TMessage& message, bool& handled) override;
  // Forgets a partial packet and the applied thread priority; only while no data is delivered.
  void ResetRawInput();

private:
  HRESULT AddHandler(uint32_t pid, uint8_t priority, TPidHandler handler);
  bool RemoveHandler(uint32_t pid, TPidHandler handler);
  void RemoveHandlerCallback(uint16_t pid, TPidHandler handler);
  // Applies the hardware filter when the set changed and no batch is open (lock held).
  void ApplyIfChanged();
  void ApplyCaptureThreadSettings();
  void LogLine(const std::string& text);
  void StartParsers(const core::TTuningRec& tuning);
  void OnPortalPmtPid();
  void OnPortalPid(uint16_t pid);
  template <class Parser>
  void FreeParser(std::unique_ptr<Parser>& parser);

  std::atomic<int32_t> allocCount_{0};
  std::atomic<int32_t> recordCount_{0};
  std::atomic<int32_t> dataWait_{0};
  std::atomic<bool> priorityApplied_{false};  // capture thread
  std::recursive_mutex pidLock_;
  TFilterList filters_;   // guarded by pidLock_
  bool pidsChanged_ = false;  // guarded by pidLock_
  int32_t updateCount_ = 0;   // guarded by pidLock_
  TTSSplitter splitter_;      // capture thread, or under pidLock_ (ProcessBuffer feeds it under the lock)
  IGuideParserFactory* parserFactory_ = &DefaultParserFactory();
  std::unique_ptr<IDiSEqCRules> diseqc_ = MakeDeviceDiSEqCRules();
  std::unique_ptr<IGuideParser> epgParser_;
  std::unique_ptr<IGuideParser> premiereParser_;
  std::unique_ptr<IPortalParser> portalParser_;
};

}  // namespace hardware
