#pragma once
// Transport streams for recording tests: the PAT and PMT of a channel's
// service and numbered elementary-stream packets, fed to a tuner in runs, with
// the packets a recording is expected to keep noted as they go.
#include <cstdint>
#include <string>
#include <vector>

#include "core/uChannelDef.h"
#include "hardware/tuner/UHardware.h"
#include "platform/rtl/Files.h"
#include "streamengine/tests/StreamFiles.h"
#include "testing/TsBuilder.h"

namespace streamengine::test {

struct TEsSpec {
  uint8_t type;
  uint16_t pid;
  std::vector<uint8_t> descriptors = {};
};

class TRecordingStream {
public:
  explicit TRecordingStream(const core::TBaseChannel& channel) : t_(channel.Tuning) {}

  std::vector<TsPacket> Pat() {
    return ts_.Sections(0, {testing_support::BuildLongSection(
                               {.tableId = 0x00, .extension = 1,
                                .body = {uint8_t(t_.SID >> 8), uint8_t(t_.SID), uint8_t(0xE0 | t_.PMTPID >> 8),
                                         uint8_t(t_.PMTPID)}})});
  }
  std::vector<TsPacket> Pmt(uint8_t version, const std::vector<TEsSpec>& streams) {
    const uint16_t pcr = t_.PCRPID ? t_.PCRPID : 0x1FFF;
    std::vector<uint8_t> body = {uint8_t(0xE0 | pcr >> 8), uint8_t(pcr), 0xF0, 0x00};
    for (const auto& s : streams) {
      body.insert(body.end(), {s.type, uint8_t(0xE0 | s.pid >> 8), uint8_t(s.pid),
                               uint8_t(0xF0 | s.descriptors.size() >> 8), uint8_t(s.descriptors.size())});
      body.insert(body.end(), s.descriptors.begin(), s.descriptors.end());
    }
    return ts_.Sections(t_.PMTPID, {testing_support::BuildLongSection(
                                       {.tableId = 0x02, .extension = t_.SID, .version = version, .body = body})});
  }
  // count numbered packets of pid.
  std::vector<TsPacket> Es(uint16_t pid, int count, bool scrambled = false) {
    std::vector<TsPacket> out;
    for (int i = 0; i < count; ++i) {
      TsPacket p = NumberedPacket(pid, number_++);
      if (scrambled) p[3] |= 0x80;
      out.push_back(p);
    }
    return out;
  }
  // Hands the packets to the tuner as one run; recorded: the recording keeps them.
  void Feed(hardware::TDVBHardware& tuner, const std::vector<TsPacket>& packets, bool recorded = true) {
    const auto bytes = testing_support::Concat(packets);
    tuner.ProcessBuffer(bytes.data(), int32_t(bytes.size()));
    if (recorded) expected.insert(expected.end(), packets.begin(), packets.end());
  }

  std::vector<TsPacket> expected;

private:
  core::TTuningRec t_;
  testing_support::TsWriter ts_;
  uint32_t number_ = 0;
};

inline std::vector<TsPacket> RecordedPackets(const std::string& file) {
  std::string bytes;
  rtl::ReadFileBytes(file, bytes);
  return SplitPackets(std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

}  // namespace streamengine::test
