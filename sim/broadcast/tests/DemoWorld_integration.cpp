// The demo world as the program meets it: read from the file the build made,
// installed as BDA devices, each demo multiplex tuned through a tuner's
// control nodes and its packets received.
#include <gtest/gtest.h>

#include <set>

#include "platform/rtl/Clock.h"
#include "sim/broadcast/app/Lineup.h"
#include "sim/tuner/Installation.h"
#include "sim/tuner/WorldFile.h"
#include "sim/tuner/tests/SimGraph.h"
#include "testing/ScopedEnv.h"

using namespace sim_test;
using broadcast::Multiplex;

namespace {

const std::string kWorld = std::string(ORVANTA_DEMO_DIR) + "/world.ini";

// The tuner the demo world has for a delivery, by name as the enumerator lists it.
ComPtr<dshow::IBaseFilter> BindTuner(const std::string& name) {
  for (const Listed& l : Enumerate(bda::KSCATEGORY_BDA_NETWORK_TUNER))
    if (l.name == name) return Bind(l.moniker.Get());
  return {};
}

// Every demodulator node the filter has gets the same setting.
template <class F>
void EachDemodulator(dshow::IBaseFilter* filter, F set) {
  // Node types 1 to 4 are tried in turn; those without the interface give a null pointer and are
  // skipped.
  for (uint32_t type = 1; type < 5; ++type)
    if (auto d = Node<bda::IBDA_DigitalDemodulator>(filter, type, bda::IID_IBDA_DigitalDemodulator)) set(d.Get());
}

// Sets the tuner up between StartChanges and CommitChanges, with the nodes and units its delivery
// needs. A failed ASSERT leaves only this function, so the test has to check for a lock itself.
void Tune(dshow::IBaseFilter* filter, const Multiplex& mux) {
  auto control = com::QueryAs<bda::IBDA_DeviceControl>(filter, bda::IID_IBDA_DeviceControl);
  auto frequency = Node<bda::IBDA_FrequencyFilter>(filter, 0, bda::IID_IBDA_FrequencyFilter);
  ASSERT_TRUE(control && frequency);
  ASSERT_EQ(control->StartChanges(), com::S_OK);
  uint32_t symbolRate = mux.symbolRate;
  if (mux.delivery == broadcast::Delivery::Satellite) {
    auto lnb = Node<bda::IBDA_LNBInfo>(filter, 0, bda::IID_IBDA_LNBInfo);
    auto diseqc = Node<bda::IBDA_DiseqCommand>(filter, 0, bda::IID_IBDA_DiseqCommand);
    ASSERT_TRUE(lnb && diseqc);
    // The LNB values are in kHz, while a satellite multiplex has its frequency in MHz, hence the
    // factor of 1000 below.
    lnb->put_LocalOscilatorFrequencyLowBand(9750000);
    lnb->put_LocalOscilatorFrequencyHighBand(10600000);
    lnb->put_HighLowSwitchFrequency(11700000);
    ASSERT_EQ(frequency->put_Frequency(mux.frequency * 1000), com::S_OK);
    const bool horizontal = mux.polarisation == 'H';
    frequency->put_Polarity(horizontal ? bda::BDA_POLARISATION_LINEAR_H : bda::BDA_POLARISATION_LINEAR_V);
    EachDemodulator(filter, [&](bda::IBDA_DigitalDemodulator* d) { d->put_SymbolRate(&symbolRate); });
    // Committed switch: position B for the second satellite, with polarisation and band.
    const uint8_t port = mux.orbital == 192 ? 0 : 1;
    // The last byte holds the switch position, polarisation and band: the second satellite,
    // horizontal, at 11700 MHz or above gives 0xF0 | 4 | 2 | 1 = 0xF7. The band test uses the same
    // limit as the LNB setting and must change with it.
    const uint8_t command[] = {0xE0, 0x10, 0x38,
                               uint8_t(0xF0 | port << 2 | (horizontal ? 2 : 0) | (mux.frequency >= 11700 ? 1 : 0))};
    diseqc->put_EnableDiseqCommands(1);
    ASSERT_EQ(diseqc->put_DiseqSendCommand(1, sizeof command, command), com::S_OK);
  } else {
    ASSERT_EQ(frequency->put_Frequency(mux.frequency), com::S_OK);
    if (mux.delivery == broadcast::Delivery::Terrestrial) frequency->put_Bandwidth(mux.bandwidth);
    bda::ModulationType qam = bda::BDA_MOD_64QAM;
    // A terrestrial multiplex passes through here with nothing set; only cable gets its modulation
    // and symbol rate.
    EachDemodulator(filter, [&](bda::IBDA_DigitalDemodulator* d) {
      if (mux.delivery == broadcast::Delivery::Cable) {
        d->put_ModulationType(&qam);
        d->put_SymbolRate(&symbolRate);
      }
    });
  }
  ASSERT_EQ(control->CommitChanges(), com::S_OK);
}

// The transport_stream_id of the first PAT section that starts a packet.
int PatTransportStreamId(const std::vector<uint8_t>& ts) {
  for (size_t at = 0; at + 188 <= ts.size(); at += 188) {
    const uint8_t* p = &ts[at];
    if (p[1] != 0x40 || p[2] != 0 || (p[3] & 0x30) != 0x10) continue;  // PID 0, unit start, payload only
    // Four header bytes and the pointer field come first; a pointer of 0 puts the section at byte
    // 5.
    const size_t section = 5 + p[4];
    // The transport_stream_id ends four bytes into the section, so with a section starting after
    // byte 183 the read would run past the packet.
    if (section + 5 > 188 || p[section] != 0x00) continue;
    return p[section + 3] << 8 | p[section + 4];
  }
  // No 16-bit id equals -1, so a stream without a PAT fails the comparison.
  return -1;
}

}  // namespace

TEST(DemoWorld, EveryMultiplexTunesThroughABdaTunerAndDelivers) {
  rtl::VirtualClock clock(46000.0, false);
  // The clock is put in place before the world and its devices are made, and scope order removes
  // it after them.
  rtl::ScopedClock use(clock);
  auto world = std::make_shared<World>();
  std::string error;
  ASSERT_TRUE(ReadWorldFile(kWorld, *world, &error)) << error;
  TSimInstallation install(world);
  ASSERT_EQ(install.DeviceCount(), 4u);

  for (const Multiplex& mux : broadcast::DemoLineup()) {
    SCOPED_TRACE(mux.file);
    const bool satellite = mux.delivery == broadcast::Delivery::Satellite;
    // Cable and terrestrial multiplexes share the device at index 2; the satellite ones use index
    // 0.
    const size_t index = satellite ? 0 : 2;
    auto filter = BindTuner(install.Device(index).Spec().name);
    ASSERT_TRUE(filter);
    Tune(filter.Get(), mux);
    // The test moves virtual time on, rather than waiting, before it asks for the lock.
    clock.Advance(1000);
    auto stats = Node<bda::IBDA_SignalStatistics>(filter.Get(), 1, bda::IID_IBDA_SignalStatistics);
    ASSERT_TRUE(stats);
    uint8_t locked = 0;
    ASSERT_EQ(stats->get_SignalLocked(&locked), com::S_OK);
    ASSERT_TRUE(locked);

    Frontend& frontend = install.Device(index).Tuner();
    std::vector<uint8_t> received;
    // The callback writes to a local vector by reference, so it has to be detached before the
    // vector goes out of scope.
    frontend.Attach([&](const uint8_t* d, size_t n) { received.insert(received.end(), d, d + n); });
    ASSERT_EQ(frontend.Pump(40), 40u);
    frontend.Detach();
    ASSERT_FALSE(received.empty());
    ASSERT_EQ(received.size() % 188, 0u);
    EXPECT_EQ(PatTransportStreamId(received), mux.transportStreamId) << "the multiplex the world places there";
    std::set<uint16_t> pids;
    for (size_t at = 0; at < received.size(); at += 188) pids.insert(uint16_t((received[at + 1] & 0x1F) << 8 | received[at + 2]));
    for (const broadcast::Service& s : mux.services) {
      EXPECT_TRUE(pids.count(s.pmtPid)) << s.name;
      // Teletext and subtitle streams are not required to show up among the received packets.
      for (const broadcast::Elementary& e : s.streams)
        if (e.codec != broadcast::Codec::Teletext && e.codec != broadcast::Codec::DvbSub)
          EXPECT_TRUE(pids.count(e.pid)) << s.name << " PID " << e.pid;
    }
  }
}

TEST(DemoWorld, IsTheDefaultWhenNoWorldFileIsNamed) {
  EXPECT_FALSE(sim::DemoWorldFile().empty());
  // Clears the variable for this scope, so a world file named in the surrounding environment
  // cannot take the demo world's place.
  testing_support::ScopedEnv env(kWorldFileVariable, nullptr);
  std::string error;
  auto install = InstallWorldFromEnvironment(&error);
  ASSERT_TRUE(install) << error;
  // These counts mirror the demo world file and must follow when a satellite or channel is added.
  EXPECT_EQ(install->GetWorld().Satellites().size(), 2u);
  EXPECT_EQ(install->GetWorld().Channels().size(), 3u);
}
