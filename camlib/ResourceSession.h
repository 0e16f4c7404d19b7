#pragma once
// What the host resources share: the open/opened/closed/APDU switch over a
// RESOURCE_EVENT record, and the lookups in a table of session slots (any
// container of entries with `used` and `ssnb`).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <span>

// The steps of one resource; an empty step is skipped.
struct TResourceCalls {
  const char* name = "";  // log prefix
  // The open_session_response status for a module's request.
  std::function<uint8_t(uint16_t ssnb, uint8_t tcid)> open;
  std::function<void(uint16_t ssnb)> opened;
  std::function<void(uint16_t ssnb)> closed;
  // Each APDU of a record in turn.
  std::function<void(uint16_t ssnb, uint32_t tag, std::span<const uint8_t> body)> apdu;
  std::function<void(uint8_t tcid)> tcDeleted;
};

// Reads the record and calls the step for its kind; an open request is
// answered with the status `open` gives. -1 for a null record, else 0.
int RE_Dispatch(const uint8_t* record, size_t size, const TResourceCalls& calls);

// The used slot of the session, or null.
template <class Slots>
auto* FindSession(Slots& slots, uint16_t ssnb) {
  for (auto& s : slots)
    if (s.used && s.ssnb == ssnb) return &s;
  return static_cast<decltype(&*std::begin(slots))>(nullptr);
}

// The first free slot, or null.
template <class Slots>
auto* FreeSlot(Slots& slots) {
  for (auto& s : slots)
    if (!s.used) return &s;
  return static_cast<decltype(&*std::begin(slots))>(nullptr);
}

// Every slot of the session back to its empty state.
template <class Slots>
void FreeSession(Slots& slots, uint16_t ssnb) {
  for (auto& s : slots)
    if (s.used && s.ssnb == ssnb) s = {};
}
