// The descriptor factory over arbitrary descriptor loops.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "dvbdata/si/descriptors/BaseDescriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rtl::ByteReader r(data, size);
  size_t count = 0;
  dvb::ReadDescriptorLoop(r, size, [&](std::unique_ptr<dvb::TBaseDescriptor> d) {
    // Traps when a delivered descriptor reports a Size under 2, the bytes a tag and a length take;
    // null ones are only counted.
    if (d && d->Size < 2) __builtin_trap();
    ++count;
  });
  return 0;
}
