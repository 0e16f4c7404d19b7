#pragma once
// The channel list a scan of the demo world stores: one tuning record per
// satellite and cable service of the demo line-up. Header only: for programs
// that link orv_broadcast.
#include <memory>

#include "core/uChannelDef.h"
#include "sim/broadcast/app/Lineup.h"

namespace testing_support {

inline core::TTuningRec DemoTuningRec(const broadcast::Multiplex& mux, const broadcast::Service& s) {
  using broadcast::Codec;
  core::TTuningRec t;
  if (mux.delivery == broadcast::Delivery::Cable) {
    t.TunerType = core::ttCable;
    t.SatModulation = 3;  // QAM 64
  } else {
    t.TunerType = core::ttSatellite;
    t.Polarity = mux.polarisation == 'H' ? 0 : 1;
    t.LNBSelection = mux.frequency >= 11700 ? 1 : 0;
    t.LNB = mux.frequency >= 11700 ? 10600 : 9750;
    t.DiseqC = mux.orbital == 192 ? 3 : 4;
    t.OrbitalPos = uint16_t(mux.orbital);
    t.SatModulation = mux.s2 ? 2 : 1;
  }
  t.Frequency = mux.frequency;
  t.Symbolrate = mux.symbolRate;
  t.SID = s.id;
  t.PMTPID = s.pmtPid;
  t.StreamID = mux.transportStreamId;
  t.NetworkID = mux.originalNetworkId;
  for (const broadcast::Elementary& e : s.streams) {
    if ((e.codec == Codec::Mpeg2Video || e.codec == Codec::H264) && !t.VPID) {
      t.VPID = e.pid;
      if (e.codec == Codec::H264) t.AC3 |= 0x10;
    }
    if ((e.codec == Codec::Mp2 || e.codec == Codec::Aac || e.codec == Codec::Ac3) && !t.APID) {
      t.APID = e.pid;
      t.AC3 |= e.codec == Codec::Ac3 ? 1 : e.codec == Codec::Aac ? 2 : 0;
    }
  }
  t.PCRPID = t.VPID ? t.VPID : t.APID;
  return t;
}

// The global channel list emptied and filled with the demo's satellite and cable services.
inline void FillDemoChannelList() {
  auto& list = core::GlobalChannelList();
  list.Clear();
  for (const broadcast::Multiplex& m : broadcast::DemoLineup())
    for (const broadcast::Service& s : m.services) {
      if (m.delivery != broadcast::Delivery::Satellite && m.delivery != broadcast::Delivery::Cable) continue;
      auto c = std::make_unique<core::TBaseChannel>();
      c->Name = s.name;
      c->Tuning = DemoTuningRec(m, s);
      c->AddSubchannel(c.get());  // its own first audio, as a loaded list has it
      list.Add(std::move(c));
    }
}

}  // namespace testing_support
