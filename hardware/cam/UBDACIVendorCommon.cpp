/*
 * Copies text out of vendor library memory within given bounds, and gives a CAM module a window
 * for work posted from library threads. The window procedure offers each message to the posted
 * work first and leaves the rest to Windows' default handling.
 */
#include "hardware/cam/UBDACIVendorCommon.h"

#include <cstring>

#include "hardware/tuner/UHardware.h"
#include "platform/win/HiddenWindow.h"

namespace hardware {

bool ServesCAM(const TDVBHardware& device) { return device.Usage != huScan && device.Usage != huEPG; }

std::string LibraryText(const char* text, size_t max) { return text ? std::string(text, ::strnlen(text, max)) : ""; }

std::string_view TrimControls(std::string_view text) {
  // The unsigned cast keeps accented letters: as a signed char, byte 0xE9 would be negative and
  // count as an edge.
  const auto isEdge = [](char c) { return uint8_t(c) <= ' '; };
  while (!text.empty() && isEdge(text.front())) text.remove_prefix(1);
  while (!text.empty() && isEdge(text.back())) text.remove_suffix(1);
  return text;
}

// The bytes A, 0, B with count 3 give "A", "B" and "", so a caller can index any string below
// count.
std::vector<std::string> MenuStrings(const char* buffer, size_t length, size_t count) {
  std::vector<std::string> out(count);
  size_t pos = 0;
  for (auto& s : out) {
    while (buffer && pos < length && buffer[pos] != 0) {
      if (uint8_t(buffer[pos]) >= 32) s.push_back(buffer[pos]);
      ++pos;
    }
    if (pos < length) ++pos;  // the zero byte
  }
  return out;
}

TBDACIPostingModule::TBDACIPostingModule(TDVBHardware& device)
    : TBDACIModule(device), window_(win::AllocateHWnd([this](win::TMessage& m) {
        if (!work_.Dispatch(m)) m.Result = win::DefWindowProc(window_, m.Msg, m.WParam, m.LParam);
      })),
      work_(window_) {}

TBDACIPostingModule::~TBDACIPostingModule() { TBDACIPostingModule::ReleaseWindow(); }

// Runs in the shutdown sequence and again from the destructor; the cleared handle keeps the window
// from being destroyed twice.
void TBDACIPostingModule::ReleaseWindow() {
  work_.Close();
  if (window_) win::DeallocateHWnd(window_);
  window_ = win::HWND{};
}

}  // namespace hardware
