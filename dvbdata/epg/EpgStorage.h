#pragma once
// How the guide store holds its events. A full guide has a million of them:
// one heap block per event and per text would cost more than the texts, and
// loading would be mostly malloc. So an event is a compact record from pooled
// blocks, with its texts back to back in one piece: from a shared arena when
// it was loaded from epg.dat, from the heap when a parser added or changed it.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/UTuner.h"
#include "platform/rtl/DateTime.h"

namespace dvb {

// An event's fields with its texts as views. Extras are its components and
// ratings as epg.dat encodes them (counts included; empty when it has none).
struct TEventData {
  core::TServiceKey ServiceKey;
  int32_t EventId = 0;
  rtl::TDateTime Start = 0;
  rtl::TDateTime Duration = 0;
  uint8_t Charset = 0;
  uint8_t Content = 0;
  std::string_view Title, ShortText, Description, Extras;
};

// When an event takes over another's data, it keeps its own description
// unless the titles differ or the new description is longer.
inline bool TakesDescription(std::string_view title, std::string_view description, std::string_view newTitle,
                             std::string_view newDescription) {
  return title != newTitle || newDescription.size() > description.size();
}

class TStoredEvent {
public:
  rtl::TDateTime Start = 0;  // local time
  rtl::TDateTime Duration = 0;
  core::TServiceKey ServiceKey;
  int32_t EventId = 0;
  uint8_t Charset = 0;
  uint8_t Content = 0;

  TStoredEvent() = default;
  ~TStoredEvent() { FreeText(); }
  TStoredEvent(const TStoredEvent&) = delete;
  TStoredEvent& operator=(const TStoredEvent&) = delete;

  std::string_view Title() const { return {text_, titleLen_}; }
  std::string_view ShortText() const { return {text_ + titleLen_, shortLen_}; }
  std::string_view Description() const { return {text_ + titleLen_ + shortLen_, descLen_}; }
  std::string_view Extras() const { return {text_ + titleLen_ + shortLen_ + descLen_, extrasLen_}; }
  TEventData Data() const;
  rtl::TDateTime EndTime() const { return Start + Duration; }
  bool IsRunningAt(rtl::TDateTime t) const { return Start <= t && t < EndTime(); }

  // Takes every field of b.
  void Set(const TEventData& b);
  // Takes over b, keeping the longer description when the titles agree.
  void Assign(const TEventData& b);
  void SetDescription(std::string_view text);
  // Takes every field of b, its texts already copied into an arena (back to
  // back at block): held by reference, never freed here.
  void SetInArena(const char* block, const TEventData& b);

private:
  void SetTexts(std::string_view title, std::string_view shortText, std::string_view description,
                std::string_view extras);
  void SetFields(const TEventData& b);
  static void CheckLengths(size_t title, size_t shortText, size_t description, size_t extras);
  void Take(const char* block, bool owns, size_t title, size_t shortText, size_t description, size_t extras);
  void FreeText();

  const char* text_ = "";
  uint32_t titleLen_ = 0, shortLen_ = 0, descLen_ = 0;
  uint32_t extrasLen_ : 31 = 0;
  uint32_t ownsText_ : 1 = 0;  // text_ is this event's own heap block
};
// A million of them are held: keep the record small.
static_assert(sizeof(TStoredEvent) <= 56);

// Event records in chunks with a free list; a chunk is never given back
// before the pool goes.
class TEventPool {
public:
  TEventPool() = default;
  TEventPool(const TEventPool&) = delete;
  TEventPool& operator=(const TEventPool&) = delete;
  ~TEventPool();

  TStoredEvent* New();
  void Delete(TStoredEvent* ev);

private:
  union Slot {
    Slot* next;
    alignas(TStoredEvent) unsigned char bytes[sizeof(TStoredEvent)];
  };
  std::vector<std::unique_ptr<Slot[]>> chunks_;
  Slot* free_ = nullptr;
  size_t used_ = 0, chunkSize_ = 0;  // slots handed out of the last chunk, and its size
};

// Bytes that live as long as the arena; nothing is freed one by one.
class TTextArena {
public:
  char* Allocate(size_t n);

private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* at_ = nullptr;
  size_t left_ = 0;
};

// What the event lists of one store share.
struct TEpgStorage {
  TEventPool Events;
  TTextArena Texts;
};

}  // namespace dvb
