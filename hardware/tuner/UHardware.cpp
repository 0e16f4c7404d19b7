/*
 * Runs one tuner device: it feeds received stream data to the registered PID callbacks and carries
 * out tuning, sharing and the open and close sequence, leaving the hardware steps to virtual
 * methods. Data goes from ProcessBuffer through the splitter to the filter table; changes of that
 * table come back to the device through ApplyPidFilter. Both sides meet under pidLock_. The device
 * must be open before SetTuner does anything, and a successful tuning to a new transponder starts
 * the guide parsers, which register themselves as ordinary PID callbacks and must be taken off the
 * table before they are freed.
 */
#include "hardware/tuner/UHardware.h"

#include <algorithm>
#include <cfenv>

#include "core/UDvbMessages.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Swallowed.h"
#include "platform/rtl/ThreadPriority.h"

namespace hardware {

using core::TTuningRec;

// Codes 0 to 2 and 6 to 8 name the width directly; any other falls back to the frequency. 205 is
// read as MHz, becomes 205000 kHz and gives 7, while 474000 gives 8. The last frequency giving 7
// is 227000 kHz.
uint8_t GetDVBTBandwidth(uint32_t frequency, uint8_t code) {
  switch (code) {
    case 0: case 6: return 6;
    case 1: case 7: return 7;
    case 2: case 8: return 8;
    default:
      if (frequency <= 9999) frequency *= 1000;
      return frequency < 227001 ? 7 : 8;
  }
}

TDVBHardware::TDVBHardware(const TDeviceEntry& entry)
    : CIID(entry.CIID),
      CIName(entry.CIName),
      ClassID(entry.ClassID),
      DiSEqCCount(entry.DiSEqCCount),
      Groups(entry.Groups),
      Retune(entry.Retune),
      Priority(std::clamp(entry.Priority, -2, 2)),
      TunerType(entry.TunerType),
      Name(entry.Name),
      DeviceID(entry.DeviceID),
      DeviceNr(entry.DeviceNr),
      Options(entry.Options),
      Tag(entry.Tag),
      SkipComponents(entry.SkipComponents),
      SlotFrequency(entry.SlotFrequency),
      Slot(entry.Slot),
      UnicablePIN(entry.UnicablePIN),
      Vendor(entry.Vendor) {
  // Without MultiPID the device is held to one CAM channel whatever the entry says; with it, an
  // entry of 0 still yields 1.
  MaxCIChannels = Options.Contains(core::MultiPID) ? std::max<uint8_t>(entry.MaxCIChannels, 1) : 1;
  CurrentTuning.TunerType = TunerType;
}

// Back-ends close in their own destructors, while their overrides still exist.
TDVBHardware::~TDVBHardware() { ReleaseHandle(); }

// ---- PID table --------------------------------------------------------------

HRESULT TDVBHardware::AddPid(uint32_t pid, uint8_t priority, TPidCallback callback) {
  return AddHandler(pid, priority, TPidHandler::Of(callback));
}

HRESULT TDVBHardware::AddPidProc(uint32_t pid, TPidProc proc, uint8_t priority) {
  return AddHandler(pid, priority, TPidHandler::Of(proc));
}

bool TDVBHardware::RemovePid(uint32_t pid, TPidCallback callback) {
  return RemoveHandler(pid, TPidHandler::Of(callback));
}

bool TDVBHardware::RemovePidProc(uint32_t pid, TPidProc proc) { return RemoveHandler(pid, TPidHandler::Of(proc)); }

void TDVBHardware::RemovePidCallback(uint16_t pid, TPidCallback callback) {
  RemoveHandlerCallback(pid, TPidHandler::Of(callback));
}

void TDVBHardware::RemovePidProcCallback(uint16_t pid, TPidProc proc) {
  RemoveHandlerCallback(pid, TPidHandler::Of(proc));
}

// The change flag is merged, not assigned, so that a call which merely counts up cannot lose a
// change still waiting for the end of a batch.
HRESULT TDVBHardware::AddHandler(uint32_t pid, uint8_t priority, TPidHandler handler) {
  std::lock_guard lock(pidLock_);
  bool added = false;
  const HRESULT hr = filters_.Add(pid, priority, handler, MaxPids, added);
  pidsChanged_ |= added;
  if (hr == S_OK) ApplyIfChanged();
  return hr;
}

bool TDVBHardware::RemoveHandler(uint32_t pid, TPidHandler handler) {
  std::lock_guard lock(pidLock_);
  const TFilterList::TChange c = filters_.Remove(pid, handler);
  if (!c.Done) return false;
  pidsChanged_ |= c.PidsChanged;
  ApplyIfChanged();
  return true;
}

// For an ordinary PID this counts down one registration, as RemovePid does, but without reporting
// whether it was found. 8191 is a wildcard and can never be a registered PID, because the table
// refuses it.
void TDVBHardware::RemoveHandlerCallback(uint16_t pid, TPidHandler handler) {
  if (pid != TFilterList::AllPids) {
    RemoveHandler(pid, handler);
    return;
  }
  if (handler.IsNil()) {
    ClearPids();
    return;
  }
  std::lock_guard lock(pidLock_);
  pidsChanged_ |= filters_.RemoveEverywhere(handler).PidsChanged;
  ApplyIfChanged();
}

void TDVBHardware::ClearPids() {
  {
    std::lock_guard lock(pidLock_);
    // A change still pending is forgotten when the table was already empty.
    pidsChanged_ = filters_.Clear().PidsChanged;
    ApplyIfChanged();
  }
  // Stopped after the lock is released, so the capture thread is not held up by the parser. The
  // parser object itself stays until FreeParsers.
  if (epgParser_) epgParser_->Stop();
}

// Batches nest: with two open, the first EndPidUpdate applies nothing. Three PIDs added within a
// batch cost one ApplyPidFilter call instead of three.
void TDVBHardware::BeginPidUpdate() {
  std::lock_guard lock(pidLock_);
  ++updateCount_;
}

void TDVBHardware::EndPidUpdate() {
  std::lock_guard lock(pidLock_);
  // A surplus call must not push the count below zero, or ApplyIfChanged would hold back every
  // later change.
  if (updateCount_ > 0) --updateCount_;
  ApplyIfChanged();
}

void TDVBHardware::ApplyIfChanged() {
  if (!pidsChanged_ || updateCount_ != 0) return;
  // Runs with pidLock_ held, so an override sees a stable table and can call FilterPids, the lock
  // being recursive. If it throws, the flag stays set and the next change tries again.
  ApplyPidFilter();
  pidsChanged_ = false;
}

bool TDVBHardware::HasPid(uint16_t pid) {
  std::lock_guard lock(pidLock_);
  return filters_.HasPid(pid);
}

int32_t TDVBHardware::FilterCount() {
  std::lock_guard lock(pidLock_);
  return filters_.Count();
}

// Returns a copy, which the caller can go through after the lock is gone.
std::vector<uint16_t> TDVBHardware::FilterPids() {
  std::lock_guard lock(pidLock_);
  return filters_.Pids();
}

int32_t TDVBHardware::PidNodeCount(uint32_t pid, TPidCallback callback) {
  std::lock_guard lock(pidLock_);
  return filters_.NodeCount(pid, TPidHandler::Of(callback));
}

// ---- Data input -------------------------------------------------------------

void TDVBHardware::ApplyCaptureThreadSettings() {
  // The capture thread runs at least at the device's priority, best effort:
  // without the privilege to raise it, it runs on as it is.
  if (rtl::RaiseCurrentThreadPriority(Priority) == rtl::TRaiseResult::Refused && Log)
    Log->LogText(-1, "TDVBHardware.ProcessBuffer",
                 "capture thread priority " + std::to_string(Priority) + " not permitted, left as it is");
  // The callbacks (players, decoders) run on this thread and expect masked
  // floating-point exceptions and round-to-nearest.
  std::fesetround(FE_TONEAREST);
  // feholdexcept masks the exceptions and saves the former environment, which is deliberately not
  // restored: the masking has to outlast this function. It leaves the rounding mode set above
  // alone.
  std::fenv_t env;
  std::feholdexcept(&env);
  // Set even when the priority was refused, so the refusal is not logged again for each buffer.
  priorityApplied_ = true;
}

void TDVBHardware::ProcessBuffer(const uint8_t* data, int32_t length) {
  if (!priorityApplied_.load(std::memory_order_relaxed)) ApplyCaptureThreadSettings();
  // One lock per buffer-sized run keeps the lock cheap and the UI thread's wait short.
  while (length > 0) {
    const int32_t run = std::min(length, TTSSplitter::BufferSize);
    {
      std::lock_guard lock(pidLock_);
      bool seen = false;
      // A run may end in the middle of a packet; the splitter keeps the partial bytes and
      // completes the packet from the next run.
      splitter_.Feed(data, run, [&](const uint8_t* packet) {
        seen = true;
        filters_.Dispatch(packet);
      });
      // Needs a whole packet, not just bytes. The value is read first so that the usual case,
      // already 0, costs no write to a variable shared between threads.
      if (seen && dataWait_.load(std::memory_order_relaxed) != 0) dataWait_ = 0;
    }
    data += run;
    length -= run;
  }
}

void TDVBHardware::ResetRawBuffer() {
  std::lock_guard lock(pidLock_);
  splitter_.Reset();
  // Capture may resume on a different thread, and priority and floating-point state belong to a
  // thread, so they must be applied anew.
  priorityApplied_ = false;
}

// Takes one complete packet and bypasses the splitter; the capture thread's settings are not
// applied on this path.
void TDVBHardware::ProcessTSPacket(const uint8_t* packet) {
  if (dataWait_.load(std::memory_order_relaxed) != 0) dataWait_ = 0;
  std::lock_guard lock(pidLock_);
  filters_.Dispatch(packet);
}

// ---- Tuning -----------------------------------------------------------------

void TDVBHardware::LogLine(const std::string& text) {
  if (Log) Log->LogText(-1, "TDVBHardware.SetTuner", text);
}

bool TDVBHardware::NeedsDiSEqC(const TTuningRec& tuning) {
  return diseqc_ && diseqc_->NeedsDiSEqC(*this, tuning);
}

// Retunes only when the transponder differs. For another service of the current one, the hardware
// and the parsers are left alone and just the CAM, the data wait and, where the option asks for
// it, the stream are dealt with.
bool TDVBHardware::SetTuner(const TTuningRec& tuning) {
  if (!Opened || tuning.TunerType != TunerType) return false;
  bool result = true;
  if (!core::SameTransponder(CurrentTuning, tuning)) {
    if (HasOption(core::StopStream)) StopStream();
    LogLine("PMT: " + std::to_string(tuning.PMTPID) + " - SID: " + std::to_string(tuning.SID) +
            " - Freq: " + std::to_string(tuning.Frequency) + " - Type: " + std::to_string(int(tuning.TunerType)));
    // The parsers were set up for the old service, so they go before the hardware moves and cannot
    // file events of the new transponder under it.
    FreeParsers();
    try {
      const bool needsDiSEqC = NeedsDiSEqC(tuning);
      result = TuneDevice(tuning, needsDiSEqC);
      if (CIModule) CIModule->ClearChannels();
    } catch (...) {
      rtl::ReportSwallowed("UHardware", "tuning");
      result = false;
    }
    // A record that failed to tune must not become current, or the next call
    // would take the same-transponder shortcut without tuning; nor may the
    // previous one stay, the hardware may have left it.
    if (result) {
      CurrentTuning = tuning;
    } else {
      CurrentTuning = TTuningRec{};
      CurrentTuning.TunerType = TunerType;
    }
    // Comes after CurrentTuning is settled. A scan gets no parsers, nor does a device with the
    // guide disabled.
    if (result && Usage != huScan && !HasOption(core::DisableEPG)) StartParsers(tuning);
  }
  // Reached after a failed tuning too, so a stream stopped above is started again. StartStream
  // does nothing when it is already running.
  try {
    if (CIModule && Usage != huScan && Usage != huEPG) CIModule->UpdateChannel(tuning);
    dataWait_ = 0;
    if (HasOption(core::StopStream)) StartStream();
  } catch (...) {
    rtl::ReportSwallowed("UHardware", "updating the CAM or restarting the stream");
    result = false;
  }
  // A sole user switching between services of one transponder makes the new
  // service current; a shared device keeps the record it was tuned with.
  if (result && allocCount_ == 1) CurrentTuning = tuning;
  return result;
}

void TDVBHardware::StartParsers(const TTuningRec& tuning) {
  if (!parserFactory_) return;
  if (tuning.TunerType != core::ttATSC) {
    // 0x12 is the PID on which DVB carries its event information tables. The callback holds a bare
    // pointer to the parser, which is why FreeParser has to unregister it first.
    epgParser_ = parserFactory_->CreateEPGParser(0x12);
    if (epgParser_) {
      epgParser_->SetService(tuning);
      AddPid(0x12, 0, PidMethod<&IGuideParser::ProcessPacket>(epgParser_.get()));
    }
  } else if (!HasOption(core::LowBandWidth) && HasOption(core::UseHardwareFilter)) {
    // Only a device that delivers the whole stream carries the guide PIDs it will ask for.
    epgParser_ = parserFactory_->CreateATSCEPGParser(Handle());
    if (epgParser_) {
      epgParser_->SetService(tuning);
      AddPid(0x1FFB, 0, PidMethod<&IGuideParser::ProcessPacket>(epgParser_.get()));
    }
  }
  if (tuning.NetworkID == 133 && (tuning.StreamID == 3 || tuning.StreamID == 4)) {
    portalParser_ = parserFactory_->CreatePortalParser(Handle());
    if (portalParser_) {
      TTuningRec portal = tuning;
      // Stream 3 looks for service 17 and stream 4 for service 18. The PMT PID is not known yet,
      // so the parser starts on PID 0, the program association table.
      portal.SID = tuning.StreamID == 3 ? 17 : 18;
      portal.PMTPID = 0;
      portalParser_->SetService(portal);
      AddPid(0, 0, PidMethod<&IPortalParser::ProcessPacket>(portalParser_.get()));
    }
  }
}

// Answers whether a further user can join without disturbing the present one; each test may
// refuse, and the last demands the transponder already tuned.
bool TDVBHardware::CanShare(const TTuningRec& tuning) {
  if ((TunerType == core::ttSatellite || TunerType == core::ttTerrestrial) && core::IsSecondGeneration(tuning) &&
      !HasOption(core::DVBS2))
    return false;
  // One bit per group: with Groups 5 (binary 101), groups 0 and 2 are accepted and group 1 is not.
  // 255 accepts groups 0 to 7.
  if (tuning.Group > 7 || !(Groups >> tuning.Group & 1)) return false;
  // Unless the device has both options, two scrambled services can share it only when they have
  // the same video PID.
  if (!(HasOption(core::MultiPID) && HasOption(core::HasCI)) && (tuning.Encrypted & core::EncScrambled) &&
      (CurrentTuning.Encrypted & core::EncScrambled) && tuning.VPID != CurrentTuning.VPID)
    return false;
  // Such a device can be joined only for video it is already filtering; a service without a video
  // PID passes.
  if (HasOption(core::LowBandWidth) && tuning.VPID != 0 && !HasPid(tuning.VPID)) return false;
  return core::SameTransponder(CurrentTuning, tuning);
}

// Same class and number but another tuner type: two entries for one device that can receive in
// either way.
bool TDVBHardware::IsHybridPartner(const TDeviceEntry& entry) const {
  return entry.ClassID == ClassID && entry.DeviceNr == DeviceNr && entry.TunerType != TunerType;
}

bool TDVBHardware::HasSameLnbSetting(const TTuningRec& tuning) const {
  return core::SameLnbSetting(tuning, CurrentTuning);
}

// Also true when there was nothing to remove, so the result does not tell whether a channel was
// freed.
bool TDVBHardware::RemoveCIChannel(const TTuningRec& tuning) {
  if (Opened && tuning.TunerType == TunerType && CIModule && Usage != huScan) CIModule->RemoveChannel(tuning);
  return true;
}

// ---- Parsers and the hidden window -------------------------------------------

template <class Parser>
void TDVBHardware::FreeParser(std::unique_ptr<Parser>& parser) {
  if (!parser) return;
  // Off every PID, not just the current one: a parser moved to another PID
  // must leave no registration behind that would outlive it.
  RemovePidCallback(TFilterList::AllPids, PidMethod<&Parser::ProcessPacket>(parser.get()));
  // The removal took pidLock_ and so waited for a dispatch on another thread to end; no later one
  // can find the parser.
  parser.reset();
}

void TDVBHardware::FreeParsers() {
  FreeParser(epgParser_);
  FreeParser(premiereParser_);
  FreeParser(portalParser_);
}

void TDVBHardware::HandleMessage(win::TMessage& message, bool& handled) {
  switch (message.Msg) {
    case AddEpgPidMessage:
      if (epgParser_ && message.WParam > 0)
        AddPid(uint32_t(message.WParam), 0, PidMethod<&IGuideParser::ProcessPacket>(epgParser_.get()));
      handled = true;
      break;
    case RemoveEpgPidMessage:
      // The range is checked before narrowing to 16 bits, where 65554 would turn into 18 and
      // remove the wrong PID. 8191 is let through and takes the parser off all its PIDs.
      if (epgParser_ && message.WParam > 0 && message.WParam <= TFilterList::AllPids)
        RemovePidCallback(uint16_t(message.WParam), PidMethod<&IGuideParser::ProcessPacket>(epgParser_.get()));
      handled = true;
      break;
    case core::WM_DVBNOTIFY:
      if (message.WParam == core::DVBN_PMT_PID)
        OnPortalPmtPid();
      else if (message.WParam == core::DVBN_PORTAL_PID && message.LParam >= 0 &&
               message.LParam < win::LPARAM(TFilterList::AllPids))
        OnPortalPid(uint16_t(message.LParam));
      // handled is left as it came, unlike for the two PID messages above.
      break;
    default:
      break;
  }
}

void TDVBHardware::OnPortalPmtPid() {
  // The registration on PID 0 remains, so the parser now listens on two PIDs.
  if (portalParser_) AddPid(portalParser_->PmtPid(), 0, PidMethod<&IPortalParser::ProcessPacket>(portalParser_.get()));
}

void TDVBHardware::OnPortalPid(uint16_t pid) {
  if (!premiereParser_ && parserFactory_) premiereParser_ = parserFactory_->CreatePremiereParser();
  // A repeated message with the same PID changes nothing. On a move, the parser gets its PID and
  // service while it is off the table, so no packet reaches it half set up.
  if (premiereParser_ && pid != premiereParser_->Pid()) {
    const TPidCallback callback = PidMethod<&IGuideParser::ProcessPacket>(premiereParser_.get());
    RemovePidCallback(premiereParser_->Pid(), callback);  // the parser follows the portal to its new PID
    premiereParser_->SetPid(pid);
    premiereParser_->SetService(CurrentTuning);
    AddPid(pid, 0, callback);
  }
  // With the portal's PID known the search is over, whether or not the guide parser had to move.
  FreeParser(portalParser_);
}

// ---- Lifecycle and counting ----------------------------------------------------

bool TDVBHardware::Open() {
  if (!Opened) {
    Opened = OpenDevice();
    splitter_.Reset();
    // StartStream refuses while Opened is false, so the flag is set first. A device with the
    // StopStream option gets its stream from SetTuner instead.
    if (Opened && !HasOption(core::StopStream)) Opened = StartStream();
    OpenTime = rtl::Clock().Now();
  }
  // Also called when OpenDevice itself failed, so a back-end's CloseDevice must cope with a partly
  // opened device.
  if (!Opened) CloseDevice();
  return Opened;
}

bool TDVBHardware::StartStream() {
  if (Opened && StreamState != 2 && RunDevice()) StreamState = 2;
  return StreamState == 2;
}

void TDVBHardware::StopStream() {
  if (StreamState == 0) return;
  StopDevice();
  StreamState = 0;
  ResetRawBuffer();  // under the lock: a reader thread may still be delivering
}

void TDVBHardware::ResetRawInput() { ResetRawBuffer(); }

void TDVBHardware::Close() {
  if (!Opened) return;
  // Cleared first, so SetTuner and StartStream refuse from here on.
  Opened = false;
  {
    std::lock_guard lock(pidLock_);
    // A batch left open would keep ClearPids from passing the emptied table to the hardware.
    updateCount_ = 0;
  }
  ClearPids();
  StopStream();
  // Switching off the LNB or the Unicable slot still needs the device, so it comes before
  // CloseDevice.
  PrepareClose();
  CloseDevice();
  FreeParsers();
}

void TDVBHardware::PrepareClose() {
  if (SlotFrequency != 0 && diseqc_) diseqc_->UnicableSwitchOff(*this);
  if (TunerType == core::ttSatellite &&
      (HasOption(core::LNBOFf) || HasOption(core::SharedLNB) || SlotFrequency != 0))
    SwitchLNBOff();
}

// Wraps to 0 after about 49.7 days; the unsigned difference of two readings stays right across one
// wrap.
uint32_t TDVBHardware::GetTime() { return uint32_t(rtl::Clock().TickCount64()); }

// Returns the new count and stops at 0, so a surplus call has no effect. A failed exchange reloads
// count, and the test against 0 is made again with the fresh value.
int32_t TDVBHardware::Release() {
  int32_t count = allocCount_.load();
  while (count > 0 && !allocCount_.compare_exchange_weak(count, count - 1)) {
  }
  return count > 0 ? count - 1 : 0;
}

void TDVBHardware::SetUsage(THardwareUsage usage) {
  if (usage == huRecord) ++recordCount_;
  // A recording outranks other uses: huView set while one is running leaves Usage at huRecord.
  Usage = recordCount_ > 0 ? huRecord : usage;
}

void TDVBHardware::EndUsage(THardwareUsage usage) {
  BeforeRelease();
  // With two recordings, ending the first leaves huRecord and ending the second gives huView.
  // Ending another use does not touch Usage.
  if (usage == huRecord && recordCount_ > 0 && --recordCount_ == 0) Usage = huView;
}

void TDVBHardware::SetOption(core::THardwareOption option, bool on) {
  // Numbers from 32 up are ignored here, matching HasOption, which answers false for them.
  if (option >= 32) return;
  if (on)
    Options.Include(option);
  else
    Options.Exclude(option);
}

}  // namespace hardware
