#include "dvbdata/captions/CCDecode.h"

#include <cstdint>

#include "core/UDvbMessages.h"
#include "dvbdata/captions/CCUserData.h"
#include "platform/rtl/Clock.h"

namespace dvb {

namespace {

// Pictures come out of coded order by well under a second; a PTS further back
// than this is a discontinuity.
constexpr int64_t kPtsJumpBack = 90000;

// Caption channel a pair announces, 0 for none. Miscellaneous control codes
// carry the channel (0x14/0x1C in field 1, 0x15/0x1D in field 2); 0x15 and
// 0x1D followed by 0x40 or above are row 5/6 addresses of channel 1/2, so they
// announce nothing. Extended data services only travel in field 2.
int AnnouncedChannel(uint8_t b1, uint8_t b2) {
  if (b1 == 0x14) return 1;
  if (b1 == 0x1C) return 2;
  if (b1 >= 0x01 && b1 <= 0x0F) return 3;
  if (b1 == 0x15 && b2 < 0x40) return 3;
  if (b1 == 0x1D && b2 < 0x40) return 4;
  return 0;
}

}  // namespace

TCCDecode::TCCDecode() { Assembly.Follow(TPesAssembler::TPidMatch::Any); }

TCCDecode& GetCCDecoder() {
  static TCCDecode decoder;
  return decoder;
}

bool TCCDecode::ProcessPacket(std::span<const uint8_t> p) {
  std::lock_guard lock(Lock);
  return Assembly.Push(p, *this);
}

void TCCDecode::OnPes(std::span<const uint8_t> pes) {
  if (pes.size() < 9 || pes[0] != 0 || pes[1] != 0 || pes[2] != 1) return;

  HandlePendingBelow(CurrentPts);
  // A PES without a PTS keeps the previous one rather than reading header bytes as one.
  if (pes.size() >= 14 && (pes[7] & 0x80)) {
    const int64_t pts = ReadPesTimestamp(&pes[9]);
    // Time went back (a wrap, a jump in the stream): what still waits came
    // before it and would otherwise wait until that time comes round again.
    if (pts + kPtsJumpBack < CurrentPts) HandlePendingBelow(INT64_MAX);
    CurrentPts = pts;
  }

  FindCCPairs(pes, [this](const TCCPair& pair) {
    if (pair.timing == TCCTiming::Now)
      HandlePair(pair.b1, pair.b2);
    else
      QueuePair(pair.b1, pair.b2);
  });
}

void TCCDecode::HandlePendingBelow(int64_t pts) {
  while (!Pending.empty() && Pending.begin()->first < pts) {
    const TPending e = Pending.begin()->second;
    Pending.erase(Pending.begin());
    HandlePair(e.b1, e.b2);
  }
}

void TCCDecode::QueuePair(uint8_t b1, uint8_t b2) {
  if (CurrentPts == 0 || (b1 == 0 && b2 == 0)) return;
  Pending.emplace(CurrentPts, TPending{uint8_t(b1 & 0x7F), uint8_t(b2 & 0x7F)});
}

void TCCDecode::HandlePair(uint8_t b1, uint8_t b2) {
  b1 &= 0x7F;
  b2 &= 0x7F;
  const uint16_t pair = uint16_t(b1 << 8 | b2);
  if (const int ch = AnnouncedChannel(b1, b2)) CurrentChannel = ch;
  Seen[size_t(CurrentChannel - 1)] = true;
  if (CurrentChannel != SelectedChannel) {
    LastPair = pair;
    return;
  }
  const uint64_t now = rtl::Clock().TickCount64();
  bool changed = false;
  if (b1 == 0 && b2 == 0) {
    if (now - LastTick > IdleClearMs) {
      Screen.ClearDisplayed();
      changed = true;
    }
  } else {
    // Only control pairs are sent twice; equal character pairs are text.
    if (b1 >= 0x20)
      Screen.WriteChars(b1, b2);
    else if (b1 >= 0x10 && pair != LastPair)
      Screen.Control(b1, b2);
    changed = true;
    HasData_ = true;
  }
  if (changed) {
    LastTick = now;
    Notify();
  }
  LastPair = pair;
}

void TCCDecode::Notify() {
  if (NotifyWindow) win::PostMessage(NotifyWindow, core::WM_DVBNOTIFY, core::DVBN_CC_TEXT, 0);
}

void TCCDecode::ClearLocked() {
  Screen.Clear();
  Pending.clear();
  Notify();
}

void TCCDecode::Clear() {
  std::lock_guard lock(Lock);
  ClearLocked();
}

void TCCDecode::SetPid(uint16_t pid) {
  std::lock_guard lock(Lock);
  if (pid == Pid) return;
  Pid = pid;
  Assembly.Follow(pid == AnyPid ? TPesAssembler::TPidMatch::Any : TPesAssembler::TPidMatch::One, pid);
  HasData_ = false;
  Seen = {};
  ClearLocked();
}

void TCCDecode::SetChannel(int channel) {
  if (channel < 1 || channel > 4) return;
  std::lock_guard lock(Lock);
  if (channel == SelectedChannel) return;
  SelectedChannel = channel;
  ClearLocked();
}

bool TCCDecode::HasChannel(int channel) {
  if (channel < 1 || channel > 4) return false;
  std::lock_guard lock(Lock);
  return Seen[size_t(channel - 1)];
}

std::string TCCDecode::GetText() {
  std::lock_guard lock(Lock);
  return Screen.GetText();
}

void TCCDecode::SetNotifyWindow(win::HWND wnd) {
  std::lock_guard lock(Lock);
  NotifyWindow = wnd;
}

bool TCCDecode::HasData() {
  std::lock_guard lock(Lock);
  return HasData_;
}

}  // namespace dvb
