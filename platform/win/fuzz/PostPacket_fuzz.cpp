// A cross-process post as it arrives from another process: only a whole,
// well-formed packet is taken, and what is taken encodes to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/win/CrossProcessPost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  win::TPostPacket p;
  if (!win::DecodePostPacket(data, size, p)) return 0;
  if (p.text.size() > 255) std::abort();
  const std::string again = win::EncodePostPacket(p);
  if (again.size() != size || again.compare(0, size, reinterpret_cast<const char*>(data), size) != 0) std::abort();
  return 0;
}
