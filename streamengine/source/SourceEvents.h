#pragma once
// The DVB Source's events: counted each time they occur while the filter
// runs, and posted to the notify window at most once per code until the
// window is set again (or the demultiplexer resets).
#include <cstdint>
#include <mutex>

#include "platform/win/Messages.h"
#include "streamengine/source/DVBSourceIntf.h"

namespace streamengine {

class TSourceEvents {
public:
  // Events are raised only while the demultiplexer runs.
  void SetRunning(bool running);
  // Counts code (1..4) and posts (window, message, code, post count) when the
  // mask enables it and it was not posted yet.
  void PostEvent(uint32_t code);
  // Stores the target and forgets which codes were posted.
  void SetNotifyWindow(win::HWND window, win::UINT message, uint32_t mask);
  // Forgets which codes were posted (demultiplexer reset).
  void ResetPosted();
  // Last event and every counter back to 0 (new stream selection).
  void ClearCounters();
  // Format detected or changed (kVideoFormatMessage, kAudioFormatMessage),
  // posted whenever a window is set.
  void PostFormatChange(uint32_t message, uint32_t changes);

  uint32_t LastEvent();
  uint32_t Occurrences(uint32_t code);
  // LastEvent and LastEventCount.
  void FillStats(TSourceStats& stats);

private:
  std::mutex lock_;  // a leaf lock; nothing is posted while it is held
  bool running_ = false;
  win::HWND window_;
  win::UINT message_ = 0;
  uint32_t mask_ = 0;
  uint32_t posted_ = 0;  // bit (1 << code) once posted
  uint32_t lastEvent_ = 0;
  uint32_t occurrences_[kLastSourceEvent + 1] = {};
  uint32_t postCounts_[kLastSourceEvent + 1] = {};
};

}  // namespace streamengine
