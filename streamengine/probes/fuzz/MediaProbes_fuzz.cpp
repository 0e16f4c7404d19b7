// The media-file probes on any file: transport stream, program stream and
// both audio probes, with whole reads and with reads that come in pieces.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "streamengine/probes/UAudioESReader.h"
#include "streamengine/probes/UPSReader.h"
#include "streamengine/probes/UTSReader.h"
#include "streamengine/probes/tests/MemoryFileSystem.h"

using namespace streamengine;

namespace {

void Use(const TMPEG2Reader& r) {
  for (int32_t i = 0; i < r.Found(); ++i) {
    TService s;
    if (r.GetService(i, s)) (void)ServiceToTuningRec(s);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const size_t readLimit : {size_t(SIZE_MAX), size_t(1000)}) {
    test::TMemoryFileSystem files;
    files.SetReadLimit(readLimit);
    files.Add("input", std::vector<uint8_t>(data, data + size));
    Use(TTSReader("input", files));
    Use(TPSReader("input", files));
    Use(TAudioESReader("input", ekMpegAudio, files));
    Use(TAudioESReader("input", ekAc3Audio, files));
  }
  return 0;
}
