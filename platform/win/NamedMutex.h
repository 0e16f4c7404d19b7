#pragma once
// A named mutex shared by threads and processes: re-entrant for its owning
// thread, and handed on as "abandoned" when its owner died holding it.
#include <cstdint>
#include <string>

#include "platform/rtl/Clock.h"
#include "platform/win/SharedMemory.h"

namespace win {

enum class TWaitResult { Signaled, Abandoned, Timeout, Failed };

class TNamedMutex {
public:
  TNamedMutex() = default;
  TNamedMutex(const TNamedMutex&) = delete;
  TNamedMutex& operator=(const TNamedMutex&) = delete;

  // Creates the mutex or opens the existing one of that name; false on failure.
  bool Open(const std::string& name);
  void Close() { shm_.Close(); }
  bool IsOpen() const { return shm_.IsOpen(); }
  bool Existed() const { return shm_.Existed(); }

  // Signaled or Abandoned: the caller now owns it (once more). Abandoned means
  // the previous owner died holding it; the guarded data may be half-written.
  TWaitResult Acquire(uint32_t ms = rtl::INFINITE_WAIT);
  // False when the calling thread does not own it.
  bool Release();

private:
  TSharedMemory shm_;
};

}  // namespace win
