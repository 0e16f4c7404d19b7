#pragma once
// Pieces the CAM modules on vendor libraries share: the allocation test for
// library events, texts copied from library memory, a list module with a
// window for library callbacks, and the TechnoTrend menu-buffer reader.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "hardware/cam/UBDACIModule.h"
#include "platform/win/PostedWork.h"

namespace hardware {

// Library events are for viewing and recording allocations only.
bool ServesCAM(const TDVBHardware& device);

// A zero-terminated text a library handed over, read no further than max; "" for null.
std::string LibraryText(const char* text, size_t max = MMITextSize);

// Trimmed of blanks and control characters at both ends.
std::string_view TrimControls(std::string_view text);

// The first count strings of a menu buffer, each up to its zero byte or the
// buffer's end, without characters below 32; missing strings are empty.
std::vector<std::string> MenuStrings(const char* buffer, size_t length, size_t count);

// A list module without PMT parsers whose window carries library callbacks
// to the user-interface thread.
class TBDACIPostingModule : public TBDACIModule {
public:
  bool Post(std::function<void()> work) { return work_.Post(std::move(work)); }
  win::HWND Window() const { return window_; }

protected:
  explicit TBDACIPostingModule(TDVBHardware& device);
  ~TBDACIPostingModule() override;
  void ReleaseWindow() override;

private:
  win::HWND window_;
  win::TPostedWork work_;
};

}  // namespace hardware
