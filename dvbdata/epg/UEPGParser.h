#pragma once
// Guide parsers: they turn guide tables arriving on a tuner's capture thread
// into TEPGClass events for the EPG store. TBaseEPGParser holds what all share
// (service, PID, the stopped flag, the lock, the event being built);
// TEPGParser reads DVB event information tables and remembers section
// versions, so that a stream of known sections is only listened to for 3 s
// and then left alone for 20 s, round after round.
//
// Threads: ProcessPacket runs on the capture thread; SetService, SetPid and
// Stop come from the UI thread. All of them take Lock, so a stop never meets
// a section half assembled. Lock order: parser, then portal, then store.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/USortedList.h"
#include "core/UTuner.h"
#include "dvbdata/si/SIParser.h"
#include "dvbdata/epg/UEPGBuffer.h"

namespace dvb {

class TEventInformationSection;
class TDvbEvent;
class TPremierePortal;

// The store's AddEvent: event, running status, the parser's integer, keep-time.
using TEPGEventCallback = std::function<void(const TEPGClass&, int, int, bool)>;

// The event being built.
class TEPGCracker : public TEPGClass {};

struct TExtDescripRec {
  std::string Language;  // 3 characters, or empty
  std::string Text;
};

// Extended texts by language, in the order the languages were first met.
class TExtDescriptions : public std::vector<TExtDescripRec> {
public:
  void AddExtDescription(std::string_view language, std::string_view text);
  // "<lang>" (when there is one) and the text of every entry, the text passed
  // through convert; "\r\r" squeezed to "\r" and "\n" widened to "\r\n".
  std::string Join(const std::function<std::string(const TExtDescripRec&)>& convert) const;
};

// Section version per (table, service, stream, network, section number) key.
struct TVersionEntry {
  int64_t Key = 0;
  int32_t Version = 0;
};

class TVersionList : public core::TSortedList<TVersionEntry> {
public:
  int32_t Compare(const TVersionEntry& a, const TVersionEntry& b) const override {
    return a.Key < b.Key ? -1 : a.Key > b.Key ? 1 : 0;
  }
  // True when the key is held with this version; otherwise stores it and returns false.
  bool CheckAndStore(int64_t key, int32_t version);
};

// The guide language of a descriptor: its three bytes up to the first zero.
std::string DescriptorLanguage(std::string_view language);
// The title rule shared by the DVB and Premiere parsers: prefix ("<lang>", or
// a blank without a language) and the trimmed name with line feeds as " - ".
void AppendTitle(TEPGClass& ev, std::string_view prefix, std::string_view name);

class TBaseEPGParser {
public:
  // store: the events' store for the packet gate and the ATSC long texts.
  TBaseEPGParser(TEPGEventCallback onEvent, TEPGBuffer& store);
  virtual ~TBaseEPGParser() = default;
  TBaseEPGParser(const TBaseEPGParser&) = delete;
  TBaseEPGParser& operator=(const TBaseEPGParser&) = delete;

  void SetService(const core::TTuningRec& tuning);
  void SetPid(uint16_t pid);
  void Stop();
  // One 188-byte packet; false when the gate kept it out.
  bool ProcessPacket(const uint8_t* packet);

  uint16_t Pid() const;
  bool Stopped() const;

protected:
  // These run with Lock held.
  virtual void Start() {}
  virtual void Reset() {}
  // Past the common gate (store loaded, not stopped): into the section assembly.
  virtual bool DoProcessPacket(const uint8_t* packet);
  // Each complete section of a registered (PID, table id), Lock held.
  virtual void OnSection(TSITable& table) = 0;

  // Lock held; unless stopped, hands the event to OnEvent; the callback's exceptions are swallowed.
  void DeliverEvent(const TEPGClass& ev, int runningStatus, int spare, bool keepTime);

  mutable std::mutex Lock;
  core::TServiceKey ServiceKey;
  TEPGEventCallback OnEvent;
  uint16_t pid_ = 0;
  bool stopped_ = true;
  core::TTuningRec TuningRec{};
  TEPGCracker Cracker;
  TEPGBuffer& Store;
  TSIParser SIParser;
};

class TEPGParser : public TBaseEPGParser {
public:
  static constexpr uint64_t ListenMs = 3000;
  static constexpr uint64_t SleepMs = 20000;

  // portal: the Premiere portal that linkage descriptors of the tuned service go to.
  TEPGParser(uint16_t pid, int32_t spare, TEPGEventCallback onEvent, TEPGBuffer& store = EPGBuffer(),
             TPremierePortal* portal = nullptr);

  // Versions of sections that passed their CRC (test and diagnosis).
  int KnownVersions() const;

protected:
  void Start() override;
  void Reset() override;
  bool DoProcessPacket(const uint8_t* packet) override;

private:
  void OnSection(TSITable& table) override;
  // True when the section is to be skipped; remembers intact new versions.
  bool IsKnownVersion(const TEventInformationSection& section);
  void ParseEIT(TEventInformationSection& section);
  void BuildEvent(const TEventInformationSection& section, TDvbEvent& event);

  uint64_t NextTick = 0;  // last new section, or end of a pause
  int32_t Spare = 0;
  TVersionList Versions;
  TPremierePortal& Portal;
};

}  // namespace dvb
