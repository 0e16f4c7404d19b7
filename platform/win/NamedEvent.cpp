#include "platform/win/NamedEvent.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <ctime>

#include "platform/win/NamedObject.h"

// The shared block holds two words: the state (1 set, 0 clear) and the reset
// mode. Waiters sleep on the state word with a (process-shared) futex, which
// needs no lock that a dead process could keep.

namespace win {

namespace {

constexpr size_t kStateOffset = 0;
constexpr size_t kManualOffset = 4;

uint32_t* Word(const TSharedMemory& shm, size_t offset) {
  return reinterpret_cast<uint32_t*>(static_cast<char*>(shm.Data()) + offset);
}

void FutexWait(uint32_t* word, uint32_t expected, uint32_t ms) {
  timespec rel{};
  rel.tv_sec = ms / 1000;
  rel.tv_nsec = long(ms % 1000) * 1000000L;
  syscall(SYS_futex, word, FUTEX_WAIT, expected, ms == rtl::INFINITE_WAIT ? nullptr : &rel, nullptr, 0);
}

void FutexWakeAll(uint32_t* word) { syscall(SYS_futex, word, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0); }

}  // namespace

bool TNamedEvent::Open(const std::string& name, bool manualReset, bool initialState) {
  auto init = [&](void* at) {
    auto* words = static_cast<uint32_t*>(at);
    std::atomic_ref<uint32_t>(words[kManualOffset / 4]).store(manualReset ? 1 : 0);
    std::atomic_ref<uint32_t>(words[kStateOffset / 4]).store(initialState ? 1 : 0);
  };
  return shm_.Open(name, 8, TSharedMemory::TMode::CreateOrOpen, init, "event");
}

bool TNamedEvent::SetEvent() {
  if (!IsOpen()) return false;
  uint32_t* state = Word(shm_, kStateOffset);
  std::atomic_ref<uint32_t>(*state).store(1, std::memory_order_release);
  FutexWakeAll(state);  // auto-reset waiters race for the one state change
  return true;
}

bool TNamedEvent::ResetEvent() {
  if (!IsOpen()) return false;
  std::atomic_ref<uint32_t>(*Word(shm_, kStateOffset)).store(0, std::memory_order_release);
  return true;
}

bool TNamedEvent::WaitFor(uint32_t ms) {
  if (!IsOpen()) return false;
  uint32_t* state = Word(shm_, kStateOffset);
  const bool manual = std::atomic_ref<uint32_t>(*Word(shm_, kManualOffset)).load() != 0;
  auto tryOnce = [&] {
    std::atomic_ref<uint32_t> s(*state);
    if (manual) return s.load(std::memory_order_acquire) == 1;
    uint32_t expected = 1;
    return s.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
  };
  return detail::ClockWait(ms, tryOnce, [&](uint32_t left) { FutexWait(state, 0, left); });
}

}  // namespace win
