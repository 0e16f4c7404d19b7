#pragma once
// Line-21 closed captions (EIA-608) from the user data of an MPEG-2 video
// stream. The player hands in the video PID's TS packets on the feeder thread;
// the main window is told by a posted message that the caption text changed
// and reads it with GetText on its own thread.
#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "dvbdata/captions/CCScreen.h"
#include "dvbdata/stream/PesAssembler.h"
#include "platform/win/Messages.h"

namespace dvb {

class TCCDecode : private IPesSink {
public:
  static constexpr uint16_t AnyPid = 8191;
  static constexpr size_t PesCapacity = 100000;
  // Any unit start begins a PES; payload beyond the capacity is left out.
  static constexpr TPesRules PesRules{.MaxAdaptation = 182, .WatchContinuity = false, .StartNeedsZeroByte = false,
                                      .Capacity = PesCapacity, .OverflowAbandons = false,
                                      .MinBoundedLength = 7};
  // Idle time after which null pairs blank the screen.
  static constexpr uint64_t IdleClearMs = 7000;

  TCCDecode();
  TCCDecode(const TCCDecode&) = delete;
  TCCDecode& operator=(const TCCDecode&) = delete;

  // One 188-byte packet; false when it was not taken.
  bool ProcessPacket(std::span<const uint8_t> packet);
  void SetPid(uint16_t pid);
  void SetChannel(int channel);
  bool HasChannel(int channel);
  std::string GetText();
  void Clear();

  // The window told of changes (WM_DVBNOTIFY, DVBN_CC_TEXT, 0); HWND{} for none.
  void SetNotifyWindow(win::HWND wnd);
  bool HasData();

private:
  struct TPending {
    uint8_t b1;
    uint8_t b2;
  };

  void OnPes(std::span<const uint8_t> pes) override;
  void HandlePendingBelow(int64_t pts);
  void QueuePair(uint8_t b1, uint8_t b2);
  void HandlePair(uint8_t b1, uint8_t b2);
  void ClearLocked();
  void Notify();

  uint16_t Pid = AnyPid;
  int CurrentChannel = 1;
  std::array<bool, 4> Seen{};
  std::mutex Lock;
  TPesAssembler Assembly{PesRules};  // the video PES being collected
  TCCScreen Screen;
  uint16_t LastPair = 0;
  std::multimap<int64_t, TPending> Pending;  // by PTS; equal PTS keep their order
  int64_t CurrentPts = 0;
  win::HWND NotifyWindow;
  bool HasData_ = false;
  uint64_t LastTick = 0;
  int SelectedChannel = 1;
};

// The program's one decoder, made on first use.
TCCDecode& GetCCDecoder();

}  // namespace dvb
