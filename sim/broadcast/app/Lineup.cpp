/*
 * Holds the line-up as literal data and answers which multiplexes belong together. Build fills the
 * list on the first DemoLineup call, and later calls hand out that same list. HdMultiplex keeps
 * its entry in a separate static, so it can't turn up in a SameNetwork result. Callers may keep
 * pointers to the entries, as these live until the program ends, and SameNetwork itself depends on
 * their addresses.
 */
#include "sim/broadcast/app/Lineup.h"

namespace broadcast {

namespace {

using enum Codec;

// Rules for an entry: every service needs at least one stream, and video goes first, because the
// first stream supplies the PCR PID and decides the service type announced. PIDs must differ
// within a multiplex, as packets are counted per PID, but may recur in another one, as 0x100 does.
std::vector<Multiplex> Build() {
  std::vector<Multiplex> muxes;
  // Both satellite multiplexes belong to one operator's network, so each
  // carries the other in its NIT and SDT other.
  muxes.push_back({.file = "sat_19e2_11836h.ts", .delivery = Delivery::Satellite, .networkId = 1,
                   .originalNetworkId = 1, .transportStreamId = 1101, .networkName = "Orvanta Sat",
                   .frequency = 11836, .orbital = 192, .polarisation = 'H', .symbolRate = 27500, .s2 = false,
                   .services = {
                       {.id = 28106, .pmtPid = 0x100, .name = "Orvanta Eins", .provider = "Orvanta",
                        .streams = {{Mpeg2Video, 0x101}, {Mp2, 0x102, "deu"}, {Mp2, 0x103, "eng"},
                                    {Ac3, 0x106, "deu"}, {Teletext, 0x104, "deu"}, {DvbSub, 0x105, "deu"}}},
                       {.id = 28107, .pmtPid = 0x200, .name = "Orvanta Zwei", .provider = "Orvanta",
                        .captions = true, .streams = {{Mpeg2Video, 0x201}, {Mp2, 0x202, "deu"}}},
                       {.id = 28108, .pmtPid = 0x300, .name = "Orvanta Radio", .provider = "Orvanta",
                        .radio = true, .streams = {{Mp2, 0x301, "deu"}}},
                   }});
  // The repeated network id 1 is what ties this to the multiplex above; the orbital position plays
  // no part and differs, 130 standing for 13.0 degrees east against 19.2. The Cyrillic name needs
  // its code page of 28595, since the default Latin table cannot carry it.
  muxes.push_back({.file = "sat_13e0_11766v.ts", .delivery = Delivery::Satellite, .networkId = 1,
                   .originalNetworkId = 1, .transportStreamId = 1102, .networkName = "Orvanta Sat",
                   .frequency = 11766, .orbital = 130, .polarisation = 'V', .symbolRate = 27500, .s2 = true,
                   .services = {
                       {.id = 4801, .pmtPid = 0x400, .name = "Orvanta HD", .provider = "Orvanta",
                        .streams = {{H264, 0x401}, {Aac, 0x402, "deu"}, {Ac3, 0x403, "eng"}}},
                       {.id = 4802, .pmtPid = 0x500, .name = "Кино Орванта", .provider = "Orvanta Ost",
                        .nameCodePage = 28595, .streams = {{H264, 0x501}, {Aac, 0x502, "fra"}}},
                       {.id = 4803, .pmtPid = 0x600, .name = "Orvanta Premium", .provider = "Orvanta Pay",
                        .scrambled = true, .streams = {{Mpeg2Video, 0x601}, {Mp2, 0x602, "deu"}}},
                   }});
  // Frequencies are in kHz from here on, so 346000 is 346 MHz. No other entry has this network id,
  // so the SDT for other streams is absent.
  muxes.push_back({.file = "cable_346mhz.ts", .delivery = Delivery::Cable, .networkId = 0xF001,
                   .originalNetworkId = 0xF001, .transportStreamId = 1001, .networkName = "Orvanta Kabel",
                   .frequency = 346000, .symbolRate = 6900, .qam = 64,
                   .services = {
                       {.id = 53001, .pmtPid = 0x100, .name = "Stadtkanal", .provider = "Orvanta Kabel",
                        .streams = {{Mpeg2Video, 0x101}, {Mp2, 0x102, "deu"}}},
                       {.id = 53002, .pmtPid = 0x200, .name = "Cable News", .provider = "Orvanta Kabel",
                        .streams = {{H264, 0x201}, {Aac, 0x202, "eng"}}},
                   }});
  // The only entry whose network id and original network id differ, so it is the one that shows a
  // mix-up of the two fields in a table.
  muxes.push_back({.file = "terrestrial_506mhz.ts", .delivery = Delivery::Terrestrial, .networkId = 0x3001,
                   .originalNetworkId = 0x2114, .transportStreamId = 0x0301, .networkName = "Orvanta Terrestrisch",
                   .frequency = 506000, .bandwidth = 8,
                   .services = {
                       {.id = 0x4001, .pmtPid = 0x100, .name = "Orvanta Terra", .provider = "Orvanta",
                        .streams = {{H264, 0x101}, {Aac, 0x102, "deu"}, {Mp2, 0x103, "fra"}}},
                       {.id = 0x4002, .pmtPid = 0x200, .name = "Terra Radio", .provider = "Orvanta",
                        .radio = true, .streams = {{Mp2, 0x201, "deu"}}},
                   }});
  // ATSC: PSIP instead of DVB service information (see AtscTables.h).
  muxes.push_back({.file = "atsc_57mhz.ts", .delivery = Delivery::Atsc, .networkId = 0, .originalNetworkId = 0,
                   .transportStreamId = 0x0801, .networkName = "", .frequency = 57000,
                   .services = {
                       {.id = 1, .pmtPid = 0x30, .name = "ORVA-HD", .provider = "",
                        .streams = {{Mpeg2Video, 0x31}, {Ac3, 0x34, "eng"}}},
                       {.id = 2, .pmtPid = 0x40, .name = "ORVA-2", .provider = "",
                        .streams = {{H264, 0x41}, {Ac3, 0x44, "eng"}}},
                   }});
  return muxes;
}

}  // namespace

const std::vector<Multiplex>& DemoLineup() {
  // Initialised on the first call only, which C++ keeps thread-safe; the vector is not changed
  // afterwards, so its elements never move.
  static const std::vector<Multiplex> lineup = Build();
  return lineup;
}

// Network id 2 occurs nowhere in the demo list, so SameNetwork gives an empty result for it. Its
// loop of 60 s comes to 5400000 ticks, against 360000 for the demo entries.
const Multiplex& HdMultiplex() {
  static const Multiplex mux{
      .file = "hd_1080p.ts", .delivery = Delivery::Satellite, .networkId = 2, .originalNetworkId = 2,
      .transportStreamId = 1201, .networkName = "Orvanta Sat HD", .frequency = 11836, .orbital = 192,
      .polarisation = 'H', .symbolRate = 27500, .s2 = false,
      .services = {{.id = 28110, .pmtPid = 0x100, .name = "Orvanta 1080", .provider = "Orvanta",
                    .width = 1920, .height = 1080, .streams = {{H264, 0x101}, {Mp2, 0x102, "deu"}}}},
      .loopSeconds = 60};
  return mux;
}

// `mux` is recognised by address, not by its ids, so pass the line-up's own object: a copy would
// be listed as its own neighbour. The first satellite multiplex yields the second and the reverse;
// the cable one yields nothing. Results keep the order of the line-up.
std::vector<const Multiplex*> SameNetwork(const Multiplex& mux) {
  std::vector<const Multiplex*> out;
  for (const Multiplex& m : DemoLineup())
    if (&m != &mux && m.networkId == mux.networkId) out.push_back(&m);
  return out;
}

}  // namespace broadcast
