// Any file can be named as a carrier's stream: PCR timing and playback with
// damage must hold whatever it holds. The first byte picks the damage.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sim/tuner/TsSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  sim::TsSpec spec;
  spec.loop = data[0] & 1;
  spec.impairments = {.seed = data[0], .garbageRate = (data[0] & 2) ? 0.5 : 0, .garbageMax = 16,
                      .errorRate = (data[0] & 4) ? 0.5 : 0, .cutOnRetune = (data[0] & 8) != 0};
  auto content = std::make_shared<const sim::TsContent>(std::vector<uint8_t>(data + 1, data + size));
  sim::TsSource source(content, spec, data[0] >> 4);
  std::vector<uint8_t> out(401);
  uint64_t due = 0;
  for (int i = 0; i < 4; ++i) {
    if (source.Read(out.data(), out.size()) == 0) break;
    const uint64_t next = source.DueMs();
    if (next < due && spec.loop) __builtin_trap();  // time never runs backwards
    due = next;
  }
  return 0;
}
