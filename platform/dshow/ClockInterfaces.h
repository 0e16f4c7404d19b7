#pragma once
// IReferenceClock: the graph's time base in 100 ns, with one-shot advises
// that set an event and periodic ones that release a semaphore.
#include "platform/dshow/DShowTypes.h"
#include "platform/rtl/Semaphore.h"
#include "platform/rtl/Sync.h"

namespace dshow {

using HEVENT = rtl::TEvent*;
using HSEMAPHORE = rtl::TSemaphore*;

class IReferenceClock : public IUnknown {
public:
  // S_OK, or S_FALSE when the time has not moved since the last call.
  virtual HRESULT GetTime(REFERENCE_TIME* time) = 0;
  // Sets event once the clock reaches base + stream.
  virtual HRESULT AdviseTime(REFERENCE_TIME base, REFERENCE_TIME stream, HEVENT event, uintptr_t* cookie) = 0;
  // Releases semaphore at start and once every period after.
  virtual HRESULT AdvisePeriodic(REFERENCE_TIME start, REFERENCE_TIME period, HSEMAPHORE semaphore,
                                 uintptr_t* cookie) = 0;
  // S_OK, or S_FALSE when no advise has that cookie.
  virtual HRESULT Unadvise(uintptr_t cookie) = 0;
};
inline constexpr IID IID_IReferenceClock = {0x56A86897, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};

}  // namespace dshow
