/*
 * Collects guide data from table sections, with OnSection as the entry: it hands a section to its
 * handler, then steps both PID walks. Channel sections fill Programs, the master guide then fills
 * the two PID lists, and each walk filters and requests one PID at a time. Events are delivered
 * under a key from SourceKey, while extended texts go straight to the store. Walks move only when
 * a section arrives, so a timeout is noticed no earlier than that.
 */
#include "dvbdata/epg/UATSCEPGParser.h"

#include <algorithm>

#include "dvbdata/si/sections/ATSCEventInformationSection.h"
#include "dvbdata/si/sections/ExtendedTextSection.h"
#include "dvbdata/si/sections/MasterGuideSection.h"
#include "dvbdata/si/sections/VirtualChannelSection.h"
#include "platform/rtl/Clock.h"

namespace dvb {
namespace {

constexpr uint8_t MgtTable = 0xC7, TvctTable = 0xC8, CvctTable = 0xC9, EitTable = 0xCB, EttTable = 0xCC;

// Joined in order with no separator; no strings give an empty result, which OnEvents treats as an
// event to skip.
std::string JoinStrings(const TMultipleString& s) {
  std::string out;
  for (int i = 0; i < s.Count(); ++i) out += s.Get(i).Text;
  return out;
}

}  // namespace

TATSCEPGParser::TATSCEPGParser(win::HWND ownerWindow, TEPGEventCallback onEvent, TEPGBuffer& store)
    : TBaseEPGParser(std::move(onEvent), store),
      OwnerWindow(ownerWindow) {
  pid_ = AtscBasePid;
  SIParser.AddFilter(AtscBasePid, MgtTable);
  SIParser.AddFilter(AtscBasePid, TvctTable);
  SIParser.AddFilter(AtscBasePid, CvctTable);
}

void TATSCEPGParser::Clear() {
  // The PIDs being fed are given back, and the walk filters go with their lists.
  if (EitStartTick != 0 && !EitPids.empty()) Post(RemoveEpgPidMessage, EitPids.front());
  // A non-zero tick means the front PID was requested and not yet given back. This must run before
  // the lists are cleared.
  if (EttStartTick != 0 && !EttPids.empty()) Post(RemoveEpgPidMessage, EttPids.front());
  for (uint16_t pid : EitPids) SIParser.RemoveFilter(pid, EitTable);
  for (uint16_t pid : EttPids) SIParser.RemoveFilter(pid, EttTable);
  EitPids.clear();
  EttPids.clear();
  EitDone = EttDone = false;
  EitStartTick = EttStartTick = 0;
}

void TATSCEPGParser::Start() {
  Clear();
  Programs.clear();  // a new service may be on another stream
}

// Keeps Programs, unlike Start, so a known channel map still lets the next MGT fill the lists.
void TATSCEPGParser::Reset() {
  Clear();
  SIParser.Reset();
}

std::optional<core::TServiceKey> TATSCEPGParser::SourceKey(uint16_t sourceId) const {
  const auto it = Programs.find(sourceId);
  if (it == Programs.end()) return std::nullopt;
  return core::TServiceKey{it->second, TuningRec.StreamID, sourceId, uint8_t(TuningRec.TunerType + 1)};
}

void TATSCEPGParser::Post(win::UINT message, uint16_t pid) {
  if (OwnerWindow) win::PostMessage(OwnerWindow, message, pid, 0);
}

void TATSCEPGParser::OnSection(TSITable& table) {
  TBaseSection* s = table.Section.get();
  if (auto* mgt = dynamic_cast<TMasterGuideSection*>(s))
    OnMasterGuide(*mgt);
  else if (auto* vct = dynamic_cast<TVirtualChannelSection*>(s))
    OnVirtualChannels(*vct);
  else if (auto* eit = dynamic_cast<TATSCEventInformationSection*>(s))
    OnEvents(*eit);
  else if (auto* ett = dynamic_cast<TExtendedTextSection*>(s))
    OnExtendedText(*ett);
  // Runs after the handlers, so a flag or list they just set takes effect with this same section.
  Walk(EitPids, EitDone, EitStartTick, EitTable);
  Walk(EttPids, EttDone, EttStartTick, EttTable);
}

void TATSCEPGParser::OnMasterGuide(const TMasterGuideSection& mgt) {
  // Without the VCT no event could be keyed to a channel: the next MGT will do.
  if (!EitPids.empty() || !EttPids.empty() || Programs.empty()) return;
  for (int i = 0; i < mgt.TableCount(); ++i) {
    const TATSCTable* t = mgt.GetTable(i);
    // The base PID already feeds this parser: walking it would have the tuner
    // drop that feed once the table came, and no MGT would reach us again.
    if (t->Pid == AtscBasePid) continue;
    if (t->TableType >= 0x0100 && t->TableType <= 0x017F) EitPids.push_back(t->Pid);
    if (t->TableType >= 0x0200 && t->TableType <= 0x027F) EttPids.push_back(t->Pid);
  }
}

void TATSCEPGParser::OnVirtualChannels(const TVirtualChannelSection& vct) {
  for (int i = 0; i < vct.ChannelCount(); ++i) {
    const TVirtualChannel* c = vct.GetChannel(i);
    // Program 0 is an analogue or inactive channel; 0xFFFF has no program yet.
    if (c->ProgramNumber != 0 && c->ProgramNumber != 0xFFFF) Programs[c->SourceId] = c->ProgramNumber;
  }
}

void TATSCEPGParser::OnEvents(const TATSCEventInformationSection& eit) {
  // Set before the key lookup, so a table for an unknown source also moves the walk on.
  EitDone = true;
  const std::optional<core::TServiceKey> key = SourceKey(eit.TableIdExtension);
  if (!key) return;
  for (int i = 0; i < eit.EventCount(); ++i) {
    const TATSCEvent* event = eit.GetEvent(i);
    // Cracker is reused, so fields left by the previous event must go first.
    Cracker.Clear();
    Cracker.ServiceKey = *key;
    Cracker.Start = event->Start;
    Cracker.Duration = event->Duration;
    Cracker.EventId = event->EventId;
    Cracker.Title = JoinStrings(event->Title);
    if (Cracker.Title.empty()) continue;
    DeliverEvent(Cracker, 0, 1, false);
  }
}

void TATSCEPGParser::OnExtendedText(const TExtendedTextSection& ett) {
  // Ids 5, 6, 7, 5 store three texts; the second 5 shows the round is complete, provided no walk
  // step cleared LastEttEventId in between.
  if (ett.EventId == LastEttEventId) {
    EttDone = true;
    return;
  }
  EttDone = false;
  if (LastEttEventId == 0) LastEttEventId = ett.EventId;  // the first of the round
  const std::optional<core::TServiceKey> key = SourceKey(ett.SourceId);
  if (!key || stopped_) return;
  // The store ignores an id it does not hold, so the event must have been added before its text.
  Store.SetExtendedText(*key, ett.EventId, JoinStrings(ett.Text));
}

// From a cleared state with PIDs A and B, the first call requests A. A finished table or more than
// 2000 ms then drops A and requests B, and the same for B leaves the list empty and startTick back
// at 0.
void TATSCEPGParser::Walk(std::vector<uint16_t>& pids, bool& done, uint64_t& startTick, uint8_t tableId) {
  if (pids.empty()) return;
  const uint64_t now = rtl::Clock().TickCount64();
  if ((startTick != 0 && now - startTick > PidTimeoutMs) || done) {
    Post(RemoveEpgPidMessage, pids.front());
    SIParser.RemoveFilter(pids.front(), tableId);
    pids.erase(pids.begin());
    done = true;
    if (tableId == EttTable) LastEttEventId = 0;
  }
  // Nothing is being fed yet; done makes the branch below request the first PID.
  if (startTick == 0) done = true;
  if (pids.empty()) {
    startTick = 0;
    done = false;
    if (tableId == EitTable) LastEttEventId = 0;
  } else if (done) {
    done = false;
    startTick = now;
    SIParser.AddFilter(pids.front(), tableId);
    LastEttEventId = 0;
    Post(AddEpgPidMessage, pids.front());
  }
}

}  // namespace dvb
