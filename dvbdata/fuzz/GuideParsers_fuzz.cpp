// The DVB, ATSC and Premiere guide parsers over arbitrary packet runs. Each
// 188-byte chunk is put in sync and on one of the PIDs the parsers listen to
// (chosen by its own PID bits), so section assembly and the table walks are
// reached rather than filtered away.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dvbdata/epg/UATSCEPGParser.h"
#include "dvbdata/epg/UEPGParser.h"
#include "dvbdata/epg/UPremiereParser.h"
#include "dvbdata/epg/UPremierePortal.h"
#include "platform/rtl/Clock.h"

namespace {

struct Rig {
  Rig() : scoped(clock) {
    store.LoadFromFile("/nonexistent/epg.dat");  // no file: an empty, loaded store
    core::TTuningRec t;
    t.TunerType = core::ttSatellite;
    t.SID = 0x2F1A;
    t.StreamID = 0x0425;
    t.NetworkID = 1;
    dvbParser.SetService(t);
    atscParser.SetService(t);
    premiere.SetPid(0x109);
    premiere.SetService(t);
  }
  rtl::VirtualClock clock;
  rtl::ScopedClock scoped;
  dvb::TEPGBuffer store;
  dvb::TPremierePortal portal;
  dvb::TEPGEventCallback toStore = [this](const dvb::TEPGClass& ev, int rs, int spare, bool keep) {
    store.AddEvent(ev, rs, spare, keep);
  };
  dvb::TEPGParser dvbParser{0x12, 1, toStore, store, &portal};
  dvb::TATSCEPGParser atscParser{win::HWND{}, toStore, store};
  dvb::TPremiereParser premiere{toStore, store};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Rig rig;  // fresh per input, so every finding replays alone
  // Indexed by the low PID bits, so these PIDs keep their own (the seeds use them).
  static constexpr uint16_t Pids[] = {0x1D00, 0x109, 0x12, 0x1FFB, 0x1D04, 0x1E05, 0x1E06, 0x1D07};
  uint8_t packet[188];
  for (size_t at = 0; at < size; at += 188) {
    const size_t n = size - at < 188 ? size - at : 188;
    std::memset(packet, 0xFF, sizeof packet);
    std::memcpy(packet, data + at, n);
    const uint16_t pid = Pids[packet[2] & 7];
    packet[0] = 0x47;
    packet[1] = uint8_t((packet[1] & 0xE0) | pid >> 8);
    packet[2] = uint8_t(pid);
    rig.dvbParser.ProcessPacket(packet);
    rig.atscParser.ProcessPacket(packet);
    rig.premiere.ProcessPacket(packet);
    rig.clock.Advance(packet[3] & 0x0F ? 0 : 1000);  // let the listen, sleep and PID timers move
  }
  rig.portal.Count();
  return 0;
}
