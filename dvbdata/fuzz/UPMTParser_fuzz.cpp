// TPMTParser over arbitrary packets on the PAT and a PMT PID; every accepted
// PMT is turned into CA PMTs of several capacities and applied to a channel.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/uChannelDef.h"
#include "dvbdata/pmt/UPMTParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  dvb::TPMTParser parser;
  core::TChannelFileRec rec;
  rec.Tuning.SID = 0x0102;
  rec.Tuning.PMTPID = 0x100;
  rec.Tuning.TunerType = size > 0 && (data[0] & 1) ? core::ttATSC : core::ttSatellite;
  rec.Name = "Fuzz";
  parser.SetService(rec.Tuning);
  auto channel = core::TBaseChannel::CreateFromRecord(rec, nullptr);
  std::vector<uint8_t> out(2048);
  uint8_t packet[188];
  for (size_t at = 0; at < size; at += 188) {
    const size_t n = size - at < 188 ? size - at : 188;
    std::memset(packet, 0xFF, sizeof packet);
    std::memcpy(packet, data + at, n);
    packet[0] = 0x47;
    // Every third packet on the PAT, the others on the PMT PID, none scrambled,
    // so that sections are assembled and parsed.
    packet[1] = uint8_t((packet[1] & 0xC0) | (at / 188 % 3 != 0 ? 0x01 : 0x00));
    packet[2] = 0;
    packet[3] &= 0x3F;
    if (!parser.ProcessPacket(packet)) continue;
    for (size_t capacity : {size_t(16), size_t(300), out.size()})
      dvb::BuildCaPmt(parser, std::span(out).first(capacity), (n & 1) != 0);
    core::TBaseChannel* viewed = channel.get();
    parser.ApplyToChannel(viewed);
  }
  return 0;
}
