/*
 * Keeps the list of services a CAM is to descramble and feeds each one's PMT parser from the
 * tuner. A new service registers its parser on PID 0 and, when already known, on its PMT PID. The
 * parser posts to the hidden window, where a newly found PMT PID moves the registration and a
 * finished PMT clears the Sent mark and starts SendPmtList. Senders can take copies from
 * EligibleChannels, build them with CaPmtBody and report back through MarkSent, so the list lock
 * need not be held while a library is called.
 */
#include "hardware/cam/UBDACIModule.h"

#include <algorithm>
#include <string>

#include "core/UDvbMessages.h"
#include "hardware/tuner/UHardware.h"
#include "platform/win/HiddenWindow.h"

namespace hardware {
namespace {

// A PMT PID of its own (0 is learnt from the PAT, whose registration is separate).
bool PmtPidUsable(uint16_t pid) { return pid != 0 && pid < 0x1FFF; }

// PID-table changes made together, so the hardware filter is set once.
class TPidBatch {
public:
  explicit TPidBatch(TDVBHardware& device) : device_(device) { device_.BeginPidUpdate(); }
  ~TPidBatch() { device_.EndPidUpdate(); }
  TPidBatch(const TPidBatch&) = delete;
  TPidBatch& operator=(const TPidBatch&) = delete;

private:
  TDVBHardware& device_;
};

}  // namespace

// ---- TCIChannel ------------------------------------------------------------------

TCIChannel::TCIChannel(uint64_t id, const core::TTuningRec& tuning, win::HWND window)
    : Id(id), Tuning(tuning), ListedPmtPid(tuning.PMTPID) {
  Parser.SetService(tuning);
  Parser.SetOwnerWindow(window);
}

void TCIChannel::ProcessPacket(const uint8_t* packet) { Parser.ProcessPacket(packet); }

// A service listed with PMT PID 0x100 that has since moved to 0x200 is found by either number, but
// not by 0x300. With comparePmtPid false the transponder and SID alone decide.
bool TCIChannel::Names(const core::TTuningRec& t, bool comparePmtPid) const {
  if (!core::SameTransponder(t, Tuning) || t.SID != Tuning.SID) return false;
  return !comparePmtPid || t.PMTPID == ListedPmtPid || t.PMTPID == Tuning.PMTPID;
}

// ---- TBDACIModule ----------------------------------------------------------------

bool TBDACIModule::SetChannel(const core::TTuningRec&) {
  // Only marks the list as made; the tuning is left to the overriding classes, which call this
  // first.
  std::lock_guard g(Channels.Lock);
  Channels.Exists = true;
  return true;
}

bool TBDACIModule::ChannelsExist() {
  std::lock_guard g(Channels.Lock);
  return Channels.Exists;
}

size_t TBDACIModule::ChannelCount() {
  std::lock_guard g(Channels.Lock);
  return Channels.Items.size();
}

void TBDACIModule::FreeChannelList() {
  // FreeChannels takes the list lock itself and std::mutex is not recursive, so it must run before
  // the guard below.
  FreeChannels();
  std::lock_guard g(Channels.Lock);
  Channels.Exists = false;
}

std::vector<TCIPmt> TBDACIModule::EligibleChannels(bool unsentOnly) {
  std::vector<TCIPmt> out;
  std::lock_guard g(Channels.Lock);
  for (const auto& c : Channels.Items) {
    // With SendEncryptedOnly set, an unscrambled service is passed over; with unsentOnly, so is
    // one already marked Sent.
    if (!(c->Scrambled() || !SendEncryptedOnly) || (unsentOnly && c->Sent)) continue;
    // One snapshot, so the service and the section come from the same PMT.
    const auto pmt = c->Parser.Snapshot();
    // No PMT has been kept for this service yet; OnPmtReady starts another pass when one comes.
    if (pmt->Section.empty()) continue;
    out.push_back({c->Id, c->Tuning, pmt->Info.ServiceId, pmt->Section});
  }
  return out;
}

std::vector<uint8_t> TBDACIModule::CaPmtBody(const TCIPmt& entry, uint8_t listManagement) const {
  std::vector<uint8_t> body(dvb::TPMTParser::MaxSectionSize + 16);
  // The buffer is cut to the length BuildCaPmt returns. A length of 0 leaves no first byte to
  // overwrite, hence the test below.
  const size_t n = dvb::BuildCaPmt(entry.Section, body, Device.HasOption(core::IgnoreESCA));
  body.resize(n);
  if (n > 0) body[0] = listManagement;
  return body;
}

// Matches by Id because the entries are copies: a service removed since the copy was made is
// simply not found.
void TBDACIModule::MarkSent(const std::vector<TCIPmt>& sent) {
  std::lock_guard g(Channels.Lock);
  for (const auto& c : Channels.Items)
    if (std::any_of(sent.begin(), sent.end(), [&](const TCIPmt& e) { return e.ChannelId == c->Id; })) c->Sent = true;
}

// ---- TBDACIHandleModule ----------------------------------------------------------

TBDACIHandleModule::TBDACIHandleModule(TDVBHardware& device)
    : TBDACIModule(device), window_(win::AllocateHWnd([this](win::TMessage& m) { WindowProc(m); })), work_(window_) {}

TBDACIHandleModule::~TBDACIHandleModule() {
  // Shutdown released it already; this only guards a module made some other way.
  TBDACIHandleModule::ReleaseWindow();
}

void TBDACIHandleModule::ReleaseWindow() {
  // Posted work is closed before its window goes. Clearing the handle lets the destructor call
  // this again without freeing the window twice.
  work_.Close();
  if (window_) win::DeallocateHWnd(window_);
  window_ = win::HWND{};
}

void TBDACIHandleModule::PostMMIEvent() {
  Post([this] { DoMMIEvent(); });
}

bool TBDACIHandleModule::SetChannel(const core::TTuningRec& tuning) {
  const std::string source = std::string(ClassName()) + " CI Base SetTuner";
  LogText(source, "Entering");
  TBDACIModule::SetChannel(tuning);
  // Must be asked before AddChannel, after which the count is at least 1. The first service of an
  // empty list starts the CAM's list afresh.
  if (ChannelCount() == 0) ResendAll = true;
  AddChannel(tuning);
  LogText(source, "Leaving");
  return true;
}

bool TBDACIHandleModule::AddChannel(const core::TTuningRec& tuning) {
  std::lock_guard g(Channels.Lock);
  if (!Channels.Exists) return false;
  for (const auto& c : Channels.Items)
    if (c->Names(tuning)) {
      // Each further user only raises the count, and RemoveChannel has to be called as many times
      // before the service goes.
      ++c->Users;
      return true;
    }
  auto channel = std::make_unique<TCIChannel>(Channels.NextId++, tuning, window_);
  TCIChannel& c = *channel;
  // The vector holds pointers, so the channel address carried by the PID callbacks stays valid
  // when the vector grows.
  Channels.Items.push_back(std::move(channel));
  // Priority 1: the CAM hears of a PMT before the priority-0 users of the PID.
  TPidBatch batch(Device);
  Device.AddPid(0, 1, c.Callback());
  // A tuning without a PMT PID starts on the PAT alone; OnPmtPid adds the PID once the parser has
  // found it.
  if (PmtPidUsable(tuning.PMTPID)) Device.AddPid(tuning.PMTPID, 1, c.Callback());
  return true;
}

// The caller holds the list lock and an open TPidBatch. Tuning.PMTPID is the PID registered now,
// which may differ from ListedPmtPid.
void TBDACIHandleModule::Unregister(TCIChannel& c) {
  if (PmtPidUsable(c.Tuning.PMTPID)) Device.RemovePidCallback(c.Tuning.PMTPID, c.Callback());
  Device.RemovePidCallback(0, c.Callback());
}

// True only when the last user has left and the entry is gone: with two users the first call
// returns false and the second true.
bool TBDACIHandleModule::RemoveChannel(const core::TTuningRec& tuning) {
  std::lock_guard g(Channels.Lock);
  if (!Channels.Exists) return false;
  auto it = std::find_if(Channels.Items.begin(), Channels.Items.end(),
                         [&](const auto& c) { return c->Names(tuning); });
  if (it == Channels.Items.end()) return false;
  TCIChannel& c = **it;
  if (--c.Users >= 1) return false;
  // The CAM's list must be replaced, not appended to, once a scrambled service leaves.
  if (c.Scrambled()) ResendAll = true;
  {
    TPidBatch batch(Device);
    Unregister(c);
  }
  // Erasing destroys the parser, so the callbacks must have been removed before this.
  Channels.Items.erase(it);
  return true;
}

void TBDACIHandleModule::ClearChannels() {
  FreeChannels();
  ResendAll = true;
}

void TBDACIHandleModule::FreeChannels() {
  std::lock_guard g(Channels.Lock);
  if (Channels.Items.empty()) return;
  {
    TPidBatch batch(Device);
    for (const auto& c : Channels.Items) Unregister(*c);
  }
  // No callback runs any more: removing one waits for the PID-table lock the dispatch holds.
  Channels.Items.clear();
}

void TBDACIHandleModule::WindowProc(win::TMessage& m) {
  // Posted work arrives as a message to this same window, so it gets the first look.
  if (work_.Dispatch(m)) return;
  if (m.Msg == core::WM_DVBNOTIFY) {
    if (m.WParam == core::DVBN_PMT_READY) OnPmtReady(m.LParam);
    if (m.WParam == core::DVBN_PMT_PID) OnPmtPid(m.LParam);
    return;
  }
  if (!HandleWindowMessage(m)) m.Result = win::DefWindowProc(window_, m.Msg, m.WParam, m.LParam);
}

void TBDACIHandleModule::OnPmtReady(win::LPARAM parser) {
  LogText(std::string(ClassName()) + " WinProc", "Received PMT ready");
  if (!CAMPresent() || !ChannelsExist()) return;
  {
    // The lock must be released before SendPmtList, which locks the list again. The parser address
    // is only compared, never followed, since its service may have been removed after the post.
    std::lock_guard g(Channels.Lock);
    for (const auto& c : Channels.Items)
      if (win::LPARAM(&c->Parser) == parser) c->Sent = false;
  }
  SendPmtList();  // also for a parser no longer listed
}

void TBDACIHandleModule::OnPmtPid(win::LPARAM parser) {
  std::lock_guard g(Channels.Lock);
  for (const auto& c : Channels.Items) {
    if (win::LPARAM(&c->Parser) != parser) continue;
    const uint16_t pid = c->Parser.CurrentPmtPid();  // published for other threads before the post
    // Nothing to move when the PID is unusable or already registered. A service listed with PID 0
    // whose PAT names 0x120 skips the removal below and only gains 0x120.
    if (!PmtPidUsable(pid) || pid == c->Tuning.PMTPID) return;
    TPidBatch batch(Device);
    if (PmtPidUsable(c->Tuning.PMTPID)) Device.RemovePidCallback(c->Tuning.PMTPID, c->Callback());
    Device.AddPid(pid, 1, c->Callback());
    // Kept in step with the registration, or Unregister would later remove the wrong PID.
    c->Tuning.PMTPID = pid;
    return;
  }
}

}  // namespace hardware
