#pragma once
// Numeric channel entry: typed digits build a channel number (a position in
// the channel list, counted from 0) that starts when it cannot grow any more
// or after a pause. User-interface thread; the pause is a timer of the
// object's own hidden window.
#include <cstdint>
#include <functional>

#include "platform/win/Messages.h"

namespace ui {

// The value the main window hands in for "Key Back": cancels an entry.
constexpr int kRemoteKeyBack = -40;

class TRemote {
public:
  using TRemoteEvent = std::function<void(TRemote&)>;

  // channelCount gives the length of the channel list; without one the
  // global channel list is asked.
  explicit TRemote(uint32_t delayMs, std::function<int()> channelCount = {});
  ~TRemote();
  TRemote(const TRemote&) = delete;
  TRemote& operator=(const TRemote&) = delete;

  // The number typed so far; -1 while no entry is in progress.
  int32_t Number() const { return number_; }
  uint32_t Delay() const { return delay_; }

  TRemoteEvent OnChange, OnCommit;

  // Adds a digit (anything outside 0..9 cancels). True when this digit
  // completed and committed the entry.
  bool AddDigit(int value);
  // What the pause timer runs: OnCommit with the number, then idle again.
  void Commit();

private:
  void WndProc(win::TMessage& msg);
  void StopTimer();
  int ChannelCount() const;

  int32_t number_ = -1;
  uint32_t delay_;
  std::function<int()> channelCount_;
  win::HWND hwnd_{};
};

}  // namespace ui
