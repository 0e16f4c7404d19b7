// Raw transport-stream bytes as a driver delivers them, in pieces of any size:
// the tuner finds packets (resynchronising on garbage), hands each registered
// PID's packets to its callback whole and in order, and never reads outside
// what it was given.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "hardware/tests/FakeDevice.h"

namespace {

struct TCounter {
  size_t packets = 0;
  void Packet(const uint8_t* packet) {
    if (packet[0] != 0x47) std::abort();
    ++packets;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  hardware::test::TFakeDevice device;
  TCounter counter;
  // The first byte picks a PID to watch besides the PAT, the second the piece size.
  const uint32_t pid = uint32_t(data[0]) << 4 | 0x10;
  device.AddPid(0, 0, hardware::PidMethod<&TCounter::Packet>(&counter));
  device.AddPid(pid, 1, hardware::PidMethod<&TCounter::Packet>(&counter));
  const size_t piece = 1 + data[1] % 255;
  for (size_t at = 2; at < size; at += piece) {
    const size_t n = size - at < piece ? size - at : piece;
    device.ProcessBuffer(data + at, int32_t(n));
  }
  if (counter.packets > size / 188 + 1) std::abort();
  return 0;
}
