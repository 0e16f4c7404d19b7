// A channel scan of every demo multiplex as the program makes it: the demo
// world installed as BDA devices, each multiplex tuned through the BDA tuner
// device, scanned, and its services turned into channels, which must be the
// services the broadcast generator put there.
#include <gtest/gtest.h>

#include <string>

#include "core/uChannelDef.h"
#include "dvbdata/pmt/StreamTypes.h"
#include "hardware/bda/UBDADevice.h"
#include "hardware/scan/UScanChannels.h"
#include "hardware/scan/UScanner.h"
#include "hardware/tests/BDAWorld.h"
#include "testing/FastDemoWorld.h"
#include "platform/dshow/Classes.h"
#include "sim/broadcast/app/Lineup.h"

namespace hardware::test {
namespace {
using testing_support::FastDemoWorld;

using broadcast::Codec;
using broadcast::Delivery;
using broadcast::Multiplex;

// Fills the tuning record that the tuner device takes. Polarity changes its meaning with the tuner
// type: on satellite it is the polarisation (0 for 'H', 1 for anything else), on cable a
// modulation code and on terrestrial a bandwidth code. Fields a case does not name keep the
// record's defaults.
core::TTuningRec TuningOf(const Multiplex& mux) {
  core::TTuningRec t;
  t.Frequency = mux.frequency;
  t.Symbolrate = mux.symbolRate;
  switch (mux.delivery) {
    case Delivery::Satellite:
      t.TunerType = core::ttSatellite;
      t.Polarity = mux.polarisation == 'H' ? 0 : 1;
      // Frequencies are in MHz. A universal LNB changes band at 11700, so the band and its
      // oscillator must change together: 11836 takes the high band and 10600, which leaves an
      // intermediate frequency of 1236.
      t.LNBSelection = mux.frequency >= 11700 ? 1 : 0;
      t.LNB = mux.frequency >= 11700 ? 10600 : 9750;
      t.DiseqC = mux.orbital == 192 ? 3 : 4;  // committed switch, position A or B
      t.OrbitalPos = uint16_t(mux.orbital);
      t.SatModulation = mux.s2 ? 2 : 1;
      break;
    case Delivery::Cable:
      t.TunerType = core::ttCable;
      t.Polarity = 3;  // 64-QAM
      break;
    case Delivery::Terrestrial:
      t.TunerType = core::ttTerrestrial;
      t.Polarity = uint8_t(mux.bandwidth - 6);  // bandwidth code: 0 6 MHz, 1 7 MHz, 2 8 MHz
      break;
    case Delivery::Atsc: t.TunerType = core::ttATSC; break;
  }
  return t;
}

bool IsAudio(Codec c) { return c == Codec::Mp2 || c == Codec::Ac3 || c == Codec::Aac; }
bool IsVideo(Codec c) { return c == Codec::Mpeg2Video || c == Codec::H264; }

TEST(ScanDemoWorld, EveryMultiplexFillsTheChannelList) {
  dshow::RegisterClasses();
  sim::TSimInstallation install(FastDemoWorld());
  ASSERT_EQ(install.DeviceCount(), 4u);

  for (const Multiplex& mux : broadcast::DemoLineup()) {
    SCOPED_TRACE(mux.file);
    const bool satellite = mux.delivery == Delivery::Satellite;
    const core::TTuningRec tuning = TuningOf(mux);
    TDeviceEntry entry = SimEntry(install, satellite ? 0 : 2);
    // Entry 0 serves the satellite multiplexes and entry 2 the other delivery kinds, so the tuner
    // type is overwritten to match the tuning in hand.
    entry.TunerType = tuning.TunerType;
    entry.DiSEqCCount = 1;
    entry.Options.Include(core::NoStandard);
    TBDADevice device(entry);
    ASSERT_TRUE(device.Open());
    ASSERT_TRUE(device.SetTuner(tuning));

    TScanner scanner(&device);
    // Without the PAT there is no service list for the later phases to fill, so a failure here
    // ends the test. A failed PMT or SDT phase is reported and the comparison still goes on.
    ASSERT_TRUE(scanner.ScanPAT());
    EXPECT_TRUE(scanner.ScanPMT());
    EXPECT_TRUE(scanner.ScanSDT());
    device.Close();

    core::TChannelList list;
    TScanCounters counters;
    AddScannedServices(list, tuning, scanner.Services(), {.ScanRoot = "Demo"}, counters);
    EXPECT_EQ(counters.ProgramsFound, int32_t(mux.services.size()));
    ASSERT_EQ(list.Count(), int(mux.services.size()));
    for (const broadcast::Service& s : mux.services) {
      SCOPED_TRACE(s.name);
      const core::TBaseChannel* channel = nullptr;
      // Looked up by service ID, so the test does not depend on the order in which the channels
      // were added.
      for (int i = 0; i < list.Count(); ++i)
        if (list.GetChannel(i)->Tuning.SID == s.id) channel = list.GetChannel(i);
      ASSERT_NE(channel, nullptr);
      const core::TTuningRec& t = channel->Tuning;
      EXPECT_EQ(t.PMTPID, s.pmtPid);
      EXPECT_EQ(t.StreamID, mux.transportStreamId);
      // Not compared on ATSC, where the scanner fills its network field from the VCT's source ID.
      if (mux.delivery != Delivery::Atsc) {
        EXPECT_EQ(t.NetworkID, mux.originalNetworkId);
      }
      // Names sent in an ISO 8859 table ("Кино Орванта") come through whole.
      EXPECT_EQ(channel->Name.substr(0, s.name.size()), s.name);
      if (!s.provider.empty()) {
        EXPECT_EQ(channel->Category, s.provider);
      }
      EXPECT_EQ(channel->IsEncrypted(), s.scrambled);

      uint16_t video = 0;
      std::vector<uint16_t> audio;
      // The first video stream in PMT order is the one expected in VPID, and 0 where the service
      // has none. Audio PIDs are all expected.
      for (const broadcast::Elementary& e : s.streams) {
        if (IsVideo(e.codec) && video == 0) video = e.pid;
        if (IsAudio(e.codec)) audio.push_back(e.pid);
      }
      EXPECT_EQ(t.VPID, video);
      EXPECT_EQ(channel->ChannelKind(), s.radio ? 2 : 1);
      // The equal count and a hit for each PID together rule out a missing or an extra audio
      // stream, whatever their order.
      ASSERT_EQ(channel->SubchannelCount(), int(audio.size()));
      for (size_t k = 0; k < audio.size(); ++k) EXPECT_GE(channel->IndexOfAPID(audio[k]), 0) << audio[k];
    }
  }
}

}  // namespace
}  // namespace hardware::test
