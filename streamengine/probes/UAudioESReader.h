#pragma once
// The probe of a file of bare MPEG audio or AC-3 frames: the first frames give
// the format, the file size and the bit rate the duration.
#include <cstdint>
#include <string>

#include "streamengine/probes/UMPEG2Reader.h"

namespace streamengine {

class TAudioESReader : public TSingleServiceReader {
public:
  static constexpr size_t ReadBufferSize = 8192;

  // kind: ekMpegAudio or ekAc3Audio; any other kind finds nothing.
  TAudioESReader(const std::string& fileName, uint8_t kind, rtl::IFileSystem& files = rtl::NativeFileSystem());
};

}  // namespace streamengine
