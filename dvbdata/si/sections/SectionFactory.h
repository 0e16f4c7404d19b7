#pragma once
// Section classes by table id.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "dvbdata/si/sections/BaseSection.h"

namespace dvb {

// The section object for data[0]'s table id; null for table ids without a
// class, and for sections whose CrcOk is false (a failed CRC or a short form
// where a long one is required).
std::unique_ptr<TBaseSection> CreateSection(uint16_t pid, const uint8_t* data, size_t size);

}  // namespace dvb
