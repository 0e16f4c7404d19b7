#pragma once
// The process-wide programme guide: events per service, indexed by event id and
// by start time, kept across runs in epg.dat.
//
// The guide parsers add on capture threads; everything else reads on the UI
// thread. Readers get copies, never references into the store, because a
// later add may rewrite or free the stored event at any moment.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/USortedList.h"
#include "core/UTuner.h"
#include "dvbdata/epg/EpgStorage.h"
#include "platform/rtl/ByteReader.h"
#include "platform/rtl/ByteWriter.h"
#include "platform/rtl/DateTime.h"

namespace dvb {

using rtl::TDateTime;

constexpr uint16_t EpgFileVersion = 264;
constexpr uint8_t DefaultEpgCharset = 1;
// Charset value of an event whose texts are UTF-8 (no Windows charset uses it).
constexpr uint8_t Utf8EpgCharset = 254;

struct tComponentRec {
  uint8_t ComponentTag = 0;
  uint8_t ComponentType = 0;
  uint8_t StreamContent = 0;
  std::array<char, 3> Language{};
  std::string Text;
  friend bool operator==(const tComponentRec&, const tComponentRec&) = default;
};
using TComponentArray = std::vector<tComponentRec>;

struct TRatingRec {
  uint8_t Rating = 0;                // 1..15
  std::array<char, 3> Country{};     // lower case, zero-filled
  friend bool operator==(const TRatingRec&, const TRatingRec&) = default;
};
using TRatingArray = std::vector<TRatingRec>;

struct TParentalRatingItem;

// Windows charset of a guide language (161 Greek, 204 Cyrillic ...; 1 otherwise).
uint8_t LanguageCharset(std::string_view language);
// A decoded DVB text field as UTF-8: texts of a named table are UTF-8 already;
// default-table bytes get the guide's language fix-ups (ConvertEpgCodePage)
// and the code page of their language.
std::string GuideTextToUtf8(std::string_view text, uint32_t table, std::string_view language);
// Composes the prefix diacritics and maps Cyrillic bytes inside "<pol>",
// "<rus>" ... tagged segments, in place; other texts stay as they are.
void FixTaggedText(std::string& text);

// One event. Texts are UTF-8 when Charset is Utf8EpgCharset (what the DVB
// parsers deliver); otherwise code-page bytes of the Windows character set
// Charset names (0 = by the text's language), as older epg.dat files hold.
class TEPGClass {
public:
  uint8_t Charset = 0;
  uint8_t Content = 0;
  std::string Description;
  TDateTime Duration = 0;
  core::TServiceKey ServiceKey;
  std::string ShortText;
  int32_t EventId = 0;
  TDateTime Start = 0;  // local time
  std::string Title;
  TComponentArray Components;
  TRatingArray Ratings;
  const void* Channel = nullptr;  // stamped by Query on its hits

  // kind 0 short text, 1 title, 2 description (with component and rating
  // lines), as UTF-8 ready to draw. charset, when given, receives the
  // character set the stored bytes are in.
  std::string GetText(int kind, uint8_t* charset = nullptr) const;
  TDateTime EndTime() const { return Start + Duration; }
  bool IsRunningAt(TDateTime t) const { return Start <= t && t < EndTime(); }
  bool OverlapsPeriod(TDateTime t, TDateTime span) const {
    return IsRunningAt(t) || (Start >= t && Start < t + span);
  }
  void AddComponent(uint8_t tag, uint8_t type, uint8_t streamContent, std::string_view text,
                    std::string_view language);
  void AddRating(const TParentalRatingItem& item);
  void AddRating(uint8_t rating, std::string_view country);
  // Takes over b; keeps the longer description when the titles agree.
  void Assign(const TEPGClass& b);
  void Clear() { *this = TEPGClass(); }
  // Rounds the times to minutes (and with fixTexts mends tagged texts);
  // false when the event is not worth keeping.
  bool Normalize(bool fixTexts = true);

  // The fields and texts as views (components and ratings encoded into
  // extras), and the event back from them.
  TEventData Data(std::string& extras) const;
  static TEPGClass FromData(const TEventData& d);

  friend bool operator==(const TEPGClass&, const TEPGClass&) = default;
};

using TEPGEvents = std::vector<TEPGClass>;

// Not owning; ordered by Start.
class TTimeList : public core::TSortedObjectList<TStoredEvent, TDateTime> {
public:
  TTimeList() : TSortedObjectList(false) {}
  int32_t Compare(const TDateTime& key, const TStoredEvent& item) const override {
    return key < item.Start ? -1 : key > item.Start ? 1 : 0;
  }
  // Index of the event running at t, or -1; index gets the insertion point of t.
  int FindRunning(TDateTime t, int& index) const;
};

// The events of one service: in id order, and the same events in start order.
// Both lists always hold exactly the same events, which the list owns (they
// live in the storage it shares with the other lists of its store).
class TEventList : public core::TSortedObjectList<TStoredEvent, int32_t> {
public:
  explicit TEventList(const core::TServiceKey& key, std::shared_ptr<TEpgStorage> storage = nullptr);
  ~TEventList() override;
  int32_t Compare(const int32_t& key, const TStoredEvent& item) const override {
    const uint32_t a = uint32_t(key), b = uint32_t(item.EventId);
    return a < b ? -1 : a > b ? 1 : 0;
  }
  // Stores a copy of ev, merging it with the event it repeats; returns the
  // stored event (the one that took ev's data).
  TStoredEvent* AddEvent(const TEPGClass& ev);
  TStoredEvent* FindId(int32_t id) const;
  // A fresh record from this list's storage, for AppendLoaded.
  TStoredEvent* NewEvent() { return storage_->Events.New(); }
  TEpgStorage& Storage() { return *storage_; }
  // Appends a loaded event (taking it over); false (nothing kept) when its id or start is taken.
  bool AppendLoaded(TStoredEvent* ev);

  core::TServiceKey ServiceKey;
  TTimeList TimeList;
  bool Changed = false;

private:
  TStoredEvent* AddToTimeList(TStoredEvent* ev);
  void DeleteEvent(TStoredEvent* ev);
  void Reindex(TStoredEvent* ev);

  std::shared_ptr<TEpgStorage> storage_;
};

class TServiceLists : public core::TSortedObjectList<TEventList, core::TServiceKey> {
public:
  int32_t Compare(const core::TServiceKey& key, const TEventList& item) const override {
    return core::CompareServiceKeys(key, item.ServiceKey);
  }
};

struct TEPGQuery {
  core::TServiceKey ServiceKey;  // all zero = every service
  TDateTime From = 0;
  TDateTime To = 0;
  std::function<bool(const TEPGClass&, int32_t arg)> Filter;  // empty accepts all
  const void* Channel = nullptr;
  int32_t Arg = 0;
};

// Same event: enough overlap and a similar length.
bool IsSameEvent(TDateTime aStart, TDateTime aDuration, TDateTime bStart, TDateTime bDuration);
template <class A, class B>
bool IsSameEvent(const A& a, const B& b) {
  return IsSameEvent(a.Start, a.Duration, b.Start, b.Duration);
}

class TEpgByteSource;  // epg.dat's bytes, whole or a piece at a time

class TEPGBuffer {
public:
  TEPGBuffer();
  ~TEPGBuffer();
  TEPGBuffer(const TEPGBuffer&) = delete;
  TEPGBuffer& operator=(const TEPGBuffer&) = delete;

  // The guide parsers' callback. ev stays the caller's; UTC times unless keepTime.
  void AddEvent(const TEPGClass& ev, int runningStatus, int unused = 0, bool keepTime = false);
  std::optional<TEPGClass> EventAt(const core::TTuningRec& t, TDateTime time) const;
  std::optional<TEPGClass> EventAt(const core::TServiceKey& key, TDateTime time) const;
  // Appends copies of the hits in start order.
  void Query(const TEPGQuery& q, TEPGEvents& result) const;
  void SetCurrentService(const core::TTuningRec& t);
  void SetCurrentService(const core::TServiceKey& key);
  std::optional<TEPGClass> CurrentEvent();
  std::optional<TEPGClass> NextEvent(const TEPGClass& ev) const;
  std::optional<TEPGClass> NextEventAfter(const core::TServiceKey& key, TDateTime time) const;
  void SetTimeOffset(TDateTime offset);
  TDateTime TimeOffset() const;
  void SetExtendedText(const core::TServiceKey& key, int32_t eventId, std::string_view text);

  // epg.dat in the configuration folder (or the given file). A file that does
  // not load leaves the store as it was and is kept aside as "<file>.bad" (later
  // ones as "<file>.bad.1" and up, see rtl::SetFileAside). The companion
  // "epg.sum" holds the checksum of the file as saved (and of the one before,
  // for a save cut off between the two writes); a file that matches neither
  // counts as damaged. A file without a companion loads unchecked.
  bool LoadFromFile();
  bool LoadFromFile(const std::string& path);
  bool SaveToFile() const;
  bool SaveToFile(const std::string& path) const;
  // The plain epg.dat bytes; LoadFromBytes also takes the "ZLIB" container.
  std::vector<uint8_t> SaveToBytes() const;
  bool LoadFromBytes(std::string_view data);

  bool Loaded() const { return loaded_; }
  bool Changed() const { return changed_; }
  bool TakeChanged() { return changed_.exchange(false); }
  int ServiceCount() const;
  int EventCount() const;
  void Clear();

private:
  bool Load(TEpgByteSource& source);
  TEventList* FindList(const core::TServiceKey& key) const;
  TEventList* CurrentListLocked();
  void ShiftLocked(TDateTime diff);

  mutable std::mutex lock_;
  std::shared_ptr<TEpgStorage> storage_;  // of the lists made by adding; a load brings its own
  TServiceLists lists_;
  TEventList* currentList_ = nullptr;
  core::TServiceKey currentKey_;
  std::optional<int32_t> currentEventId_;  // cached running event, by id
  TDateTime currentEventTime_ = 0;
  TDateTime timeOffset_ = 0;
  std::atomic<bool> changed_{false};
  std::atomic<bool> loaded_{false};
};

// Made at program start, freed at program end.
TEPGBuffer& EPGBuffer();
void FreeEPGBuffer();

}  // namespace dvb
