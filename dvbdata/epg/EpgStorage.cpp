/*
 * Keeps an event's four texts in one block, found again by adding up their lengths, with a flag
 * telling whether the event must delete it. New texts are installed by Take, which frees the old
 * block, so lengths are checked and texts copied before it runs. The pool recycles record slots
 * through a free list, while the arena only grows and must outlive the use of texts that point
 * into it.
 */
#include "dvbdata/epg/EpgStorage.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace dvb {

namespace {

constexpr size_t ArenaBlock = 1 << 20;
constexpr size_t MaxChunk = 8192;  // slots

}  // namespace

TEventData TStoredEvent::Data() const {
  return {ServiceKey, EventId, Start, Duration, Charset, Content, Title(), ShortText(), Description(), Extras()};
}

void TStoredEvent::Set(const TEventData& b) {
  SetTexts(b.Title, b.ShortText, b.Description, b.Extras);
  SetFields(b);
}

void TStoredEvent::SetInArena(const char* block, const TEventData& b) {
  CheckLengths(b.Title.size(), b.ShortText.size(), b.Description.size(), b.Extras.size());
  Take(block, false, b.Title.size(), b.ShortText.size(), b.Description.size(), b.Extras.size());
  SetFields(b);
}

void TStoredEvent::SetFields(const TEventData& b) {
  ServiceKey = b.ServiceKey;
  EventId = b.EventId;
  Start = b.Start;
  Duration = b.Duration;
  Charset = b.Charset;
  Content = b.Content;
}

void TStoredEvent::Assign(const TEventData& b) {
  // The kept description is a view of this event's own block, which works because SetTexts copies
  // before it frees. With equal titles, a stored description of 40 bytes survives a new one of 10,
  // while the other fields come from b.
  TEventData d = b;
  if (!TakesDescription(Title(), Description(), b.Title, b.Description)) d.Description = Description();
  Set(d);
}

void TStoredEvent::SetDescription(std::string_view text) { SetTexts(Title(), ShortText(), text, Extras()); }

void TStoredEvent::SetTexts(std::string_view title, std::string_view shortText, std::string_view description,
                            std::string_view extras) {
  const size_t total = title.size() + shortText.size() + description.size() + extras.size();
  // Throws before anything is allocated or changed, so the event keeps its old texts.
  CheckLengths(title.size(), shortText.size(), description.size(), extras.size());
  // The views may point into the block being replaced: copy first, free after.
  char* block = total ? new char[total] : nullptr;
  char* at = block;
  for (std::string_view part : {title, shortText, description, extras}) {
    // An empty view may hold a null pointer, which memcpy must not get even for zero bytes.
    if (!part.empty()) std::memcpy(at, part.data(), part.size());
    at += part.size();
  }
  Take(block, block != nullptr, title.size(), shortText.size(), description.size(), extras.size());
}

void TStoredEvent::CheckLengths(size_t title, size_t shortText, size_t description, size_t extras) {
  // The tightest field is extrasLen_ with 31 bits, as it shares a word with ownsText_.
  for (size_t n : {title, shortText, description, extras})
    if (n >= (size_t(1) << 31)) throw std::length_error("guide text too long");
}

void TStoredEvent::Take(const char* block, bool owns, size_t title, size_t shortText, size_t description,
                        size_t extras) {
  FreeText();
  text_ = block ? block : "";
  ownsText_ = owns;
  titleLen_ = uint32_t(title);
  shortLen_ = uint32_t(shortText);
  descLen_ = uint32_t(description);
  extrasLen_ = uint32_t(extras);
}

void TStoredEvent::FreeText() {
  if (ownsText_) delete[] text_;
  text_ = "";
  ownsText_ = false;
  titleLen_ = shortLen_ = descLen_ = extrasLen_ = 0;
}

// Frees the chunks without running event destructors, so events with heap texts must go through
// Delete first.
TEventPool::~TEventPool() = default;

TStoredEvent* TEventPool::New() {
  Slot* slot = free_;
  if (slot) {
    free_ = slot->next;
  } else {
    // Both start at 0, so the first call allocates too: 64 slots, then 128, doubling up to 8192.
    if (used_ == chunkSize_) {
      // Chunks grow with the guide, so a small store stays small.
      chunkSize_ = std::min(MaxChunk, std::max<size_t>(64, chunkSize_ * 2));
      chunks_.push_back(std::make_unique_for_overwrite<Slot[]>(chunkSize_));
      used_ = 0;
    }
    slot = &chunks_.back()[used_++];
  }
  return new (slot->bytes) TStoredEvent();
}

void TEventPool::Delete(TStoredEvent* ev) {
  if (!ev) return;
  // Destroy first: the link written below overlays the record's bytes.
  ev->~TStoredEvent();
  Slot* slot = reinterpret_cast<Slot*>(ev);
  slot->next = free_;
  free_ = slot;
}

char* TTextArena::Allocate(size_t n) {
  if (n == 0) return nullptr;
  if (n > left_) {
    // A text larger than a quarter block gets its own, so little is wasted.
    const size_t size = n > ArenaBlock / 4 ? n : ArenaBlock;
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    // The current block and its remaining space stay in use. For example, 300000 bytes exceed the
    // 262144 limit and get their own block.
    if (size == n) return blocks_.back().get();
    at_ = blocks_.back().get();
    left_ = size;
  }
  char* p = at_;
  at_ += n;
  left_ -= n;
  return p;
}

}  // namespace dvb
