// Which device the registry picks for a tuning record and a purpose.
#include "hardware/tests/RegistryFixture.h"

namespace hardware::test {
namespace {

using namespace core;

// Any other value of TDev::use is cast to THardwareUsage and allocated, so this must stay outside
// the usages the rows name.
constexpr int kFree = -1;

// One device as the back-end offers it. The defaults make a free, enabled satellite tuner, so a
// row names only what differs. The rows use designated initialisers, which must follow the order
// of declaration, so moving a field here breaks them.
struct TDev {
  TTunerType type = ttSatellite;
  uint8_t status = 1;
  std::vector<THardwareOption> opts = {};
  // A bit mask with bit n for channel group n: 0x08 admits group 3, 0x01 only group 0. The default
  // covers groups 0 to 7, which is why a request for group 8 finds no device.
  uint8_t groups = 255;
  int use = kFree;  // else the usage it is allocated for
  // All allocations of one device are made with the same usage; the count has no effect while use
  // is kFree.
  int allocs = 1;
  uint32_t freq = 11000;  // what it is tuned to
  uint8_t pol = 0;
  // At -1 the test gives the number 10 + index, so such devices never pair up with each other or
  // with the 0 and 1 that the hybrid rows set.
  int nr = -1;  // device number (hybrid partners share one)
};

// The defaults agree with those of TDev, so an empty request fits a default device and is on the
// same transponder.
struct TReq {
  TTunerType type = ttSatellite;
  THardwareUsage usage = huView;
  uint32_t freq = 11000;
  uint8_t pol = 0;
  bool scrambled = false;
  bool s2 = false;
  uint8_t group = 0;
  int start = 0;
};

struct TRow {
  const char* name;
  std::vector<TDev> devs;
  TReq req;
  // Index into devs, or -1 when no device may be used.
  int expected;
};

// Makes both the tuning a device is on and the one requested. The symbol rate is the same in both,
// so only type, frequency and polarity can tell two transponders apart.
TTuningRec Tuning(TTunerType type, uint32_t freq, uint8_t pol) {
  TTuningRec t;
  t.TunerType = type;
  t.Frequency = freq;
  t.Symbolrate = 27500;
  t.Polarity = pol;
  return t;
}

// Neighbouring rows differ in one point, which is then what decides. One viewer on 12000 gives way
// to a request for 11000 and the result is 0; with allocs = 2 the same request gets -1, and with a
// free second device it gets 1.
const TRow kRows[] = {
    // Free devices: capability, status and preference.
    {"preferred of two free", {{}, {.status = 2}}, {}, 1},
    {"first of two equal", {{}, {}}, {}, 0},
    {"disabled device passed over", {{.status = 0}, {}}, {}, 1},
    {"other reception type", {{.type = ttCable}}, {}, -1},
    {"second generation needs DVBS2", {{}, {.opts = {DVBS2}}}, {.s2 = true}, 1},
    {"second generation terrestrial", {{.type = ttTerrestrial}}, {.type = ttTerrestrial, .s2 = true}, -1},
    {"second generation cable needs nothing", {{.type = ttCable}}, {.type = ttCable, .s2 = true}, 0},
    {"channel group", {{.groups = 0x01}, {.groups = 0x08}}, {.group = 3}, 1},
    {"group beyond 7", {{}}, {.group = 8}, -1},
    {"scrambled needs a CI", {{}, {.opts = {HasCI}}}, {.scrambled = true}, 1},
    {"start index", {{.status = 2}, {}}, {.start = 1}, 1},
    // Sharing an allocated device.
    {"sole viewer retunes", {{.use = huView, .freq = 12000}}, {}, 0},
    {"two viewers, other transponder", {{.use = huView, .allocs = 2, .freq = 12000}}, {}, -1},
    {"two viewers, other transponder, a free one", {{.use = huView, .allocs = 2, .freq = 12000}, {}}, {}, 1},
    {"two viewers, same transponder", {{.use = huView, .allocs = 2}, {}}, {}, 0},
    {"shared before free", {{}, {.use = huView}}, {}, 1},
    {"preferred shared device", {{.use = huView, .allocs = 2}, {.status = 2, .use = huView, .allocs = 2}}, {}, 1},
    {"view joins a recording on its transponder", {{.use = huRecord}}, {}, 0},
    {"view never joins another transponder's recording", {{.use = huRecord, .freq = 12000}}, {}, -1},
    {"view joins the guide device", {{.use = huEPG, .freq = 12000}}, {}, 0},
    {"view never joins a scan", {{.use = huScan}}, {}, -1},
    {"recording joins a view on its transponder", {{.use = huView}}, {.usage = huRecord}, 0},
    {"recording takes over a viewed device", {{.use = huView, .allocs = 2, .freq = 12000}}, {.usage = huRecord}, 0},
    {"free device before taking over", {{.use = huView, .freq = 12000}, {}}, {.usage = huRecord}, 1},
    {"recording never takes another recording", {{.use = huRecord, .freq = 12000}}, {.usage = huRecord}, -1},
    {"scan takes only free devices", {{.use = huView}, {}}, {.usage = huScan}, 1},
    {"scan with nothing free", {{.use = huView}}, {.usage = huScan}, -1},
    {"guide joins the guide device", {{.use = huEPG}}, {.usage = huEPG}, 0},
    {"guide never joins a view", {{.use = huView}}, {.usage = huEPG}, -1},
    {"guide refused where disabled", {{.opts = {DisableEPG}}}, {.usage = huEPG}, -1},
    // Hybrid partners and a shared LNB.
    {"hybrid partner recording", {{.use = huRecord, .nr = 0}, {.type = ttCable, .nr = 0}}, {.type = ttCable}, -1},
    {"hybrid partner scanning", {{.use = huScan, .nr = 0}, {.type = ttCable, .nr = 0}}, {.type = ttCable}, -1},
    {"other card's tuner recording", {{.use = huRecord, .nr = 0}, {.type = ttCable, .nr = 1}}, {.type = ttCable}, 1},
    {"shared LNB set another way", {{.opts = {SharedLNB}, .use = huRecord}, {.opts = {SharedLNB}}},
     {.freq = 11500, .pol = 1}, -1},
    {"shared LNB set the same way", {{.opts = {SharedLNB}, .use = huRecord}, {.opts = {SharedLNB}}},
     {.freq = 11500}, 1},
    {"shared LNB, the other only viewed", {{.opts = {SharedLNB}, .use = huView, .allocs = 2}, {.opts = {SharedLNB}}},
     {.freq = 11500, .pol = 1}, 1},
    {"viewer on a shared LNB another records on",
     {{.opts = {SharedLNB}, .use = huView}, {.opts = {SharedLNB}, .use = huRecord}},
     {.freq = 12000, .pol = 1}, -1},
};

class DeviceChoice : public RegistryFixture {};

TEST_F(DeviceChoice, DecisionTable) {
  for (const TRow& row : kRows) {
    SCOPED_TRACE(row.name);
    // The back-end outlives the row, so the previous row's devices must go first, or the indexes
    // would no longer match expected.
    bda_.devices.clear();
    for (size_t i = 0; i < row.devs.size(); ++i) {
      const TDev& d = row.devs[i];
      TDeviceEntry& e = bda_.Add("@" + std::to_string(i), d.type, d.status, d.nr >= 0 ? d.nr : int(10 + i));
      e.Groups = d.groups;
      for (THardwareOption o : d.opts) e.Options.Include(o);
    }
    // Comes after the list is filled and before the enumeration, so that the lookup sees this
    // row's devices and no allocation from the row before.
    Restart();
    Registry().GetAllDevices();
    for (size_t i = 0; i < row.devs.size(); ++i) {
      const TDev& d = row.devs[i];
      // A free device fails the condition at once. With allocs = 2 the same device is allocated
      // twice, as two users would hold it.
      for (int n = 0; d.use != kFree && n < d.allocs; ++n) {
        TDVBHardware* h = Registry().AllocateHardware(int(i), THardwareUsage(d.use));
        ASSERT_NE(nullptr, h);
        // Nothing is really tuned here, so the transponder is entered by hand; sharing is decided
        // by comparing it with the request.
        h->CurrentTuning = Tuning(d.type, d.freq, d.pol);
      }
    }
    TTuningRec r = Tuning(row.req.type, row.req.freq, row.req.pol);
    r.Group = row.req.group;
    if (row.req.scrambled) r.Encrypted |= EncScrambled;
    // This bit asks for second generation reception whatever the type. The rows expect satellite
    // and terrestrial devices to need more than the defaults for it, and cable devices not.
    if (row.req.s2) r.SatModulation |= 4;
    EXPECT_EQ(row.expected, Registry().FindDevice(r, row.req.usage, row.req.start));
  }
}

}  // namespace
}  // namespace hardware::test
