/*
 * Counts source events and turns some of them into window messages, with all state behind one
 * lock. PostEvent counts each accepted occurrence but posts a code only while its bit in posted_
 * is clear. SetNotifyWindow and ResetPosted clear those bits, so the next occurrence posts again,
 * while the counters run on until ClearCounters.
 */
#include "streamengine/source/SourceEvents.h"

#include <algorithm>

namespace streamengine {

void TSourceEvents::SetRunning(bool running) {
  std::lock_guard lock(lock_);
  running_ = running;
}

void TSourceEvents::PostEvent(uint32_t code) {
  win::HWND window;
  win::UINT message;
  uint32_t count;
  {
    std::lock_guard lock(lock_);
    // Codes outside the range leave here, so the shift and both array indexes below stay in
    // bounds.
    if (code == seNone || code > kLastSourceEvent || !running_) return;
    lastEvent_ = code;
    ++occurrences_[code];
    const uint32_t bit = 1u << code;
    // The occurrence is already counted at this point: with mask 4, code 2 posts (bit 4), while
    // code 3 (bit 8) only raises its counter.
    if (!window_ || !(mask_ & bit) || (posted_ & bit)) return;
    posted_ |= bit;
    count = ++postCounts_[code];
    window = window_;
    message = message_;
  }
  win::PostMessage(window, message, code, count);
}

void TSourceEvents::SetNotifyWindow(win::HWND window, win::UINT message, uint32_t mask) {
  std::lock_guard lock(lock_);
  window_ = window;
  message_ = message;
  mask_ = mask;
  posted_ = 0;
}

void TSourceEvents::ResetPosted() {
  std::lock_guard lock(lock_);
  posted_ = 0;
}

void TSourceEvents::ClearCounters() {
  std::lock_guard lock(lock_);
  lastEvent_ = 0;
  std::fill(std::begin(occurrences_), std::end(occurrences_), 0);
  std::fill(std::begin(postCounts_), std::end(postCounts_), 0);
}

void TSourceEvents::PostFormatChange(uint32_t message, uint32_t changes) {
  win::HWND window;
  win::UINT windowMessage;
  {
    std::lock_guard lock(lock_);
    window = window_;
    windowMessage = message_;
  }
  if (window) win::PostMessage(window, windowMessage, message, changes);
}

uint32_t TSourceEvents::LastEvent() {
  std::lock_guard lock(lock_);
  return lastEvent_;
}

uint32_t TSourceEvents::Occurrences(uint32_t code) {
  std::lock_guard lock(lock_);
  return code <= kLastSourceEvent ? occurrences_[code] : 0;
}

void TSourceEvents::FillStats(TSourceStats& stats) {
  std::lock_guard lock(lock_);
  stats.LastEvent = lastEvent_;
  stats.LastEventCount = lastEvent_ ? occurrences_[lastEvent_] : 0;
}

}  // namespace streamengine
