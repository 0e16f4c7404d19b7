#pragma once
// Section classes by table id.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "dvbdata/si/sections/BaseSection.h"

namespace dvb {

// The section object for data[0]'s table id; null for table ids without a
// class, and for sections whose CrcOk is false (a failed CRC or a short form
// where a long one is required). buffer, when given, is reused for the copy.
std::unique_ptr<TBaseSection> CreateSection(uint16_t pid, const uint8_t* data, size_t size,
                                            std::vector<uint8_t> buffer = {});

}  // namespace dvb
