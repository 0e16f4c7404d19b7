// PCR fields and PES headers as a stream delivers them, in any order and
// mix, through the demultiplexer's time base (live and file mode).
#include <cstddef>
#include <cstdint>
#include <span>

#include "streamengine/demux/DemuxTimeBase.h"
#include "streamengine/demux/tests/FakeDemuxHost.h"

using namespace streamengine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  test::TFakeDemuxHost host;
  TSourceEvents events;
  events.SetRunning(true);
  TTimeBase base(host, events);
  std::span<const uint8_t> in(bytes, size);
  while (!in.empty()) {
    const uint8_t op = in[0];
    in = in.subspan(1);
    const size_t need = op % 4 == 0 ? 6 : op % 4 == 3 ? 0 : 14;
    if (in.size() < need) break;
    switch (op % 4) {
      case 0: base.UpdateClock(DecodePcr(in.first(6))); break;
      case 1: base.ReadPts(pinVideo, in.first(14)); break;
      case 2: base.ReadPts(pinAudio, in.first(14)); break;
      default:
        base.SetFileMode(op & 0x10);
        base.SetCheckTimeStamps(op & 0x20);
        if (op & 0x40) base.Reset();
        break;
    }
    in = in.subspan(need);
    int64_t t;
    base.GetTime(op % 3, &t);
  }
  host.clockFeeds.clear();
  return 0;
}
