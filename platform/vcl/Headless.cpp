/*
 * Stands in for a real screen: window calls are noted in a record kept in the back-end's map under
 * the form's address, and State hands out a copy for tests to read. A record comes and goes with
 * its window, so the back-end must outlive the windows it creates.
 */
#include "platform/vcl/Headless.h"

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

private:
  // Looked up anew on each call; operator[] makes a default record if none is there.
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
  // Uses find, as operator[] would add a record for a form that was never shown.
  return it == windows_.end() ? THeadlessWindowState{} : it->second;
}

}  // namespace vcl
