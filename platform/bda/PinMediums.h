#pragma once
// The medium list a pin hands out through IKsPin::KsQueryMediums: task memory
// the caller frees with CoTaskMemFree, little-endian, a KSMULTIPLE_ITEM header
// {Size u32 (the whole block), Count u32} and Count REGPINMEDIUM records
// {clsMedium GUID, dw1 u32, dw2 u32} of 24 bytes each. A tuner driver gives
// each device a medium id (dw1) of its own, which driver libraries use as the
// hardware index.
#include <cstdint>
#include <span>
#include <vector>

#include "platform/bda/BdaTypes.h"
#include "platform/bda/KsProperty.h"

namespace bda {

// The block KsQueryMediums hands out (task memory).
KSMULTIPLE_ITEM* MakeMediumList(const std::vector<REGPINMEDIUM>& mediums);
// The records of such a block; empty when its header does not fit its records.
// The pointer form takes the block's own Size; the span form also checks it
// against the bytes there are.
std::vector<REGPINMEDIUM> ReadMediumList(const KSMULTIPLE_ITEM* block);
std::vector<REGPINMEDIUM> ReadMediumList(std::span<const uint8_t> block);

}  // namespace bda
