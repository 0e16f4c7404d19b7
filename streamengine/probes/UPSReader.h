#pragma once
// The program-stream probe: the PES streams of an MPEG-2 program stream as one
// service, recognised from the start of the file, with the last time stamps
// from its end.
#include <cstdint>
#include <string>

#include "streamengine/probes/UMPEG2Reader.h"
#include "streamengine/probes/UProbeBuffer.h"

namespace streamengine {

class TPSReader : public TSingleServiceReader {
public:
  static constexpr size_t ReadBufferSize = 8192;
  static constexpr int64_t MaxBytes = 24000 * 188;  // per pass

  explicit TPSReader(const std::string& fileName, rtl::IFileSystem& files = rtl::NativeFileSystem());

private:
  // False when a pack header is not followed by a start code.
  bool FirstPass(TProbeBuffer& buffer);
  void LastPass(TProbeBuffer& buffer);
  // Feeds the next count bytes to the collector (null: drops them); false at the end of the file.
  bool TakePacket(TProbeBuffer& buffer, size_t count, TPesCollector* collector);
};

}  // namespace streamengine
