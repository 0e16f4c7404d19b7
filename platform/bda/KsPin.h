#pragma once
// The kernel-streaming side of a pin: the mediums it connects through. A
// tuner driver gives each of its devices a medium id of its own, which driver
// libraries use as the hardware index.
//
// KsQueryMediums hands out a task-memory block the caller frees with
// CoTaskMemFree, little-endian: a KSMULTIPLE_ITEM header {Size u32 (the whole
// block), Count u32} and Count REGPINMEDIUM records {clsMedium GUID, Id u32,
// Flags u32} of 24 bytes each.
#include <cstdint>
#include <vector>

#include "platform/com/Unknown.h"

namespace bda {

struct REGPINMEDIUM {
  com::GUID clsMedium{};
  uint32_t Id = 0;
  uint32_t Flags = 0;
  friend bool operator==(const REGPINMEDIUM&, const REGPINMEDIUM&) = default;
};

class IKsPin : public com::IUnknown {
public:
  virtual com::HRESULT KsQueryMediums(void** mediums) = 0;
};
extern const com::IID IID_IKsPin;

// The block KsQueryMediums hands out (task memory).
void* MakeMediumList(const std::vector<REGPINMEDIUM>& mediums);
// The records of such a block; empty when its header does not fit its records.
std::vector<REGPINMEDIUM> ReadMediumList(const void* block);

}  // namespace bda
