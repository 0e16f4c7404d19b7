#pragma once
// A named event shared by threads and processes, auto- or manual-reset as its
// creator chose, with waits timed on the process clock.
#include <cstdint>
#include <string>

#include "platform/rtl/Clock.h"
#include "platform/win/SharedMemory.h"

namespace win {

class TNamedEvent {
public:
  TNamedEvent() = default;
  TNamedEvent(const TNamedEvent&) = delete;
  TNamedEvent& operator=(const TNamedEvent&) = delete;

  // Creates the event or opens the existing one (whose reset mode and state
  // stay as they are); false on failure.
  bool Open(const std::string& name, bool manualReset = false, bool initialState = false);
  void Close() { shm_.Close(); }
  bool IsOpen() const { return shm_.IsOpen(); }
  bool Existed() const { return shm_.Existed(); }

  bool SetEvent();
  bool ResetEvent();
  // True when signalled within ms; an auto-reset event is reset by the one wait
  // that sees it.
  bool WaitFor(uint32_t ms = rtl::INFINITE_WAIT);

private:
  TSharedMemory shm_;
};

}  // namespace win
