/*
 * Turns DVB event information sections into guide events and hands them to a callback. A packet
 * passes the gate in ProcessPacket, then DoProcessPacket feeds it to SIParser, which calls
 * OnSection with Lock still held. There new or damaged sections go to ParseEIT, which has
 * BuildEvent fill the shared Cracker and DeliverEvent pass it on, one event at a time, while known
 * sections only drive the listen and sleep cycle. A TEPGParser drops packets until SetService has
 * run. The text helpers at the top serve the Premiere parser too.
 */
#include "dvbdata/epg/UEPGParser.h"

#include <algorithm>

#include "dvbdata/text/DvbText.h"
#include "dvbdata/epg/UPremierePortal.h"
#include "dvbdata/si/descriptors/ComponentDescriptor.h"
#include "dvbdata/si/descriptors/ContentDescriptor.h"
#include "dvbdata/si/descriptors/ExtendedEventDescriptor.h"
#include "dvbdata/si/descriptors/LinkageDescriptor.h"
#include "dvbdata/si/descriptors/ParentalRatingDescriptor.h"
#include "dvbdata/si/descriptors/ShortEventDescriptor.h"
#include "dvbdata/si/sections/EventInformationSection.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/Swallowed.h"

namespace dvb {
namespace {

void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text; otherwise replacing "\n" with "\r\n" would find
  // its own line feed again and never end.
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

}  // namespace

// ---- Shared helpers -------------------------------------------------------------

void TExtDescriptions::AddExtDescription(std::string_view language, std::string_view text) {
  for (TExtDescripRec& rec : *this)
    if (rec.Language == language) {
      // Pieces of one language are glued in arrival order with nothing between them. They are
      // stored unconverted, as conversion is left to Join, which sees the whole text.
      rec.Text += text;
      return;
    }
  push_back({std::string(language), std::string(text)});
}

// One pass of ReplaceAll leaves "\r\r" of "\r\r\r", so the squeeze repeats until no pair is left.
// It has to come before the widening, which adds carriage returns of its own.
std::string TExtDescriptions::Join(const std::function<std::string(const TExtDescripRec&)>& convert) const {
  std::string out;
  for (const TExtDescripRec& rec : *this) {
    if (!rec.Language.empty()) out += "<" + rec.Language + ">";
    out += convert(rec);
  }
  while (out.find("\r\r") != std::string::npos) ReplaceAll(out, "\r\r", "\r");
  ReplaceAll(out, "\n", "\r\n");
  return out;
}

bool TVersionList::CheckAndStore(int64_t key, int32_t version) {
  const TVersionEntry probe{key, version};
  int index;
  // Compare looks at the key alone, so this finds the entry whatever its version. A changed
  // version deletes the old entry before adding the new one, which keeps one entry per key.
  if (Find(probe, index)) {
    if (Items(index).Version == version) return true;
    Delete(index);
  }
  Add(probe);
  return false;
}

std::string DescriptorLanguage(std::string_view language) {
  // Without a zero byte find returns npos, the largest size, and min falls back to the full
  // length: "deu" stays whole, while "de" and a zero gives "de".
  return std::string(language.substr(0, std::min(language.find('\0'), language.size())));
}

void AppendTitle(TEPGClass& ev, std::string_view prefix, std::string_view name) {
  std::string text(name);
  ReplaceAll(text, "\n", " - ");
  // Appended, not assigned: an event named in two languages gets both names in one title, each
  // behind its own prefix.
  ev.Title += std::string(prefix) + rtl::Trim(text);
}

// ---- TBaseEPGParser ---------------------------------------------------------------

TBaseEPGParser::TBaseEPGParser(TEPGEventCallback onEvent, TEPGBuffer& store)
    : OnEvent(std::move(onEvent)), Store(store), SIParser([this](TSITable& table) { OnSection(table); }) {}

bool TBaseEPGParser::DoProcessPacket(const uint8_t* packet) {
  SIParser.ProcessPacket(packet);
  return true;
}

void TBaseEPGParser::SetService(const core::TTuningRec& tuning) {
  // Stop takes Lock itself and a std::mutex must not be locked twice by one thread, so this call
  // has to stay ahead of the lock_guard.
  Stop();
  std::lock_guard lk(Lock);
  TuningRec = tuning;
  ServiceKey = core::MakeServiceKey(tuning);
  Start();
  stopped_ = false;
}

void TBaseEPGParser::SetPid(uint16_t pid) {
  std::lock_guard lk(Lock);
  // Start decides whether this lasts: TPremiereParser clears the flag there, whereas a TEPGParser
  // stays stopped until the next SetService.
  stopped_ = true;
  Reset();
  pid_ = pid;
  Start();
}

void TBaseEPGParser::Stop() {
  std::lock_guard lk(Lock);
  stopped_ = true;
  Reset();
}

bool TBaseEPGParser::ProcessPacket(const uint8_t* packet) {
  std::lock_guard lk(Lock);
  if (stopped_ || !Store.Loaded()) return false;
  return DoProcessPacket(packet);
}

uint16_t TBaseEPGParser::Pid() const {
  std::lock_guard lk(Lock);
  return pid_;
}

bool TBaseEPGParser::Stopped() const {
  std::lock_guard lk(Lock);
  return stopped_;
}

void TBaseEPGParser::DeliverEvent(const TEPGClass& ev, int runningStatus, int spare, bool keepTime) {
  if (stopped_ || !OnEvent) return;
  try {
    OnEvent(ev, runningStatus, spare, keepTime);
  } catch (...) {
    // The store's trouble must not stop the guide.
    rtl::ReportSwallowed("UEPGParser", "delivering an event");
  }
}

// ---- TEPGParser -----------------------------------------------------------------

TEPGParser::TEPGParser(uint16_t pid, int32_t spare, TEPGEventCallback onEvent, TEPGBuffer& store,
                       TPremierePortal* portal)
    : TBaseEPGParser(std::move(onEvent), store),
      Spare(spare),
      Portal(portal ? *portal : GetPremierePortal()) {
  pid_ = pid;
  for (int tableId = 0x4E; tableId <= 0x6F; ++tableId) SIParser.AddFilter(pid, uint8_t(tableId));
}

int TEPGParser::KnownVersions() const {
  std::lock_guard lk(Lock);
  return Versions.Count();
}

void TEPGParser::Start() {
  Portal.SetService(TuningRec);
  // No tick count is below zero, so the gate in DoProcessPacket is open at once.
  NextTick = 0;
  if (!SIParser.DataList.FindPid(pid_)) {  // moved to another PID
    SIParser.Clear();
    for (int tableId = 0x4E; tableId <= 0x6F; ++tableId) SIParser.AddFilter(pid_, uint8_t(tableId));
  }
}

void TEPGParser::Reset() {
  // With the versions gone every section counts as new, so the guide is delivered afresh after a
  // stop or a change of service or PID.
  Versions.Clear();
  SIParser.Reset();
}

bool TEPGParser::DoProcessPacket(const uint8_t* packet) {
  // During a pause packets are turned away before section assembly, which is what saves the work.
  if (rtl::Clock().TickCount64() < NextTick) return false;
  return TBaseEPGParser::DoProcessPacket(packet);
}

void TEPGParser::OnSection(TSITable& table) {
  auto* section = dynamic_cast<TEventInformationSection*>(table.Section.get());
  if (section == nullptr) return;
  const uint64_t now = rtl::Clock().TickCount64();
  if (!IsKnownVersion(*section)) {
    ParseEIT(*section);
    // A damaged section is neither news nor known: it leaves the listen/sleep cycle alone.
    if (section->CrcValid) NextTick = now;
    return;
  }
  // Example: the last new section came at 10000, so a known one at 13001 is 3001 ms later and sets
  // NextTick to 33001. Packets are refused until then, and the next 3 s are counted from 33001.
  // The min keeps the unsigned difference at zero should NextTick lie ahead of now.
  if (now - std::min(now, NextTick) > ListenMs) {
    NextTick = now + SleepMs;
    SIParser.Reset();  // the versions stay
  }
}

bool TEPGParser::IsKnownVersion(const TEventInformationSection& s) {
  // The fields fill the 64 bits without overlap: 8 for the table, 16 each for service, stream and
  // network, 8 for the section number. Table 0x4E, service 1, stream 2, network 3, section 4 gives
  // 0x4E00010002000304.
  const int64_t key = int64_t(uint64_t(s.TableId) << 56 | uint64_t(s.TableIdExtension) << 40 |
                              uint64_t(s.TransportStreamId) << 24 | uint64_t(s.OriginalNetworkId) << 8 |
                              s.SectionNumber);
  // A section that failed its CRC is parsed but never remembered: its version
  // byte may be damaged too, and the intact copy must not be taken as known.
  if (!s.CrcValid) return false;
  return Versions.CheckAndStore(key, s.Version);
}

void TEPGParser::ParseEIT(TEventInformationSection& section) {
  for (int i = 0; i < section.EventCount(); ++i) {
    TDvbEvent* event = section.GetEvent(i);
    if (event == nullptr) continue;
    BuildEvent(section, *event);
    if (Cracker.Title.empty()) continue;
    DeliverEvent(Cracker, event->RunningStatus, Spare, false);
  }
}

void TEPGParser::BuildEvent(const TEventInformationSection& section, TDvbEvent& event) {
  Cracker.Clear();
  Cracker.ServiceKey = {section.TableIdExtension, section.TransportStreamId, section.OriginalNetworkId,
                        uint8_t(TuningRec.TunerType + 1)};
  Cracker.Charset = 1;
  Cracker.Start = event.Start;
  Cracker.Duration = event.Duration;
  Cracker.EventId = event.EventId;
  TExtDescriptions ext;
  std::string itemLines;
  for (int d = 0; d < event.Count(); ++d) {
    TBaseDescriptor* desc = event.GetItem(d);
    if (auto* se = dynamic_cast<TShortEventDescriptor*>(desc)) {
      const std::string language = DescriptorLanguage(se->Language);
      const std::string name = ConvertEpgCodePage(se->EventName, language);
      // A descriptor without a name is skipped whole, so its short text is dropped as well.
      if (name.empty()) continue;
      const std::string prefix = language.empty() ? std::string(" ") : "<" + language + ">";
      AppendTitle(Cracker, prefix, name);
      if (!se->Text.empty()) {
        std::string text = ConvertEpgCodePage(se->Text, language);
        std::replace(text.begin(), text.end(), '\n', ' ');
        Cracker.ShortText += prefix + text;
      }
    } else if (auto* ee = dynamic_cast<TExtendedEventDescriptor*>(desc)) {
      const std::string language = DescriptorLanguage(ee->Language);
      if (!ee->Text.empty()) ext.AddExtDescription(language, ee->Text);
      for (const auto& item : ee->Items)
        itemLines += "\r\n" + ConvertEpgCodePage(item.Description, language) + ": " +
                     ConvertEpgCodePage(item.ItemText, language);
    } else if (auto* ct = dynamic_cast<TContentDescriptor*>(desc)) {
      if (!ct->Items.empty()) Cracker.Content = ct->Items[0].Content;
    } else if (auto* co = dynamic_cast<TComponentDescriptor*>(desc)) {
      const std::string language = DescriptorLanguage(co->Language);
      Cracker.AddComponent(co->ComponentTag, co->ComponentType, co->StreamContent,
                           ConvertEpgCodePage(co->Text, language), language);
    } else if (auto* pr = dynamic_cast<TParentalRatingDescriptor*>(desc)) {
      for (const auto& item : pr->Items) Cracker.AddRating(item);
    } else if (auto* li = dynamic_cast<TLinkageDescriptor*>(desc)) {
      // Only events of the tuned service may feed the portal. The time offset is added for the
      // portal alone, which compares against the local clock; the delivered event keeps the start
      // time as received.
      if (section.TableId <= 0x5F && core::CompareServiceKeys(Cracker.ServiceKey, ServiceKey) == 0)
        Portal.AddLinkage(*li, uint8_t(TuningRec.TunerType + 1), Cracker.Start + Store.TimeOffset(),
                          Cracker.Duration);
    }
  }
  if (Cracker.Title.empty()) return;
  // The item lines are added after Join because they already hold "\r\n", which Join would widen
  // again. Trim removes their leading line break when there is no extended text.
  Cracker.Description =
      rtl::Trim(ext.Join([](const TExtDescripRec& r) { return ConvertEpgCodePage(r.Text, r.Language); }) + itemLines);
}

}  // namespace dvb
