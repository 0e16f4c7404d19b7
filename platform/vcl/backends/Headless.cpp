/*
 * Stands in for a window system with a map of records keyed by form address: a window writes what
 * it is told into its form's record, and State() hands out a copy. Input is optional: Pump()
 * collects bytes without blocking, cuts them into lines, and Command() turns a line into messages
 * and an answer. The back-end must outlive its windows, which hold a reference to it and erase
 * their records when destroyed.
 */
#include "platform/vcl/backends/Headless.h"

#include <poll.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/vcl/forms/Forms.h"
#include "platform/win/WindowMessages.h"

namespace vcl {

class THeadlessWindow final : public IFormWindow {
public:
  THeadlessWindow(THeadlessBackend& backend, const TCustomForm& form) : backend_(backend), form_(form) {
    backend_.windows_[&form_] = {};
  }
  ~THeadlessWindow() override { backend_.windows_.erase(&form_); }
  void SetBounds(const gdi::TRect& screen) override { S().Bounds = screen; }
  void SetCaption(const std::string& caption) override { S().Caption = caption; }
  void SetVisible(bool visible) override { S().Visible = visible; }
  void Present(const gdi::Bitmap&, const gdi::TRect& changed) override {
    ++S().Presents;
    S().LastPresented = changed;
  }
  void SetCursor(TCursor cursor) override { S().Cursor = cursor; }
  void SetMouseCapture(bool on) override { S().MouseCaptured = on; }
  void Raise() override {}
  void SetRegion(const gdi::Region* region) override {
    S().Shaped = region != nullptr;
    // The region is copied, so the record does not depend on the caller's object afterwards.
    S().Region = region ? *region : gdi::Region();
  }
  void SetOpacity(uint8_t alpha) override { S().Opacity = alpha; }
  void SetTopmost(bool on) override { S().Topmost = on; }
  void SetShadow(bool on) override { S().Shadow = on; }
  void SetWindowState(TWindowState state) override { S().WindowState = state; }

private:
  THeadlessWindowState& S() { return backend_.windows_[&form_]; }
  THeadlessBackend& backend_;
  const TCustomForm& form_;
};

THeadlessBackend::THeadlessBackend(std::vector<TMonitor> monitors) : monitors_(std::move(monitors)) {
  if (monitors_.empty())
    monitors_.push_back({gdi::Rect(0, 0, 1920, 1080), gdi::Rect(0, 0, 1920, 1040), true});
}

std::unique_ptr<IFormWindow> THeadlessBackend::CreateWindow(TCustomForm& form) {
  return std::make_unique<THeadlessWindow>(*this, form);
}

THeadlessWindowState THeadlessBackend::State(const TCustomForm& form) const {
  auto it = windows_.find(&form);
  return it == windows_.end() ? THeadlessWindowState{} : it->second;
}

void THeadlessBackend::ReadInputFrom(int inFd, int outFd) {
  inFd_ = inFd;
  outFd_ = outFd;
}

// Drops back to UINT32_MAX once Pump() has seen the input end.
uint32_t THeadlessBackend::PollMs() const { return inFd_ >= 0 ? 20 : UINT32_MAX; }

bool THeadlessBackend::Pump() {
  if (inFd_ < 0 || handling_) return false;
  bool any = false;
  for (;;) {
    pollfd p{inFd_, POLLIN, 0};
    // A timeout of 0 returns at once, so the loop drains what is there and never stalls the
    // interface thread. POLLHUP counts as readable so that read() gets to report the end of input.
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP))) break;
    char buf[256];
    const ssize_t n = ::read(inFd_, buf, sizeof buf);
    if (n <= 0) {
      // Whole lines already in pending_ are still answered below; a last line without its newline
      // is not.
      inFd_ = -1;  // the driver went away
      break;
    }
    pending_.append(buf, size_t(n));
  }
  for (size_t end; (end = pending_.find('\n')) != std::string::npos;) {
    std::string line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    handling_ = true;
    const std::string answer = Command(line) + "\n";
    handling_ = false;
    if (outFd_ >= 0 && ::write(outFd_, answer.data(), answer.size()) < 0) outFd_ = -1;
    any = true;
  }
  return any;
}

std::string THeadlessBackend::Command(const std::string& line) {
  TCustomForm* form = Screen().ActiveForm();
  if (!form) {
    const auto shown = Screen().Forms();
    if (!shown.empty()) form = shown.back();
  }
  if (!form) return "no form";
  if (line == "caption") return form->Caption;
  if (line == "close") {
    win::SendMessage(form->Handle(), win::WM_CLOSE);
    return "ok";
  }
  if (line.rfind("key ", 0) == 0) {
    // Base 0 accepts decimal and 0x notation: "key 13" and "key 0x0D" both give 13. Text that is
    // no number gives 0.
    const auto key = win::WPARAM(std::strtoul(line.c_str() + 4, nullptr, 0));
    // Taken before the first message: a key-down handler may destroy the form, and the key-up then
    // needs only the handle.
    const win::HWND h = form->Handle();
    win::SendMessage(h, win::WM_KEYDOWN, key);
    win::SendMessage(h, win::WM_KEYUP, key);
    return "ok";
  }
  return "unknown command";
}

}  // namespace vcl
