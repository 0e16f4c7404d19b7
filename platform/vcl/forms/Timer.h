#pragma once
// A timer component: OnTimer every Interval ms on the thread that made it,
// through that thread's message loop (modal loops included).
#include <functional>

#include "platform/vcl/forms/Component.h"
#include "platform/win/Messages.h"

namespace vcl {

class TTimer : public TComponent {
public:
  explicit TTimer(TComponent* owner);
  ~TTimer() override;

  bool Enabled() const { return enabled_; }
  void SetEnabled(bool on);
  unsigned Interval() const { return interval_; }
  void SetInterval(unsigned ms);
  std::function<void()> OnTimer;

private:
  void Update();
  win::HWND hwnd_;
  bool enabled_ = true;
  unsigned interval_ = 1000;
};

}  // namespace vcl
