/*
 * Owns the timers and drives each from its entry in a window or in recordings.ini to a running
 * recording and out of the list again. Additions pass through InsertTimer, and Tick later drops
 * expired timers, finishes those whose time is up and, when nothing records, starts a due one
 * through AllocateTuner and BeginRecording. Methods that alter the list or stop recordings set
 * busy_ meanwhile, which makes Tick skip its step. Changed recomputes the planned marks and then
 * tells the notifier's clients. Loading and saving share two flags that keep a file with unread
 * content from being overwritten.
 */
#include "streamengine/recording/UVCR.h"

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <utility>

#include "core/UConfigDir.h"
#include "core/UDvbMessages.h"
#include "core/ULog.h"
#include "core/uChannelDef.h"
#include "dvbdata/epg/UEPGBuffer.h"
#include "hardware/tuner/UDVBDevice.h"
#include "hardware/tuner/UHardware.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/IniFile.h"
#include "platform/rtl/Strings.h"
#include "streamengine/recording/IVCRServices.h"
#include "streamengine/recording/UTimerFile.h"

namespace streamengine {

namespace {
rtl::TDateTime Now() { return rtl::Clock().Now(); }
}  // namespace

// Without a notifier argument the process-wide one is used. It is held by reference and needed
// again in the destructor, so it must outlive the list.
TVCR::TVCR(const TVCRContext& context, uNotify::TNotifier* notifier)
    : context_(context), notifier_(notifier ? *notifier : uNotify::GetNotifier()) {
  notifier_.Register(InterfaceRef<uNotify::INotifyClient>(),
                     uNotify::MaskOf({uNotify::NotifyKindDevice, uNotify::NotifyKindRecorder}));
}

TVCR::~TVCR() {
  // No change event from a list that is going away.
  ClearTimers();
  notifier_.Unregister(this);
}

void TVCR::Log(const std::string& source, const std::string& text) const {
  core::GetLog().LogText(-1, source, text);
}

// ---- The list -----------------------------------------------------------------------

int TVCR::IndexOf(const TRecording* timer) const {
  for (size_t i = 0; i < timers_.size(); ++i)
    if (timers_[i].timer.get() == timer) return int(i);
  return -1;
}

TRecording* TVCR::FindById(int32_t id) const {
  for (const auto& item : timers_)
    if (item.id == id) return item.timer.get();
  return nullptr;
}

int TVCR::RunningCount() const {
  return int(std::count_if(timers_.begin(), timers_.end(), [](const TTimerItem& i) { return i.timer->Running(); }));
}

TRecording* TVCR::GetItem(uint16_t index) {
  if (timers_.empty()) return nullptr;
  return timers_[std::min<size_t>(index, timers_.size() - 1)].timer.get();
}

// A timer ending at this very moment is refused too, and a refused entry returns before Changed,
// so no event goes out for it.
int32_t TVCR::AddEntry(const tVCREntry& entry) {
  auto timer = TRecording::CreateFromEntry(entry, context_);
  if (timer->EndDateTime() <= Now()) return -1;
  return AddTimer(std::move(timer));
}

int32_t TVCR::AddTimer(std::unique_ptr<TRecording> timer) {
  const int32_t id = InsertTimer(std::move(timer));
  Changed();
  return id;
}

// Adds without planning or notifying, so that a loader can insert many timers and plan once at the
// end. A timer that is already over is destroyed here with its pointer.
int32_t TVCR::InsertTimer(std::unique_ptr<TRecording> timer) {
  if (timer->EndDateTime() < Now()) return -1;
  // The earlier value is put back at the end instead of false: LoadFromFile holds busy_ across
  // many insertions, and clearing it here would let Tick in halfway.
  const bool wasBusy = std::exchange(busy_, true);
  int32_t id;
  {
    std::lock_guard lock(lock_);
    // Ids count up from 0 and Clear does not reset them, so an id kept from before a reload does
    // not name one of the reloaded timers.
    id = nextId_++;
    timer->SetId(id);
    timers_.push_back({id, std::move(timer)});
  }
  busy_ = wasBusy;
  return id;
}

void TVCR::Delete(int32_t id) {
  if (TRecording* timer = FindById(id)) DeleteTimer(timer);
}

// The timer is destroyed by the erase, so callers must not touch it afterwards. Recording stops
// before lock_ is taken.
void TVCR::DeleteTimer(TRecording* timer) {
  const bool wasBusy = std::exchange(busy_, true);
  if (timer->Running()) timer->StopRecording();
  {
    std::lock_guard lock(lock_);
    if (const int i = IndexOf(timer); i >= 0) timers_.erase(timers_.begin() + i);
  }
  busy_ = wasBusy;
  changed_ = true;
  Changed();
}

void TVCR::Clear() {
  ClearTimers();
  Changed();
}

// Leaves the event to the caller, as the destructor wants none while Clear does.
void TVCR::ClearTimers() {
  const bool wasBusy = std::exchange(busy_, true);
  {
    std::lock_guard lock(lock_);
    for (auto& item : timers_)
      if (item.timer->Running()) item.timer->StopRecording();
    timers_.clear();
  }
  busy_ = wasBusy;
}

void TVCR::StopRecording(int32_t id) {
  StopById(id);
  Changed();
}

// Ids start at 0, so -1 is free to mean every timer. An id that is no longer in the list does
// nothing.
void TVCR::StopById(int32_t id) {
  const bool wasBusy = std::exchange(busy_, true);
  // Instant and done timers leave the list once stopped; a timed one that is not done stays in it.
  auto stop = [this](TRecording* t) {
    if (t && t->Running() && t->StopRecording() && (t->Instant() || t->Done())) DeleteTimer(t);
  };
  if (id == -1) {
    // Walks backwards and checks the index again because DeleteTimer shortens the list and sends
    // an event whose receivers could shorten it further.
    for (int i = Count() - 1; i >= 0; --i)
      if (i < Count()) stop(timers_[size_t(i)].timer.get());
  } else {
    stop(FindById(id));
  }
  busy_ = wasBusy;
}

// ---- Instant recording ---------------------------------------------------------------

int32_t TVCR::FindInstantRecording(const core::TTuningRec& t) const {
  if (!IsRecording()) return -1;
  for (const auto& item : timers_) {
    TRecording& r = *item.timer;
    if (!r.Running() || !r.Instant()) continue;
    const core::TTuningRec other = r.GetTuning();
    // Several services can share one transponder, so the video and audio PIDs must match as well
    // before two recordings count as the same service.
    if (core::SameTransponder(other, t) && other.VPID == t.VPID && other.APID == t.APID) return item.id;
  }
  return -1;
}

bool TVCR::RecordNow() {
  if (!context_.MainWindow || !context_.MainWindow->Channel()) return false;
  // The timer is built before the check because its constructor takes the channel from the main
  // window, and the check needs that tuning. True means the timer was handed to the list; starting
  // it is left to Tick.
  auto timer = std::make_unique<TRecording>(true, context_);
  if (FindInstantRecording(timer->GetTuning()) >= 0) return false;
  AddTimer(std::move(timer));
  return true;
}

// ---- Planning ------------------------------------------------------------------------

int TVCR::FindPlanDevice(const core::TTuningRec& t) const {
  const hardware::TDVBDevice& devices = context_.DeviceList();
  for (int i = 0; i < devices.DeviceCount(); ++i) {
    hardware::TDeviceEntry e;
    if (!devices.GetDeviceEntry(i, e)) continue;
    // Groups is a bit mask indexed by the tuning's group: with Groups 5 (binary 101), groups 0 and
    // 2 pass and group 1 does not. Groups above 7 are refused before the shift.
    if (e.TunerType != t.TunerType || t.Group > 7 || !(e.Groups >> t.Group & 1) || e.Status == 0) continue;
    // A scrambled channel can only be planned on a device that has the HasCI option.
    if ((t.Encrypted & core::EncScrambled) && !e.Options.Contains(core::HasCI)) continue;
    return i;
  }
  return -1;
}

// Plans for one recording at a time, in order of start. The stable sort lets the timer added first
// win when two start together.
void TVCR::CheckConflicts() {
  if (loading_) return;
  std::vector<TRecording*> order;
  for (const auto& item : timers_) order.push_back(item.timer.get());
  std::stable_sort(order.begin(), order.end(),
                   [](const TRecording* a, const TRecording* b) { return a->StartDateTime() < b->StartDateTime(); });
  const rtl::TDateTime now = Now();
  const TRecording* slot = nullptr;
  for (TRecording* t : order) {
    t->SetPlanned(false);
    if (!t->Enabled() || t->EndDateTime() <= now || !t->GetChannel()) continue;
    // A timer may begin exactly when the previous one ends. With 20:00-21:00, 20:30-21:30 and
    // 21:00-22:00, the first is planned, the second overlaps it and is not, and the third is
    // planned again.
    if (slot && slot->EndDateTime() <= t->StartDateTime()) slot = nullptr;
    if (!slot && FindPlanDevice(t->GetTuning()) >= 0) {
      slot = t;
      t->SetPlanned(true);
    }
  }
}

void TVCR::Changed() {
  if (context_.MainWindow && context_.MainWindow->Terminating()) return;
  CheckConflicts();
  // This list is registered for recorder events itself, but its Notify ignores that kind, so the
  // event cannot set off another one.
  notifier_.Notify(uNotify::NotifyKindRecorder, uNotify::NotifyTimersChanged, -1);
}

// ---- The scheduler step ------------------------------------------------------------------

bool TVCR::Tick() {
  // A call that arrives during a list change or inside another step is dropped; a later call does
  // the work.
  if (busy_ || inTick_) return false;
  inTick_ = true;
  bool result = false;
  // Runs from the end because DeleteTimer erases the current entry: only entries already visited
  // move, so the next lower index stays valid.
  for (int i = Count() - 1; i >= 0; --i) {
    TRecording& t = *timers_[size_t(i)].timer;
    if (t.Recorder().HasWriteError()) {
      Log("TVCR.Tick", "recording file cannot be written; all recordings stop");
      StopById(-1);
      inTick_ = false;
      return result;
    }
    const TRecording::TRunCheck check = t.CheckRunning();
    if (check == TRecording::TRunCheck::Expired) {
      DeleteTimer(&t);
    } else if (check == TRecording::TRunCheck::MustStop) {
      FinishRecording(t);
      result = true;
      // FinishRecording may have destroyed the timer that t refers to, so the loop must not go on
      // with it.
      break;
    }
  }
  // Only one recording runs at a time, so due timers wait. A pending changed_ is kept for a later
  // step.
  if (IsRecording()) {
    inTick_ = false;
    return result;
  }
  // Due timers are tried in order of addition. One that gets no tuner or fails to start leaves the
  // turn to the next and, while still due, is tried again in later steps.
  for (int i = 0; i < Count(); ++i) {
    TRecording& t = *timers_[size_t(i)].timer;
    if (t.IsDue() && StartTimer(t)) {
      result = true;
      break;
    }
  }
  inTick_ = false;
  if (std::exchange(changed_, false)) Changed();
  return result;
}

bool TVCR::StartTimer(TRecording& timer) {
  hardware::TDVBHardware* tuner = AllocateTuner(timer);
  if (!tuner) return false;
  if (BeginRecording(tuner, timer)) {
    changed_ = true;
    return true;
  }
  // The recording did not take over the tuner, so the claim made by AllocateTuner has to be given
  // back here.
  context_.DeviceList().ReleaseHardware(tuner, hardware::huRecord);
  return false;
}

hardware::TDVBHardware* TVCR::AllocateTuner(TRecording& timer) {
  core::TBaseChannel* channel = timer.GetChannel();
  if (!channel) return nullptr;
  const core::TTuningRec t = channel->Tuning;
  hardware::TDVBDevice& devices = context_.DeviceList();
  // The index only shows which device would serve the channel. The tuner is claimed by GetHardware
  // at the end, after live TV has been moved or stopped.
  const int index = devices.FindDevice(t, hardware::huRecord, 0);
  if (index < 0) return nullptr;
  hardware::TDeviceEntry entry;
  devices.GetDeviceEntry(index, entry);

  IVCRMainWindow* main = context_.MainWindow;
  bool proceed = true;
  if (main) {
    hardware::TDVBHardware* live = main->Hardware();
    if (entry.Hardware && entry.Hardware == live && !live->CanShare(t)) {
      // Live TV follows the recording; a timeshift buffer cannot follow it.
      IVCRPlayer* player = main->Renderer();
      if (player && player->IsLiveTV() && player->TimeshiftActive()) player->SetTimeshift(false);
      proceed = main->PlayChannel(channel, true);
    }
    // Read again, since PlayChannel may have changed the tuner that live TV uses.
    live = main->Hardware();
    if (!entry.Hardware && live && live->IsHybridPartner(entry) && live->Usage != hardware::huRecord) {
      main->StopVideo(true);  // the partner shares the hardware: live TV must give it up
      proceed = true;
    }
    if (proceed && !main->Renderer() && !main->Hardware() && !main->PlayChannel(channel, true)) return nullptr;
  }
  return devices.GetHardware(t, hardware::huRecord);
}

bool TVCR::BeginRecording(hardware::TDVBHardware* tuner, TRecording& timer) {
  std::string title = timer.Title();
  if (timer.Instant() || title.empty()) {
    // The guide is asked at the middle of an untitled timed recording, so that a margin before the
    // programme does not pick the previous one: 20:10 to 21:20 asks for 20:45. An instant
    // recording is planned for almost a day, so its start is used instead.
    const rtl::TDateTime at = timer.Instant() ? timer.StartDateTime()
                                              : (timer.StartDateTime() + timer.EndDateTime()) / 2;
    // Without a guide entry the timer's own title is kept, even if empty.
    if (auto event = context_.EPG().EventAt(timer.GetTuning(), at)) title = event->GetText(1);
  }
  return timer.StartRecording(tuner, title);
}

void TVCR::FinishRecording(TRecording& timer) {
  // Read first, because the timer may be gone after DeleteTimer.
  const bool shutdown = timer.Shutdown();
  timer.StopRecording();
  if (timer.Instant() || timer.Done()) DeleteTimer(&timer);
  changed_ = true;
  if (shutdown && context_.MainWindow)
    win::PostMessage(context_.MainWindow->Handle(), core::WM_DVBNOTIFY, core::DVBN_RECORDING_ENDED, 0);
}

// ---- Notifications ---------------------------------------------------------------------

bool TVCR::TunerMatches(const hardware::TDVBHardware& tuner, int32_t code, int32_t data) const {
  // For the device codes data is a device index, for the others a tuner type.
  if (code == uNotify::NotifyReleaseDevice || code == uNotify::NotifyQueryDevice) {
    hardware::TDeviceEntry e;
    return context_.DeviceList().GetDeviceEntry(data, e) && e.Hardware == &tuner;
  }
  return int32_t(tuner.TunerType) == data;
}

void TVCR::Notify(uint8_t kind, int32_t code, int32_t data, bool& cancel) {
  if (kind != uNotify::NotifyKindDevice || !IsRecording()) return;
  switch (code) {
    case uNotify::NotifyReleaseTunerType:
    case uNotify::NotifyReleaseDevice: {
      // A release with -1 covers all tuners and stops every recording, while a query with -1 is
      // not objected to.
      if (data == -1) {
        StopById(-1);
        break;
      }
      // The ids are collected first because StopById can erase from timers_, which would
      // invalidate the iterators.
      std::vector<int32_t> ids;
      for (auto it = timers_.rbegin(); it != timers_.rend(); ++it) {
        const TRecording& t = *it->timer;
        if (t.Running() && t.Tuner() && TunerMatches(*t.Tuner(), code, data)) ids.push_back(it->id);
      }
      for (int32_t id : ids) StopById(id);
      break;
    }
    case uNotify::NotifyQueryTunerType:
    case uNotify::NotifyQueryDevice:
      if (data == -1) break;
      for (const auto& item : timers_) {
        const TRecording& t = *item.timer;
        // cancel is only ever set, never cleared, so an objection raised by another client stands.
        if (t.Running() && t.Tuner() && TunerMatches(*t.Tuner(), code, data)) cancel = true;
      }
      break;
    default:
      break;
  }
}

// ---- recordings.ini ----------------------------------------------------------------------

void TVCR::LoadFromFile() { LoadFromFile(core::GetConfigFile(kTimerFileName, true)); }

void TVCR::LoadFromFile(const std::string& path) {
  // Loading replaces the whole list and would cut off a running recording.
  if (IsRecording()) return;
  std::string bytes;
  if (rtl::ReadFileChecked(path, bytes) == rtl::ReadResult::Failed) {
    // There but unreadable: moved aside, so the save at the end cannot wipe it.
    Log("TVCR.LoadFromFile", "cannot read " + path);
    saveBlocked_ = rtl::SetFileAside(path).empty();
    if (saveBlocked_) Log("TVCR.LoadFromFile", "cannot keep the unread file aside; it will not be replaced");
    return;
  }
  saveBlocked_ = fileDamaged_ = false;
  // Reached only after the read did not fail; a failed read leaves the timers in memory as they
  // were.
  Clear();
  rtl::TMemIniFile ini;
  ini.SetFileBytes(bytes);
  busy_ = loading_ = true;
  int n = 0;
  // Keys are read from 0 up to the first missing or empty one. A skipped line still counts in n,
  // so it does not end the reading.
  for (;; ++n) {
    const std::string value = ini.ReadString(kTimerSection, std::to_string(n), "");
    if (value.empty()) break;
    TTimerFields f;
    std::string error;
    if (!ParseTimerFields(value, f, error, DateFormat)) {
      Log("TVCR.LoadFromFile", "timer " + std::to_string(n) + " skipped: " + error);
      fileDamaged_ = true;
      continue;
    }
    auto timer = std::make_unique<TRecording>(false, context_);
    timer->SetTitle(f.Title);
    timer->SetChannelName(f.Channel);
    timer->SetDate(f.Date);
    timer->SetStartTime(f.Start);
    timer->SetEndTime(f.End);
    timer->SetEnabled(f.Enabled);
    timer->SetShutdown(f.Shutdown);
    // Timers that ended before now are dropped here without marking the file damaged, so the next
    // save leaves them out.
    InsertTimer(std::move(timer));
  }
  // With keys 0, 1 and 3 the loop stops at n = 2; three keys against two means one line was not
  // reached, and the next save must keep the old file.
  if (const int keys = int(ini.ReadSection(kTimerSection).size()); keys > n) {
    Log("TVCR.LoadFromFile", std::to_string(keys - n) + " timer lines after a gap not read");
    fileDamaged_ = true;
  }
  busy_ = loading_ = false;
  CheckConflicts();
}

bool TVCR::SaveToFile() { return SaveToFile(core::GetConfigFile(kTimerFileName, true)); }

bool TVCR::SaveToFile(const std::string& path) {
  const bool exists = rtl::FileExists(path);
  if (exists && rtl::IsReadOnly(path)) {
    if (context_.MainWindow) context_.MainWindow->ShowMessage("Timer file readonly!", "Message");
    return false;
  }
  if (saveBlocked_) {
    Log("TVCR.SaveToFile", path + " could not be read when loading; not replaced");
    return false;
  }
  // Other sections of the file are kept.
  rtl::TMemIniFile ini(path);
  // The old content has to be in memory before the file is set aside below, or its other sections
  // would be lost.
  if (ini.ReadFailed()) {
    Log("TVCR.SaveToFile", "cannot read " + path + "; not replaced");
    return false;
  }
  if (exists) {
    // A file with lines that could not be loaded is kept whole beside the new
    // one; otherwise the old file becomes the .bak copy.
    std::string old;
    if (fileDamaged_) {
      if (rtl::SetFileAside(path).empty()) {
        Log("TVCR.SaveToFile", "cannot keep the damaged " + path + " aside; not replaced");
        return false;
      }
    } else if (rtl::ReadFileChecked(path, old) != rtl::ReadResult::Ok ||
               !rtl::AtomicWriteFile(rtl::ChangeFileExt(path, ".bak"), old)) {
      // A missing .bak copy is only logged and the save goes on, unlike the damaged case, where
      // the old file holds lines found nowhere else.
      Log("TVCR.SaveToFile", "cannot keep a .bak copy of " + path);
    }
  }
  const bool wasBusy = std::exchange(busy_, true);
  ini.SetFileName(path);
  // Without this, going from five timers to three would leave keys 3 and 4 behind, and the next
  // load would bring those timers back.
  ini.EraseSection(kTimerSection);
  int n = 0;
  for (const auto& item : timers_) {
    const TRecording& t = *item.timer;
    if (t.Done() || t.Instant()) continue;
    // n grows only for timers that are written, so the keys have no gaps, which the loader depends
    // on: timed, instant, timed gives keys 0 and 1.
    ini.WriteString(kTimerSection, std::to_string(n++),
                    FormatTimerFields({t.Title(), t.ChannelId(), t.Date(), t.StartTime(), t.EndTime(), t.Enabled(),
                                       t.Shutdown()}));
  }
  busy_ = wasBusy;
  if (!ini.UpdateFile()) {
    Log("TVCR.SaveToFile", "cannot write " + path + ": " + std::strerror(errno));
    return false;
  }
  fileDamaged_ = false;
  return true;
}

// ---- The process-wide list ------------------------------------------------------------------

namespace {
// After FreeVCR the pointer is null, so a later VCR() call would make a new, empty list.
std::unique_ptr<TVCR>& Instance() {
  static std::unique_ptr<TVCR> instance;
  return instance;
}
}  // namespace

TVCR& VCR() {
  auto& instance = Instance();
  if (!instance) instance = std::make_unique<TVCR>();
  return *instance;
}

void FreeVCR() { Instance().reset(); }

}  // namespace streamengine
