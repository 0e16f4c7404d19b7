/*
 * Drives one tuner card by filling parameter blocks and handing them to the library. The
 * constructor opens the adapter; if that fails dll_ stays null and the device calls give up early.
 * OpenDevice opens the stream and ties the reader thread to the library's ring, RunDevice and
 * StopDevice switch the stream, and CloseDevice ends the reader before closing it. TuneDevice
 * builds its request in tuner_, which the DiSEqC steps that come back through the port also change
 * and send, and then polls for a lock. For the filtered stream, ApplyPidFilter sends the
 * differences from givenPids_.
 */
#include "hardware/skystar/USkyStar2.h"

#include <algorithm>

#include "hardware/diseqc/UDiSEqCTuner.h"
#include "platform/rtl/Clock.h"
#include "platform/win/Foreground.h"

namespace hardware {

using core::TTuningRec;

namespace {

constexpr uint32_t kLnbSettleMs = 300;
constexpr uint32_t kUnicableSettleMs = 200;
constexpr uint32_t kLockStepMs = 50;
constexpr uint32_t kControlRegister = 520, kControlBit = 0x40;
constexpr uint32_t kFullStreamRegister = 780, kFullStreamValue = 0x1FFF1FFF, kRegisterWriteMode = 3;
constexpr uint32_t kRegisterRead = 1, kRegisterWrite = 0;
// Below SkyPidListMax (39), so a full table fits in one list block.
constexpr int32_t kFilteredMaxPids = 32;
constexpr int32_t kFilteredChunk = 16, kScanChunk = 1;
constexpr uint8_t kDiSEqCUnicable = 0x10, kDiSEqCNoRetune = 0x02;
// In this mode a change of polarity alone does not bring on the settling wait in TuneSatellite.
constexpr uint8_t kNoDiSEqCPolarityCheck = 15;
constexpr char kSkyServerWindow[] = "B2C2 Server";

// The device as the DiSEqC rules see it.
class TSkyDiSEqCPort final : public IDiSEqCTuner {
public:
  explicit TSkyDiSEqCPort(TSkyStar2& device) : d_(device) {}
  int32_t DiSEqCCount() const override { return d_.DiSEqCCount; }
  int32_t SlotFrequency() const override { return d_.SlotFrequency; }
  uint8_t Slot() const override { return d_.Slot; }
  uint8_t UnicablePIN() const override { return d_.UnicablePIN; }
  bool UseUnicablePIN() const override { return d_.HasOption(core::UseUnicablePIN); }
  const TTuningRec& CurrentTuning() const override { return d_.CurrentTuning; }
  bool SendDiSEqCCommand(const TDiSEqCStep& step) override { return d_.SendDiSEqCCommand(step); }
  // Lets the DiSEqC rules tune again from inside a tune; tuner_ is then rebuilt beneath the outer
  // call.
  bool TuneDevice(const TTuningRec& tuning, bool needsDiSEqC) override { return d_.TuneDevice(tuning, needsDiSEqC); }

private:
  TSkyStar2& d_;
};

std::vector<uint16_t> Missing(const std::vector<uint16_t>& from, const std::vector<uint16_t>& in) {
  std::vector<uint16_t> out;
  for (uint16_t pid : from)
    if (std::find(in.begin(), in.end(), pid) == in.end()) out.push_back(pid);
  return out;
}

}  // namespace

int32_t CableModulationCode(uint8_t polarity) { return polarity >= 1 && polarity <= 5 ? polarity + 2 : -1; }

uint32_t SkySwitchWord(uint8_t diseqcMode, uint32_t polarisation, uint32_t band) {
  static constexpr uint32_t kWords[] = {0x10000, 0x10004, 0x20000, 0x20004, 0x20008, 0x2000C};
  if (diseqcMode < 1 || diseqcMode > 6) return 0;
  // The base words have their two low bits clear, so the additions cannot carry. Mode 3 with
  // polarisation 0 and band 1 gives 0x20000 + 2 + 1 = 0x20003.
  return kWords[diseqcMode - 1] + (polarisation == 0 ? 2 : 0) + (band == 1 ? 1 : 0);
}

TSkyStar2::TSkyStar2(const TDeviceEntry& entry) : TDVBHardware(entry) {
  StartDataWait(1000);
  InitSkyFilter();
  auto dll = std::make_unique<TSkyDLL>();
  uint32_t key = uint32_t(Tag);
  // Returning here destroys the local object, which unloads the library and frees its copy slot.
  if (!dll->Loaded() || dll->Open(&key, uint32_t(DeviceNr)) != 0) return;
  dll_ = std::move(dll);
  // While the maker's server runs, the PIDs and streams on the card are its own.
  if (!win::FindWindow(kSkyServerWindow)) ClearLeftovers();
}

TSkyStar2::~TSkyStar2() {
  // Has to run here, while dll_ is loaded and this class's overrides are in place; from the base
  // destructor a virtual call would no longer reach them.
  Close();
  if (dll_) dll_->Close();
  dll_.reset();
}

void TSkyStar2::ClearLeftovers() {
  // PIDs and streams an earlier user of the adapter left behind.
  TSkyBlock<90> list = SkyPidListBlock({}, false);
  list.Put32(4, kFilteredMaxPids);
  if (dll_->MaskPidGetExtra(list.Span()) == 0) {
    const std::vector<uint16_t> pids = SkyPidListPids(list);
    if (!pids.empty()) SendPidList(pids, false);
  }
  auto all = SkyStreamBlock(SkyAllStreams, SkyFilteredStreamNr);
  dll_->CloseStreams(all.Span());
}

// Chosen from the option on each call, as in StreamNr. The option must therefore not change
// between OpenDevice and CloseDevice, or a different stream would be closed than was opened.
uint32_t TSkyStar2::StreamSet() const {
  return HasOption(core::UseHardwareFilter) ? SkyFullStream : SkyFilteredStream;
}

uint32_t TSkyStar2::StreamNr() const {
  return HasOption(core::UseHardwareFilter) ? SkyFullStreamNr : SkyFilteredStreamNr;
}

// Sends the whole of tuner_, so cells left by earlier steps go out again.
bool TSkyStar2::SetTunerBlock() {
  tuner_.Put32(TSkyTunerBlock::Set, 1);
  return dll_ && dll_->TunerSet(tuner_.Span()) == 0;
}

bool TSkyStar2::ReadTuner(TSkyTunerBlock& block) { return dll_ && dll_->TunerGet(block.Span()) == 0; }

bool TSkyStar2::SetRegisterBits(uint32_t reg, uint32_t bits) {
  auto block = SkyRegisterBlock(reg, kRegisterRead, 0);
  if (dll_->HwRegisterGet(block.Span()) != 0) return false;
  // Keeps the bits already set: a register holding 0x05 is written back as 0x45 for bits 0x40. The
  // old value is read from the block before the assignment replaces it.
  block = SkyRegisterBlock(reg, kRegisterWrite, block.Get32(8) | bits);
  return dll_->HwRegisterSet(block.Span()) == 0;
}

// Splits the list into blocks of at most 39: 80 PIDs go as 39, 39 and 2. An empty list sends
// nothing and counts as success.
bool TSkyStar2::SendPidList(std::span<const uint16_t> pids, bool add) {
  bool ok = true;
  for (size_t at = 0; at < pids.size(); at += SkyPidListMax) {
    auto block = SkyPidListBlock(pids.subspan(at, std::min(SkyPidListMax, pids.size() - at)), add);
    // The call stands before "&& ok" so that later blocks are still sent after one has failed.
    ok = dll_->MaskPidSetExtra(block.Span()) == 0 && ok;
  }
  return ok;
}

bool TSkyStar2::OpenDevice() {
  if (!dll_) return false;
  // Makes the first satellite tune with DiSEqC after opening wait for the LNB, whatever its
  // polarity.
  lnbInitialised_ = false;
  givenPids_.clear();
  pidsGiven_ = false;
  auto streams = SkyStreamBlock(StreamSet(), StreamNr());
  if (dll_->OpenStreams(streams.Span()) != 0) return false;
  void* ring = nullptr;
  // Without its ring the device would run and never deliver.
  if (dll_->GetRing3QueueAddr(StreamNr(), &ring) != 0 || !ring) return false;
  thread_ = std::make_unique<TDVBThread>(Priority, BufferCallback());
  thread_->SetQueue(ring);
  SetRegisterBits(kControlRegister, kControlBit);
  if (HasOption(core::UseHardwareFilter)) {
    thread_->SetChunkPackets(TDVBThread::MaxChunkPackets);
    auto mask = SkyPidMaskBlock();
    dll_->MaskPidSet(mask.Span());
    auto reg = SkyRegisterBlock(kFullStreamRegister, kRegisterWriteMode, kFullStreamValue);
    dll_->HwRegisterSet(reg.Span());
  } else {
    MaxPids = kFilteredMaxPids;
    thread_->SetChunkPackets(kFilteredChunk);
  }
  return true;
}

bool TSkyStar2::RunDevice() {
  if (!dll_) return false;
  auto block = SkySwitchBlock(StreamSet(), true);
  return dll_->StreamingStart(block.Span()) == 0;
}

void TSkyStar2::StopDevice() {
  if (!dll_) return;
  auto block = SkySwitchBlock(StreamSet(), false);
  dll_->StreamingStop(block.Span());
}

void TSkyStar2::CloseDevice() {
  // The reader goes first, since it reads the ring of the stream that is closed below.
  thread_.reset();
  givenPids_.clear();
  pidsGiven_ = false;
  if (!dll_) return;
  auto streams = SkyStreamBlock(StreamSet(), StreamNr());
  dll_->CloseStreams(streams.Span());
}

void TSkyStar2::ApplyPidFilter() {
  if (!thread_ || !dll_ || HasOption(core::UseHardwareFilter)) return;
  try {
    const std::vector<uint16_t> pids = FilterPids();
    // Removals go before additions, so a full table has room: swapping one of 32 PIDs the other
    // way round would need 33 for a moment. With {0, 17, 100} given and {0, 18} wanted, 17 and 100
    // are removed and 18 is added.
    if (pidsGiven_) SendPidList(Missing(givenPids_, pids), false);
    SendPidList(pidsGiven_ ? Missing(pids, givenPids_) : pids, true);
    // Stored after both lists are sent; an exception before this leaves the old list as the base
    // for the next comparison.
    givenPids_ = pids;
    pidsGiven_ = true;
  } catch (...) {
    // The table stays as it is; the next change tries again.
  }
}

bool TSkyStar2::TuneSatellite(const TTuningRec& r, bool needsDiSEqC) {
  // Scaled like the satellite frequency: 9750 becomes 9750000, the form SwitchLNBOff writes
  // directly.
  tuner_.Put32(TSkyTunerBlock::Lnb, uint32_t(r.LNB) * 1000);
  tuner_.Put32(TSkyTunerBlock::Band, r.LNBSelection);
  tuner_.Put32(TSkyTunerBlock::Polarisation, r.Polarity);
  if (!needsDiSEqC) return true;
  // Sends the new polarisation and band ahead of any DiSEqC message and gives the LNB time to
  // settle. CurrentTuning is still compared as the previous record here.
  if (!lnbInitialised_ || (r.DiseqC != kNoDiSEqCPolarityCheck && r.Polarity != CurrentTuning.Polarity)) {
    SetTunerBlock();
    rtl::Clock().Sleep(kLnbSettleMs);
    lnbInitialised_ = true;
  }
  if (r.DiseqC >= 1 && r.DiseqC <= 6) {
    // These modes need no message: the word travels in the tuner block that TuneDevice sends
    // afterwards.
    tuner_.Put32(TSkyTunerBlock::SwitchWord, SkySwitchWord(r.DiseqC, r.Polarity, r.LNBSelection));
    return true;
  }
  TSkyDiSEqCPort port(*this);
  hardware::SwitchLNB(port, r);
  return true;
}

bool TSkyStar2::TuneDevice(const TTuningRec& tuning, bool needsDiSEqC) {
  if (!dll_) return false;
  TTuningRec r = tuning;
  if (SlotFrequency != 0) {
    TSkyDiSEqCPort port(*this);
    // A record whose user band cannot be commanded is not tuned at all.
    if (!hardware::MakeUnicableTuning(port, tuning, r)) return false;
  }
  if (!HasOption(core::UseHardwareFilter) && Usage == huScan && thread_) thread_->SetChunkPackets(kScanChunk);

  tuner_ = TSkyTunerBlock{};
  tuner_.Put32(TSkyTunerBlock::Set, 1);
  // The satellite scale, 11568 becoming 11568000; the cable and default cases overwrite it with
  // the unscaled value.
  tuner_.Put32(TSkyTunerBlock::Frequency, r.Frequency * 1000);
  tuner_.Put32(TSkyTunerBlock::SymbolRate, r.Symbolrate);
  tuner_.Put32(TSkyTunerBlock::Fec, r.FEC);
  switch (r.TunerType) {
    case core::ttCable:
      tuner_.Put32(TSkyTunerBlock::Frequency, r.Frequency);
      // A Polarity outside 1..5 gives -1, which is stored as 0xFFFFFFFF.
      tuner_.Put32(TSkyTunerBlock::Modulation, uint32_t(CableModulationCode(r.Polarity)));
      break;
    case core::ttSatellite:
      TuneSatellite(r, needsDiSEqC);
      break;
    default:
      tuner_.Put32(TSkyTunerBlock::Frequency, r.Frequency);
      tuner_.Put32(TSkyTunerBlock::Bandwidth, GetDVBTBandwidth(r.Frequency, r.Polarity));
      break;
  }

  const bool set = SetTunerBlock();
  if (set) {
    // DataWait is read afresh: the first packet dispatched ends the wait early.
    uint32_t waited = 0;
    // Sleeps before each look, so there is at least one poll; with DataWait at 1000 there are at
    // most 20.
    do {
      rtl::Clock().Sleep(kLockStepMs);
      waited += kLockStepMs;
      TSkyTunerBlock state;
      // The frequency must match too, so a lock still reported for the previous transponder does
      // not end the wait.
      if (ReadTuner(state) && state.Get32(TSkyTunerBlock::Locked) != 0 &&
          state.Get32(TSkyTunerBlock::Frequency) == tuner_.Get32(TSkyTunerBlock::Frequency))
        break;
    } while (int64_t(waited) < DataWait());
  }
  if (thread_) {
    // The old transponder's data goes, and with it what the splitter kept of
    // it; under the reader's lock, so no chunk is being split meanwhile.
    thread_->DiscardPending([this] { ResetRawBuffer(); });
  }
  // Tells whether the library took the block, not whether the tuner locked.
  return set;
}

bool TSkyStar2::SendDiSEqCCommand(const TDiSEqCStep& step) {
  if (!dll_) return false;
  const size_t length = std::min<size_t>(step.Length, step.Payload.size());
  // A message shorter than two bytes counts as address 0, which is outside the switch range.
  const uint8_t address = length > 1 ? step.Payload[1] : 0;
  // Only switch commands (addresses 0x10..0x1F); rotor and other commands
  // only on the one model whose driver takes them.
  if ((address < 0x10 || address > 0x1F) && Name.find("SkyStar USB HD") == std::string::npos) return false;
  auto block = SkyDiSEqCBlock(std::span(step.Payload.data(), length));
  tuner_.Put32(TSkyTunerBlock::Set, 1);
  if (dll_->SendDiSEqCCommand(block.Span()) != 0) return false;
  if (step.Flags & kDiSEqCUnicable) {
    // Polarisation 0 is sent and held for the settling time. The 1 is just stored, and goes out
    // with the next SetTunerBlock.
    tuner_.Put32(TSkyTunerBlock::Polarisation, 0);
    const bool set = SetTunerBlock();
    rtl::Clock().Sleep(kUnicableSettleMs);
    tuner_.Put32(TSkyTunerBlock::Polarisation, 1);
    return set;
  }
  if (step.Flags & kDiSEqCNoRetune) return true;
  return SetTunerBlock();
}

// Replaces tuner_ entirely; the next TuneDevice clears it again, so the off value does not carry
// over into a tune.
void TSkyStar2::SwitchLNBOff() {
  tuner_ = TSkyTunerBlock{};
  tuner_.Put32(TSkyTunerBlock::Frequency, 11568000);
  tuner_.Put32(TSkyTunerBlock::Lnb, 9750000);
  tuner_.Put32(TSkyTunerBlock::SymbolRate, 22000);
  tuner_.Put32(TSkyTunerBlock::Polarisation, SkyLnbOff);
  SetTunerBlock();
}

bool TSkyStar2::IsTunerLocked() {
  TSkyTunerBlock state;
  return ReadTuner(state) && state.Get32(TSkyTunerBlock::Locked) != 0;
}

int32_t TSkyStar2::SignalLevel() {
  TSkyTunerBlock state;
  if (!ReadTuner(state)) return 0;
  // Capped while still unsigned: a raw 0xFFFFFFFF gives 100, where converting first would give -1.
  return int32_t(std::min<uint32_t>(state.Get32(TSkyTunerBlock::Level), 100));
}

}  // namespace hardware
