// The outdoor unit behind a frontend: switches, rotor and Unicable router as
// seen through tuning and raw DiSEqC, on the virtual clock.
#include "sim/tuner/Odu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/rtl/Clock.h"
#include "sim/tuner/Frontend.h"

using namespace sim;

namespace {

// A satellite frontend on a virtual clock. Unlike a commit, Send reaches the outdoor unit
// directly, and neither Tune nor Send moves the clock, so each test decides how much time passes
// for lock delays and rotor travel.
struct SatRig {
  rtl::VirtualClock clock{46000.0, false};
  rtl::ScopedClock use{clock};
  std::shared_ptr<World> world = std::make_shared<World>();
  std::unique_ptr<Frontend> fe;

  void Make(OduSpec odu) {
    TunerSpec t;
    t.odu = std::move(odu);
    fe = std::make_unique<Frontend>(world, t);
  }
  // Takes MHz and writes kHz. The defaults are the usual oscillators at 9750 and 10600 with the
  // band switch at 11700.
  void Tune(uint32_t mhz, int32_t pol, uint32_t lofLow = 9750, uint32_t lofHigh = 10600, uint32_t sw = 11700,
            uint32_t sr = 27500) {
    fe->Write([&](TuningRegisters& r) {
      r.frequencyKHz = mhz * 1000;
      r.polarisation = pol;
      r.lofLowKHz = lofLow * 1000;
      r.lofHighKHz = lofHigh * 1000;
      r.switchKHz = sw * 1000;
      r.symbolRate = sr;
    });
    fe->Commit();
  }
  bool Send(std::vector<uint8_t> m) { return fe->ODU().SendDiseqc(m.data(), m.size()); }
};

TEST(Odu, CommittedSwitchPortReachesItsSatelliteAndLocksAfterTheDelay) {
  SatRig rig;
  rig.world->Sat(192).Tp({11836, 'H', 27500}).LockDelay(200);
  rig.world->Sat(130).Tp({11766, 'V', 27500}).LockDelay(200);
  rig.Make(OduSpec::Switch(SwitchKind::Committed, {192, 130}));

  ASSERT_TRUE(rig.Send({0xE0, 0x10, 0x38, 0xF4}));  // position B: port 1
  rig.Tune(11766, PolLinearV);
  // One millisecond short of the delay: the carrier is already present but not locked. The next
  // step lands exactly on 200.
  rig.clock.Advance(199);
  SignalStats s = rig.fe->Statistics();
  EXPECT_TRUE(s.present);
  EXPECT_FALSE(s.locked);
  rig.clock.Advance(1);
  s = rig.fe->Statistics();
  EXPECT_TRUE(s.locked);
  EXPECT_EQ(s.quality, 90);
  // Compared by address, so this shows which entry of the world was received, not merely one with
  // equal values.
  EXPECT_EQ(rig.fe->Tuned(), &rig.world->Sat(130).transponders[0]);

  // The same tuning on port 0 finds nothing: 11766 V is not on 19.2E.
  ASSERT_TRUE(rig.Send({0xE0, 0x10, 0x38, 0xF0}));
  // Longer than the lock delay, so the missing signal cannot be explained by waiting too briefly.
  rig.clock.Advance(500);
  EXPECT_FALSE(rig.fe->Statistics().present);
  rig.Tune(11836, PolLinearH);
  rig.clock.Advance(200);
  EXPECT_TRUE(rig.fe->Statistics().locked);
  EXPECT_EQ(rig.fe->Tuned(), &rig.world->Sat(192).transponders[0]);
}

TEST(Odu, WrongPolarisationLoOrSymbolRateGivesNoLock) {
  // The transponder is at 11836 MHz. In the high band the right IF is 11836 - 10600 = 1236, while
  // an oscillator of 10750 asks for 1086. With the switch at 12000 the low oscillator is used
  // consistently and 11836 - 9750 = 2086 still finds the carrier; 10000 would give 1836 and miss
  // it.
  struct Case {
    const char* what;
    int32_t pol;
    uint32_t lofLow, lofHigh, sw, sr;
    bool locks;
  } cases[] = {
      {"as broadcast", PolLinearH, 9750, 10600, 11700, 27500, true},
      {"vertical", PolLinearV, 9750, 10600, 11700, 27500, false},
      {"high LO 10750", PolLinearH, 9750, 10750, 11700, 27500, false},
      {"low band past the switch", PolLinearH, 9750, 10600, 12000, 27500, true},
      {"low LO 10000 in low band", PolLinearH, 10000, 10600, 12000, 27500, false},
      {"symbol rate 22000", PolLinearH, 9750, 10600, 11700, 22000, false},
  };
  for (const Case& c : cases) {
    SatRig rig;
    rig.world->Sat(192).Tp({11836, 'H', 27500});
    rig.Make(OduSpec::Direct(192));
    rig.Tune(11836, c.pol, c.lofLow, c.lofHigh, c.sw, c.sr);
    rig.clock.Advance(1000);
    EXPECT_EQ(rig.fe->Statistics().locked, c.locks) << c.what;
  }
}

// The motor angle from the dish's geometry: the topocentric direction to the
// satellite as azimuth and elevation, turned into the hour angle about the
// polar axis by the equatorial conversion.
double MotorAngleFromGeometry(double latDeg, double lonDeg, double satLonDeg) {
  // Radii in kilometres: the earth, taken as a sphere, and the geostationary orbit. The axes run
  // from the earth's centre, with x towards longitude 0 and z towards the north pole.
  const double rad = std::numbers::pi / 180, re = 6378.137, rg = 42164.0;
  const double lat = latDeg * rad, lon = lonDeg * rad, sl = satLonDeg * rad;
  const double site[3] = {re * std::cos(lat) * std::cos(lon), re * std::cos(lat) * std::sin(lon), re * std::sin(lat)};
  const double sat[3] = {rg * std::cos(sl), rg * std::sin(sl), 0};
  const double v[3] = {sat[0] - site[0], sat[1] - site[1], sat[2] - site[2]};
  const double east[3] = {-std::sin(lon), std::cos(lon), 0};
  const double north[3] = {-std::sin(lat) * std::cos(lon), -std::sin(lat) * std::sin(lon), std::cos(lat)};
  const double up[3] = {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
  auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
  // The line of sight is split along the site's east, north and up directions. It need not be
  // scaled to unit length because only ratios enter the arctangents below.
  const double e = dot(v, east), n = dot(v, north), u = dot(v, up);
  const double az = std::atan2(e, n), el = std::atan2(u, std::hypot(e, n));
  // Both arguments carry the same positive factor, the cosine of the declination, which cancels in
  // the quotient. A satellite due south has azimuth 180 and gives an angle of 0.
  const double hourAngleWest = std::atan2(-std::sin(az) * std::cos(el),
                                          std::cos(lat) * std::sin(el) - std::sin(lat) * std::cos(el) * std::cos(az));
  return -hourAngleWest / rad;  // the positioner counts east positive
}

std::vector<uint8_t> GotoAngle(double motor) {
  // The angle is sent in sixteenths of a degree as 12 bits; the upper four share a byte with the
  // direction, E for east and D for west. An angle of 6.39 degrees becomes 102, or 0x66, and is
  // sent as E0 66.
  const int v = int(std::lround(std::fabs(motor) * 16));
  return {0xE0, 0x31, 0x6E, uint8_t((motor > 0 ? 0xE0 : 0xD0) | v >> 8), uint8_t(v & 0xFF)};
}

TEST(Odu, UsalsHasNoSignalUntilTheRotorArrives) {
  SatRig rig;
  rig.world->Site(52.5, 13.4);
  rig.world->Sat(192).Tp({11836, 'H', 27500}).LockDelay(100);
  rig.world->Sat(130).Tp({11766, 'V', 27500});
  RotorSpec rotor;
  rotor.speedDegPerSec = 2.0;
  rig.Make(OduSpec::Rotor(rotor));
  rig.Tune(11836, PolLinearH);

  const double motor = MotorAngleFromGeometry(52.5, 13.4, 19.2);
  EXPECT_GT(motor, 0);  // 19.2E lies east of the site
  ASSERT_TRUE(rig.Send(GotoAngle(motor)));
  const uint64_t travelMs = uint64_t(std::ceil(std::fabs(motor) / 2.0 * 1000));
  // The angle sent is rounded to a sixteenth, so it may differ from the exact one by 1/32 degree,
  // about 16 ms at 2 degrees per second. Here 6.387 degrees needs 3194 ms, and 6.375 arrives
  // slightly earlier. The 20 ms step covers that difference.
  rig.clock.Advance(travelMs - 20);
  EXPECT_TRUE(rig.fe->ODU().RotorMoving());
  EXPECT_FALSE(rig.fe->Statistics().present);
  rig.clock.Advance(20);
  EXPECT_FALSE(rig.fe->ODU().RotorMoving());
  EXPECT_NEAR(rig.fe->ODU().RotorAngle(), std::round(motor * 16) / 16, 1e-9);
  EXPECT_TRUE(rig.fe->Statistics().present);
  // The lock delay of 100 ms starts when the signal appears on arrival, not when the tuning was
  // committed, which was seconds earlier.
  EXPECT_FALSE(rig.fe->Statistics().locked);
  rig.clock.Advance(100);
  EXPECT_TRUE(rig.fe->Statistics().locked);

  // Further west, 13.0E.
  ASSERT_TRUE(rig.Send(GotoAngle(MotorAngleFromGeometry(52.5, 13.4, 13.0))));
  rig.Tune(11766, PolLinearV);
  rig.clock.Advance(10000);
  EXPECT_TRUE(rig.fe->Statistics().locked);
  EXPECT_EQ(rig.fe->Tuned(), &rig.world->Sat(130).transponders[0]);

  // A stored position moves there too.
  ASSERT_TRUE(rig.Send({0xE0, 0x31, 0x6A, 0x05}));  // store here as 5
  ASSERT_TRUE(rig.Send({0xE0, 0x31, 0x6B, 0x00}));  // reference
  rig.clock.Advance(10000);
  // The reference position is less than half a degree away from 13.0E, yet the signal is lost.
  // Without this check, recalling position 5 could pass without any movement.
  EXPECT_FALSE(rig.fe->Statistics().present);
  ASSERT_TRUE(rig.Send({0xE0, 0x31, 0x6B, 0x05}));
  rig.clock.Advance(10000);
  EXPECT_TRUE(rig.fe->Statistics().locked);
}

TEST(Odu, SouthernSiteTurnsTheMotorTheOtherWay) {
  // A satellite east of a southern site needs the motor's west direction.
  EXPECT_LT(MotorAngleForSatellite(-33.9, 18.4, 36.0), 0);
  // The geometry counts east as positive in both hemispheres, so the two independent calculations
  // must agree apart from the sign.
  EXPECT_NEAR(MotorAngleForSatellite(-33.9, 18.4, 36.0), -MotorAngleFromGeometry(-33.9, 18.4, 36.0), 1e-9);
}

// EN 50494 ODU_Channel_change: E0 10 5A, then UB (3 bits), bank (3 bits), T (10 bits).
std::vector<uint8_t> ChannelChange(uint8_t ub, uint8_t bank, uint16_t t, std::optional<uint8_t> pin = {}) {
  // T must stay below 1024, or its upper bits would run into the bank. User band 1, bank 3 and T =
  // 314 (0x13A) give 2D 3A. With a PIN the command becomes 5C and the PIN follows as the last
  // byte.
  std::vector<uint8_t> m{0xE0, 0x10, uint8_t(pin ? 0x5C : 0x5A), uint8_t(ub << 5 | bank << 2 | t >> 8), uint8_t(t)};
  if (pin) m.push_back(*pin);
  return m;
}

TEST(Odu, UnicableCommandTunesItsUserBandAndForeignBandsAreRecorded) {
  SatRig rig;
  rig.world->Sat(192).Tp({11836, 'H', 27500});
  UnicableSpec u;
  u.userBands = {1210, 1420, 1680, 2040};
  // The index of the tuner's own band, so its frequency is 1420. Commands for the other indexes
  // belong to other receivers.
  u.ownBand = 1;
  u.positions = {{192, {}}};
  rig.Make(OduSpec::Unicable(u));

  // 11836 H high band: IF 1236; T = round((1236 + 1420) / 4) - 350.
  const uint16_t t = uint16_t(std::lround((1236 + 1420) / 4.0) - 350);
  ASSERT_TRUE(rig.Send(ChannelChange(1, 0b011, t)));
  // The tuner takes the user band's frequency through a 9750 MHz "LNB".
  rig.Tune(9750 + 1420, PolLinearV, 9750, 10600, 20000);
  rig.clock.Advance(1000);
  EXPECT_TRUE(rig.fe->Statistics().locked);

  // Another receiver's band: recorded, and ours keeps its carrier.
  ASSERT_TRUE(rig.Send(ChannelChange(2, 0b001, 700)));
  const auto foreign = rig.fe->ODU().ForeignCommands();
  ASSERT_EQ(foreign.size(), 1u);
  EXPECT_EQ(foreign[0].userBand, 2);
  EXPECT_EQ(foreign[0].bank, 1);
  EXPECT_EQ(foreign[0].word, 700);
  ASSERT_EQ(rig.fe->ODU().UnicableCommands().size(), 1u);
  EXPECT_EQ(rig.fe->ODU().UnicableCommands()[0].word, t);
  EXPECT_TRUE(rig.fe->Statistics().locked);

  // The wrong polarisation bit or a switch-off leaves the band empty.
  ASSERT_TRUE(rig.Send(ChannelChange(1, 0b001, t)));
  EXPECT_FALSE(rig.fe->Statistics().present);
  ASSERT_TRUE(rig.Send(ChannelChange(1, 0b011, t)));
  EXPECT_TRUE(rig.fe->Statistics().present);
  // T = 0 switches the user band off instead of tuning it.
  ASSERT_TRUE(rig.Send(ChannelChange(1, 0, 0)));
  EXPECT_FALSE(rig.fe->Statistics().present);
}

TEST(Odu, UnicablePinProtectedRouterTakesOnlyTheRightPin) {
  SatRig rig;
  rig.world->Sat(192).Tp({11836, 'H', 27500});
  UnicableSpec u;
  u.userBands = {1210};
  u.pin = 0x42;
  u.positions = {{192, {}}};
  rig.Make(OduSpec::Unicable(u));
  // Adding 2 rounds the integer division: 2448 / 4 - 350 = 262. The router then delivers 2 MHz
  // off, as (262 + 350) * 4 - 1210 is 1238 and not 1236, which must still lock.
  const uint16_t t = uint16_t((1236 + 1210 + 2) / 4 - 350);
  rig.Tune(9750 + 1210, PolLinearV, 9750, 10600, 20000);
  // A protected router refuses the plain command without a PIN just as it refuses a wrong PIN, and
  // Send reports both.
  EXPECT_FALSE(rig.Send(ChannelChange(0, 0b011, t)));
  EXPECT_FALSE(rig.Send(ChannelChange(0, 0b011, t, 0x41)));
  rig.clock.Advance(1000);
  EXPECT_FALSE(rig.fe->Statistics().present);
  EXPECT_TRUE(rig.Send(ChannelChange(0, 0b011, t, 0x42)));
  rig.clock.Advance(1000);
  EXPECT_TRUE(rig.fe->Statistics().locked);
}

TEST(Odu, MessagesAreCheckedAndLoggedWithTheirTime) {
  SatRig rig;
  rig.Make(OduSpec::Switch(SwitchKind::Committed, {192}));
  // E0 and E1 pass as first byte and F0 does not. Three to six bytes is the outer range, but each
  // command also has its own length: 38 needs one data byte, 5A two. An unhandled but well-formed
  // message counts as taken and is marked ignored.
  struct Case {
    std::vector<uint8_t> message;
    bool taken;
    const char* reason;
  } cases[] = {
      {{0xE0, 0x10, 0x38, 0xF0}, true, ""},
      {{0xE1, 0x10, 0x38, 0xF0}, true, ""},
      {{0xF0, 0x10, 0x38, 0xF0}, false, "framing"},
      {{0xE0, 0x10}, false, "length"},
      {{0xE0, 0x10, 0x38}, false, "length"},
      {{0xE0, 0x10, 0x38, 0xF0, 0x00, 0x00, 0x00}, false, "length"},
      {{0xE0, 0x31, 0x6E, 0x10, 0x00}, false, "direction"},
      {{0xE0, 0x10, 0x5A, 0x00}, false, "length"},
      {{0xE0, 0x58, 0x00}, true, "ignored"},
  };
  for (const Case& c : cases) {
    // Moving the clock before each message gives every log entry its own tick, so a stale entry
    // could not pass.
    rig.clock.Advance(7);
    EXPECT_EQ(rig.Send(c.message), c.taken);
    const OduEvent e = rig.fe->ODU().Log().back();
    EXPECT_EQ(e.kind, c.taken ? OduEvent::Diseqc : OduEvent::Rejected);
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.reason, c.reason);
    EXPECT_EQ(e.tick, rig.clock.TickCount64());
  }
  // Without voltage nothing on the cable can receive, so a message accepted a moment ago is now
  // refused, and still logged.
  rig.fe->ODU().SetVoltage(0);
  EXPECT_FALSE(rig.Send({0xE0, 0x10, 0x38, 0xF0}));
  EXPECT_EQ(rig.fe->ODU().Log().back().reason, "no supply");
  EXPECT_EQ(rig.fe->ODU().Log().back().ToString(), std::to_string(rig.clock.TickCount64()) +
                                                       " rejected E0 10 38 F0 (no supply)");
}

TEST(Odu, TuningSetsVoltageAndToneAndARangeSendsTheCommittedSwitch) {
  SatRig rig;
  // Both satellites carry the same transponder, so only the switch position can tell which one was
  // received.
  rig.world->Sat(192).Tp({11836, 'H', 27500});
  rig.world->Sat(130).Tp({11836, 'H', 27500});
  rig.Make(OduSpec::Switch(SwitchKind::Committed, {192, 130}));
  // The oscillator registers are left at their defaults, which still give the high-band IF checked
  // below.
  rig.fe->Write([](TuningRegisters& r) {
    r.frequencyKHz = 11836000;
    r.polarisation = PolLinearH;
    r.range = 1;  // position B
  });
  rig.fe->Commit();
  const auto log = rig.fe->ODU().Log();
  // The commit sets voltage and tone before it sends the switch command. The size is asserted
  // first because the three entries are then read by index.
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].kind, OduEvent::Voltage);
  // 18 volts selects horizontal polarisation, and the tone below is on because 11836 lies above
  // the 11700 switch frequency.
  EXPECT_EQ(log[0].value, 18u);
  EXPECT_EQ(log[1].kind, OduEvent::Tone);
  EXPECT_EQ(log[1].value, 1u);
  // F7 is F0 plus 4 for position B, 2 for horizontal and 1 for the high band, so the message
  // repeats what voltage and tone already say.
  EXPECT_EQ(log[2].message, (std::vector<uint8_t>{0xE0, 0x10, 0x38, 0xF7}));
  EXPECT_EQ(rig.fe->IntermediateMHz(), 1236u);
  rig.clock.Advance(1000);
  EXPECT_EQ(rig.fe->Tuned(), &rig.world->Sat(130).transponders[0]);
}

}  // namespace
