// The vendor tuner routines against the simulated drivers: every block byte
// for byte as the driver received it (where, which call, set, id, instance,
// data) and what it then put on the cable; and how each fails.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "hardware/vendors/UAnysee.h"
#include "hardware/vendors/UAvermedia.h"
#include "hardware/vendors/UBDADVBWorld.h"
#include "hardware/vendors/UBDATwinhan.h"
#include "hardware/vendors/UDevolo.h"
#include "hardware/vendors/UDigitaldevices.h"
#include "hardware/vendors/UFireDTV.h"
#include "hardware/bda/UFilterPins.h"
#include "hardware/vendors/UGenpixBDA.h"
#include "hardware/vendors/UNovaSPlus.h"
#include "hardware/vendors/UOmicom.h"
#include "hardware/vendors/URealtek.h"
#include "hardware/bda/USysDevEnum.h"
#include "hardware/vendors/UTerraTecHTC.h"
#include "hardware/vendors/UTevii.h"
#include "hardware/vendors/UTongshi.h"
#include "hardware/vendors/UZelbo.h"
#include "hardware/tests/BDAWorld.h"
#include "platform/bda/BdaTypes.h"
#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/rtl/Clock.h"

namespace hardware::test {
namespace {

using sim::KsKind;
using sim::KsTarget;
using Filters = std::vector<com::ComPtr<dshow::IBaseFilter>>;

// ---- Notation ----------------------------------------------------------------------

// A zero-filled block with hex bytes from decimal offsets: "0:E0 10 38 160:04".
std::vector<uint8_t> Z(size_t size, std::string_view fields = {}) {
  // The block starts as zeros and the cursor at 0. For "0:E0 10 38 160:04" the bytes E0, 10 and 38
  // land at 0, 1 and 2, then 04 at 160; whatever is not named stays 0, so an expected block also
  // checks that unused bytes are zero.
  std::vector<uint8_t> b(size, 0);
  std::istringstream in{std::string(fields)};
  size_t at = 0;
  for (std::string token; in >> token;) {
    // A colon moves the cursor, and the rest of the same token is still a byte to store. An offset
    // with nothing after its colon would make stoul throw.
    if (const size_t colon = token.find(':'); colon != std::string::npos) {
      at = std::stoul(token.substr(0, colon));
      token = token.substr(colon + 1);
    }
    // Offsets are decimal but bytes are hexadecimal. The checked access throws when a field lies
    // beyond the block, so a wrong offset in a table cannot write outside the vector.
    b.at(at++) = uint8_t(std::stoul(token, nullptr, 16));
  }
  return b;
}

// The check is non-fatal because a fatal googletest assertion cannot be used in a function that
// returns a value. The constants below call this during static initialisation, before a test body
// runs.
com::GUID G(std::string_view text) {
  com::GUID g{};
  EXPECT_TRUE(com::StringToGUID(text, g)) << text;
  return g;
}

// The sets as the drivers publish them (written out here, not taken from the code).
const com::GUID kFireDTV = G("{AB132414-D060-11D0-8583-00C04FD9BAF3}");
const com::GUID kNova = G("{FAA8F3E5-31D4-4E41-88EF-D9EB716F6EC9}");
const com::GUID kDVBSky = G("{03CBDCB9-36DC-4072-AC42-2F94F4ECA05E}");
const com::GUID kTunnel = G("{E5644CC4-17A1-4EED-BD90-74FDA1D65423}");
// The TerraTec rows repeat this set inside the instance in memory order: the first three groups
// are little-endian, so B88700A5-3A0D-475E becomes A5 00 87 B8 0D 3A 5E 47, and the last eight
// bytes keep their order. The property number follows: 770 is 0x0302, hence 02 03 00 00.
const com::GUID kTerraTec = G("{B88700A5-3A0D-475E-92A1-F201421255CC}");
const com::GUID kDevolo = G("{1EAC924E-7E77-4E53-814B-E9B5C790E225}");
const com::GUID kPidFilter = G("{D0A67D65-08DF-4FEC-8533-E5B550410B85}");
const com::GUID kOmicom = G("{7DB2DEEA-42B4-423D-A2F7-19C32E51CCC1}");
const com::GUID kZelbo = G("{C6EFE5EB-855A-4F1B-B7AA-87B5E1DC4113}");
const com::GUID kTeVii1 = G("{16FAAC60-9022-D420-1520-D9EB716F6EC9}");
// Differs from kNova only in the second and third groups, and from kTeVii1 only in the first and
// fourth. TeVii rows rely on the exact value, because the routine asks for kTeVii1 first and turns
// to this one when that is not supported.
const com::GUID kTeVii2 = G("{FAA8F3E5-9022-D420-88EF-D9EB716F6EC9}");
const com::GUID kTongshi = G("{615EC0CB-8744-4266-A0E3-6EF0E18CBFBB}");
// The Anysee row carries this set at the head of its 48-byte block, followed by 18 at offset 16,
// which is property 24 in hexadecimal, and the set flag 02 at offset 20. The same bytes are
// expected as instance and as data.
const com::GUID kAnysee = G("{B8E78938-899D-41BD-B5B4-6269F2801899}");
const com::GUID kRealtekDemod = G("{BB992B31-931D-41B1-85EA-A01B4E306CA5}");
const com::GUID kRealtekCable = G("{F25C6BC9-DBD7-4A0C-B228-9A58789F2E1D}");
const com::GUID kGenpix = G("{DF981009-0D8A-430E-A803-17C514DC8EC0}");
const com::GUID kDDProbe = G("{0AA8A601-A240-11DE-B130-000000004D56}");
const com::GUID kDiseqc = G("{F84E2AB0-3C6B-45E3-A0FC-8669D4B81F11}");
// Unlike the vendor sets above, this one belongs to the platform and is taken from its header.
const com::GUID kFrequencyFilter = bda::KSPROPSETID_BdaFrequencyFilter;

// The 24-byte KSPROPERTY, and the 32-byte form with node 0.
std::vector<uint8_t> Req(const com::GUID& set, uint32_t id, uint32_t flags, bool node = false) {
  std::vector<uint8_t> b = bda::KsRequestBytes(set, id, flags);
  // The eight added zero bytes are the node number 0 and the reserved field after it. Only the
  // Digital Devices rows ask for this longer form.
  if (node) b.resize(32, 0);
  return b;
}

// Means no instance bytes at all, which the comparison tells apart from a zero-filled instance
// such as Z(32).
const std::vector<uint8_t> kNone;
constexpr uint32_t kSet = bda::KSPROPERTY_TYPE_SET, kGet = bda::KSPROPERTY_TYPE_GET;

// One driver call in comparable form. The tables write the expected ones with the helpers below,
// ShapeOf makes the actual ones from the simulator's records, and both are compared as the text
// that Show returns, so a mismatch prints as readable blocks.
struct TCallShape {
  KsKind kind;
  KsTarget target;
  com::GUID set;
  uint32_t id;
  // For the Property kind the instance holds the whole request header, so the set and id appear
  // both there and in the fields above.
  std::vector<uint8_t> instance, data;
  // The input a tunnel command refers to; the command itself holds only a token for that buffer.
  std::vector<uint8_t> indirect{};
  bool anyInstance = false;  // node requests: laid out by the node proxy, not the routine
};

TCallShape Set(KsTarget t, const com::GUID& set, uint32_t id, std::vector<uint8_t> instance, std::vector<uint8_t> data) {
  return {KsKind::Set, t, set, id, std::move(instance), std::move(data)};
}
// A support query carries neither instance nor data. Routines that ask first show this call ahead
// of their Set, and it counts towards the expected number of calls.
TCallShape Query(KsTarget t, const com::GUID& set, uint32_t id) { return {KsKind::QuerySupported, t, set, id, {}, {}}; }
// The caller passes the complete request, normally from Req, because these routines build the
// header themselves and its flags and length are part of what is checked.
TCallShape Prop(KsTarget t, const com::GUID& set, uint32_t id, std::vector<uint8_t> request, std::vector<uint8_t> data) {
  return {KsKind::Property, t, set, id, std::move(request), std::move(data)};
}
// The instance stays empty and anyInstance is set, so the test compares only the target, set, id
// and range value. AverMedia puts its whole DiSEqC message into that 4-byte value.
TCallShape Range(std::vector<uint8_t> data) {
  return {KsKind::Property, KsTarget::Node, kFrequencyFilter, bda::KSPROPERTY_BDA_RF_TUNER_RANGE, {}, std::move(data),
          {}, true};
}
// A tunnel command (the buffer tokens left out) with the input it carried.
TCallShape Tunnel(uint32_t code, std::vector<uint8_t> input) {
  // Sixteen fixed bytes, the command code at 16, the input length at 24 and zeros elsewhere. The
  // zeros at 20, 28 and 36 match the places ShapeOf clears in the recorded command.
  std::vector<uint8_t> command = Z(40, "0:82 00 5E 25 17 20 03 4B 90 F8 85 6A 62 CB 3D 67");
  // The code is stored low byte first: 0xAA000200 becomes 00 02 00 AA at offsets 16 to 19.
  for (int i = 0; i < 4; ++i) command[16 + i] = uint8_t(code >> (8 * i));
  // Only the low byte of the length is written, which is enough for inputs up to 255 bytes; the
  // rows use 4, 16 and 20.
  command[24] = uint8_t(input.size());
  return {KsKind::Set, KsTarget::InputPin, kTunnel, 0, Z(24), command, std::move(input)};
}

std::string Show(const TCallShape& c) {
  // Expected and recorded calls take the same route through a KsCall, so they differ in text only
  // where these fields differ. The call's result and anyInstance are left out; the test handles
  // both separately.
  sim::KsCall k{.kind = c.kind, .target = c.target, .set = c.set, .id = c.id, .instance = c.instance,
                .data = c.data, .indirect = c.indirect};
  return "target " + std::to_string(int(c.target)) + " " + k.ToString();
}

TCallShape ShapeOf(const sim::KsCall& call) {
  TCallShape c{call.kind, call.target, call.set, call.id, call.instance, call.data, call.indirect};
  // Tokens stand for buffers chosen at run time, which a table cannot know. Three fields of four
  // bytes are cleared, and the last, at 36, ends exactly at 40, so the size test must come first
  // to keep the fill inside the block.
  if (call.set == kTunnel && c.data.size() == 40)
    for (size_t at : {20, 28, 36}) std::fill_n(c.data.begin() + ptrdiff_t(at), 4, 0);
  return c;
}

// ---- The simulated tuner, reached as the program reaches it ------------------------

core::TTuningRec Record(uint8_t diseqc) { return Sat11836(diseqc); }

core::TTuningRec S2(uint8_t rollOff, bool pilot) {
  core::TTuningRec r = Record(0);
  // The roll-off index starts at bit 3 and the pilot is the top bit. S2(1, true) gives 0x06 | 0x08
  // | 0x80 = 0x8E, and S2(3, false) gives 0x06 | 0x18 = 0x1E.
  r.SatModulation = uint8_t(0x04 | 0x02 | rollOff << 3 | (pilot ? 0x80 : 0));
  // Reading both values back through the program's own accessors ties this helper to the record
  // layout. If the layout changed, the failure would show here and not as a puzzling vendor block.
  EXPECT_EQ(core::GetRollOff(r), rollOff);
  EXPECT_EQ(core::GetPilot(r), pilot);
  return r;
}

core::TTuningRec Cable(uint8_t modulation, uint32_t symbolRate) {
  core::TTuningRec r;
  r.TunerType = core::ttCable;
  r.Frequency = 346000;
  // A cable record has no polarisation, and the field carries the modulation instead. In the
  // Realtek row the value 3 comes out as the byte 03.
  r.Polarity = modulation;
  // Given in thousands: 6900 reaches the Realtek driver as 6900000, which is 0x00694920 and so
  // appears as 20 49 69 00.
  r.Symbolrate = symbolRate;
  return r;
}

// Holds the simulated installation and the interfaces the vendor routines take as arguments. The
// installation is declared first so that it is destroyed last, after the interface pointers into
// it have been released.
struct TRig {
  std::unique_ptr<sim::TSimInstallation> install;
  com::ComPtr<dshow::IBaseFilter> tuner;
  Filters chain;
  com::ComPtr<bda::IKsControl> ddControl;
  std::vector<com::ComPtr<bda::IBDA_FrequencyFilter>> frequencyFilters;

  sim::TSimBdaDevice& Device() { return install->Device(0); }
  // What the outdoor unit saw: DiSEqC messages, bursts and supply changes.
  std::vector<std::string> Cable() {
    std::vector<std::string> out;
    for (const auto& e : Device().Tuner().ODU().Log()) {
      // Drops the text up to the first space, so "diseqc E0 10 38 F3" is left for the comparison.
      // An entry with no space would be kept whole, because npos + 1 wraps to 0.
      const std::string s = e.ToString();
      out.push_back(s.substr(s.find(' ') + 1));
    }
    return out;
  }
};

// Builds one tuner with one receiver component behind the chosen driver personality. The tests do
// not clear the call record afterwards, so nothing done here may add a recorded vendor call; the
// rows that expect 0 calls would be the first to fail.
TRig Rig(const std::string& personality, sim::BdaFailures failures = {}) {
  auto w = std::make_shared<sim::World>();
  w->Sat(192).Tp({11836, 'H', 27500});
  w->Bda({.name = "Vendor tuner",
          .odu = sim::OduSpec::Direct(192),
          .pidSlots = 8,
          .bda = {.personality = personality, .components = {{.name = "Vendor capture"}}, .failures = failures}});
  TRig rig;
  // The installation must exist before the enumerators run, since they are to find its devices. It
  // also takes over the world, which was fully described above.
  rig.install = std::make_unique<sim::TSimInstallation>(w);
  rig.tuner = TSysDevEnum(bda::KSCATEGORY_BDA_NETWORK_TUNER).CreateDeviceFilter(0);
  // The order matters: tuner first, receiver component second. The DVBWorld and Anysee rows need
  // the second entry, and the failure rows leave it out on purpose.
  rig.chain = {rig.tuner, TSysDevEnum(bda::KSCATEGORY_BDA_RECEIVER_COMPONENT).CreateDeviceFilter(0)};
  com::ComPtr<dshow::IPin> in;
  // ddControl stays null if the pin or its interface is missing. The golden test asserts that it
  // is there, while the failure test does not.
  if (GetInputPin(rig.tuner.Get(), in)) rig.ddControl = com::QueryAs<bda::IKsControl>(in.Get(), bda::IID_IKsControl);
  // Asks the topology for the node of type 0 between pins 0 and 1 and takes its frequency filter.
  // Without a topology or a node the list stays empty, which AverMediaSendDiSEqC reports as a
  // failure with no call.
  auto topology = com::QueryAs<bda::IBDA_Topology>(rig.tuner.Get(), bda::IID_IBDA_Topology);
  com::ComPtr<com::IUnknown> node;
  if (topology && com::SUCCEEDED(topology->GetControlNode(0, 1, 0, node.Put())))
    rig.frequencyFilters.push_back(com::QueryAs<bda::IBDA_FrequencyFilter>(node.Get(), bda::IID_IBDA_FrequencyFilter));
  return rig;
}

// ---- Steps -------------------------------------------------------------------------

const TDiSEqCStep kCommitted = TDiSEqCStep::Command({0xE0, 0x10, 0x38, 0xF3}, dfCommitted | dfLast);
// Same bytes as kCommitted without dfLast. It shows which field depends on that flag: the TeVii
// block has 01 at offset 152 for the last step and 0 there for this one.
const TDiSEqCStep kCommittedMid = TDiSEqCStep::Command({0xE0, 0x10, 0x38, 0xF3}, dfCommitted);
const TDiSEqCStep kBurstA = TDiSEqCStep::Command({0xE0, 0x10, 0x38, 0xF0}, dfCommitted | dfToneBurst | dfLast);
// Ends in F4 where kBurstA ends in F0, and lacks dfLast, so a routine that mixed up the two bursts
// or ignored the last flag would give a different block.
const TDiSEqCStep kBurstBMid = TDiSEqCStep::Command({0xE0, 0x10, 0x38, 0xF4}, dfCommitted | dfToneBurst | dfBurstB);
// The simulated outdoor unit is a direct one, so it logs this message with "(ignored)" behind it.
// The rows prove that the message arrived, not that it was obeyed.
const TDiSEqCStep kUnicable = TDiSEqCStep::Command({0xE0, 0x10, 0x5A, 0x52, 0x3B}, dfUnicable | dfLast);
// One byte too long for the 4-byte AverMedia range, and marked neither committed nor Unicable,
// which lets the last test use it as a plain raw message.
const TDiSEqCStep kFiveBytes = TDiSEqCStep::Command({0xE0, 0x31, 0x6E, 0xE0, 0x10}, dfLast);
// One byte over what ZelboSendDiSEqC accepts, so it has to fail without a call.
const TDiSEqCStep kSixBytes = TDiSEqCStep::Command({0xE0, 0x10, 0x5C, 0x52, 0x3B, 0x07}, dfUnicable | dfLast);

const std::string kSent = "diseqc E0 10 38 F3";

// One row of the golden table: a driver personality, the routine to run, the calls the driver must
// receive in this order, and the complete cable log afterwards.
struct TGolden {
  // Also becomes the test's name once everything but letters and digits is removed, so two rows
  // must still differ after that.
  const char* what;
  const char* personality;
  // Must return true. Routines that return an HRESULT are wrapped in SUCCEEDED, and a row may add
  // checks of its own after the call.
  std::function<bool(TRig&)> call;
  std::vector<TCallShape> calls;
  std::vector<std::string> cable;
};

class VendorTunerGolden : public ::testing::TestWithParam<TGolden> {};

TEST_P(VendorTunerGolden, BlocksAsTheDriverReceivesThem) {
  const TGolden& g = GetParam();
  rtl::VirtualClock clock;  // the settle pauses pass at once
  // Installed before the rig is built and declared after the clock, so the program's clock is
  // restored before the virtual one is destroyed.
  rtl::ScopedClock scoped(clock);
  TRig rig = Rig(g.personality);
  // Rows use these pointers without checking them, so a broken rig has to stop the test here. The
  // frequency filters are not included; if they were missing, the AverMedia rows would fail by
  // themselves.
  ASSERT_TRUE(rig.tuner && rig.chain[1] && rig.ddControl);
  EXPECT_TRUE(g.call(rig));
  const auto calls = rig.Device().Calls();
  // Fatal, because the loop indexes the expected calls by the recorded count.
  ASSERT_EQ(calls.size(), g.calls.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    TCallShape got = ShapeOf(calls[i]);
    // Clearing the instance is what makes the texts match, since the expected one is empty for
    // node requests. Show does not print the flag.
    if (g.calls[i].anyInstance) got.instance.clear(), got.anyInstance = true;
    EXPECT_EQ(Show(got), Show(g.calls[i])) << "call " << i;
  }
  // Only the last call has to succeed. The TeVii row for the second set starts with a query that
  // its driver does not support, and that is correct.
  if (!calls.empty()) {
    EXPECT_TRUE(com::SUCCEEDED(calls.back().result)) << calls.back().ToString();
  }
  // The whole log is compared, so an empty list requires that the routine put nothing on the
  // cable, and an extra burst or voltage change fails the row.
  EXPECT_EQ(rig.Cable(), g.cable);
}

// Built during static initialisation from the constants above, so those must stay defined before
// it. Offsets mean different things per vendor and cannot be carried over. Nova keeps the length
// at 160, sets 172 for burst B and 184 for the last step; the Conexant block for the same driver
// set keeps the length at 151, has 02 or 01 at 164 for burst A or B, and sets 176 for the last
// step.
const TGolden kGolden[] = {
    // FireDTV: the tuner filter's own set
    {"FireDTV committed", "firedtv", [](TRig& r) { return FireDTVSendDiSEqC(r.tuner.Get(), kCommitted); },
     {Set(KsTarget::Filter, kFireDTV, 12, Z(25), Z(25, "0:FF FF FF 01 04 E0 10 38 F3"))}, {kSent}},
    {"FireDTV Unicable", "firedtv", [](TRig& r) { return FireDTVSendDiSEqC(r.tuner.Get(), kUnicable); },
     {Set(KsTarget::Filter, kFireDTV, 12, Z(25), Z(25, "0:01 FF FF 01 05 E0 10 5A 52 3B"))},
     {"diseqc E0 10 5A 52 3B (ignored)"}},
    {"FireDTV LNB off", "firedtv", [](TRig& r) { return FireDTVSetLNBPower(r.tuner.Get(), false); },
     {Set(KsTarget::Filter, kFireDTV, 15, Z(1), Z(1, "60"))}, {"voltage 0"}},
    {"FireDTV PID filter", "firedtv",
     [](TRig& r) {
       // The argument 2 must come back as the property id, and the 60 bytes must arrive unchanged
       // as data, beside a zero-filled instance of the same size.
       return com::SUCCEEDED(FireDTVSetPids(r.tuner.Get(), 2, Z(60, "0:01 24:02 FF 1F 00 01")));
     },
     {Set(KsTarget::Filter, kFireDTV, 2, Z(60), Z(60, "0:01 24:02 FF 1F 00 01"))}, {}},
    // The Conexant family, on the input pin
    {"Nova committed, last", "nova", [](TRig& r) { return NovaSendDiSEqC(r.tuner.Get(), kCommitted); },
     {Set(KsTarget::InputPin, kNova, 0, Z(32), Z(188, "0:E0 10 38 F3 160:04 168:03 176:01 180:03 184:01"))},
     {kSent, "burst A"}},
    {"Nova burst B, not last", "nova", [](TRig& r) { return NovaSendDiSEqC(r.tuner.Get(), kBurstBMid); },
     {Set(KsTarget::InputPin, kNova, 0, Z(32), Z(188, "0:E0 10 38 F4 160:04 168:03 172:01 176:01 180:03"))},
     {"diseqc E0 10 38 F4", "burst B"}},
    {"DVBSky committed", "dvbsky", [](TRig& r) { return DVBSkySendDiSEqC(r.tuner.Get(), kCommitted); },
     {Set(KsTarget::InputPin, kDVBSky, 0, Z(32), Z(188, "0:E0 10 38 F3 160:04 168:03 176:01 180:03 184:01"))},
     {kSent, "burst A"}},
    {"Conexant burst A, last", "nova", [](TRig& r) { return ConexantSendDiSEqC(r.tuner.Get(), kBurstA); },
     {Set(KsTarget::InputPin, kNova, 0, Z(32), Z(180, "0:E0 10 38 F0 151:04 164:02 168:03 176:01"))},
     {"diseqc E0 10 38 F0", "burst A"}},
    {"Conexant burst B", "nova", [](TRig& r) { return ConexantSendDiSEqC(r.tuner.Get(), kBurstBMid); },
     {Set(KsTarget::InputPin, kNova, 0, Z(32), Z(180, "0:E0 10 38 F4 151:04 164:01 168:03"))},
     {"diseqc E0 10 38 F4", "burst B"}},
    {"Qex Unicable: prepared, then the block as instance and data", "nova",
     [](TRig& r) { return QexSendDiSEqC(r.tuner.Get(), kUnicable); },
     {Set(KsTarget::InputPin, kNova, 19, kNone, Z(28, "12:01")),
      {KsKind::Get, KsTarget::InputPin, kNova, 0, Z(188, "0:E0 10 5A 52 3B 151:05 168:02 172:03 180:01"),
       Z(188, "0:E0 10 5A 52 3B 151:05 168:02 172:03 180:01")}},
     {"diseqc E0 10 5A 52 3B (ignored)"}},
    {"Qex committed, not last", "nova", [](TRig& r) { return QexSendDiSEqC(r.tuner.Get(), kCommittedMid); },
     {{KsKind::Get, KsTarget::InputPin, kNova, 0, Z(188, "0:E0 10 38 F3 151:04 168:02 172:03"),
       Z(188, "0:E0 10 38 F3 151:04 168:02 172:03")}},
     {kSent}},
    {"Qex LNB on", "nova", [](TRig& r) { return QexSetLNBPower(r.tuner.Get(), true); },
     {{KsKind::Get, KsTarget::InputPin, kNova, 0, Z(188, "184:01"), Z(188, "184:01")}}, {"voltage 13"}},
    {"new Qex committed", "nova", [](TRig& r) { return QexNewSendDiSEqC(r.tuner.Get(), kCommitted); },
     {Set(KsTarget::InputPin, kNova, 0, Z(11, "0:E0 10 38 F3 10:04"), Z(11, "0:E0 10 38 F3 10:04"))}, {kSent}},
    {"Hauppauge pilot on, roll-off index 1", "nova", [](TRig& r) { return HauppaugeSetS2Params(r.tuner.Get(), S2(1, true)); },
     {Set(KsTarget::InputPin, kNova, 32, Z(32), Z(4, "02")), Set(KsTarget::InputPin, kNova, 33, Z(32), Z(4, "02"))}, {}},
    {"GeniaTech pilot off, roll-off index 3", "nova", [](TRig& r) { return GeniaTechSetS2Params(r.tuner.Get(), S2(3, false)); },
     {Set(KsTarget::InputPin, kNova, 10, Z(32), Z(8, "0:FF"))}, {}},
    // Twinhan, through the tunnel
    {"Twinhan mode 3: the LNB setting with port 1", "twinhan",
     [](TRig& r) { return TwinhanSendDiSEqC(r.tuner.Get(), kCommitted, Record(3)); },
     {Tunnel(0xAA000200, Z(20, "0:01 4:F0 C5 94 00 40 BE A1 00 20 87 B2 00 17:01"))},
     {"voltage 13", "diseqc E0 10 38 F0"}},
    {"Twinhan mode 2: the LNB setting with burst B", "twinhan",
     [](TRig& r) { return TwinhanSendDiSEqC(r.tuner.Get(), kBurstBMid, Record(2)); },
     {Tunnel(0xAA000200, Z(20, "0:01 02 4:F0 C5 94 00 40 BE A1 00 20 87 B2 00"))}, {"voltage 13", "burst B"}},
    {"Twinhan mode 7: the raw message", "twinhan",
     [](TRig& r) { return TwinhanSendDiSEqC(r.tuner.Get(), kCommitted, Record(7)); },
     {Tunnel(0xAA0001A0, Z(16, "0:04 4:E0 10 38 F3"))}, {kSent}},
    {"Twinhan mode 9: burst B", "twinhan",
     [](TRig& r) { return TwinhanSendDiSEqC(r.tuner.Get(), kBurstBMid, Record(9)); },
     {Tunnel(0xAA0001A0, Z(16, "0:01 4:FF"))}, {"burst B"}},
    {"Twinhan LNB off", "twinhan", [](TRig& r) { return TwinhanSetLNBPower(r.tuner.Get(), false); },
     {Tunnel(0xAA000200, Z(20, "4:F0 C5 94 00 40 BE A1 00 20 87 B2 00"))}, {"voltage 0"}},
    {"Twinhan antenna on", "twinhan", [](TRig& r) { return TwinhanSetAntennaPower(r.tuner.Get(), true); },
     {Tunnel(0xAA0002DC, Z(4, "01"))}, {}},
    // TerraTec hybrids, on the output pin
    {"TerraTec inverted input", "terratechtc", [](TRig& r) { return TerraTecHTCSetInput(r.tuner.Get(), 3); },
     {Query(KsTarget::OutputPin, kTerraTec, 770),
      Set(KsTarget::OutputPin, kTerraTec, 770,
          Z(32, "0:A5 00 87 B8 0D 3A 5E 47 92 A1 F2 01 42 12 55 CC 02 03 00 00 02"), Z(4, "03"))},
     {}},
    {"TerraTec cable demodulator", "terratechtc",
     [](TRig& r) { return TerraTecHTCSetDemodMode(r.tuner.Get(), core::ttCable); },
     {Query(KsTarget::OutputPin, kTerraTec, 1280),
      Set(KsTarget::OutputPin, kTerraTec, 1280,
          Z(32, "0:A5 00 87 B8 0D 3A 5E 47 92 A1 F2 01 42 12 55 CC 00 05 00 00 02"), Z(4, "11"))},
     {}},
    // devolo, on the output pin
    {"devolo probe", "devolo", [](TRig& r) { return DevoloProbe(r.tuner.Get()); },
     {Query(KsTarget::OutputPin, kDevolo, 0)}, {}},
    {"devolo pilot on, roll-off index 3", "devolo", [](TRig& r) { return DevoloSetS2Params(r.tuner.Get(), S2(3, true)); },
     {Set(KsTarget::OutputPin, kDevolo, 0, Z(32), Z(4, "01")), Set(KsTarget::OutputPin, kDevolo, 1, Z(32), Z(4, "04"))},
     {}},
    {"devolo maps two PIDs, unmaps one", "devolo",
     [](TRig& r) {
       // Order matters in this chain: mapping 0x100 and 0x200 and then unmapping 0x100 must leave
       // only 0x200 in the tuner. In the first block the count 02 is at offset 4 and the PIDs
       // follow low byte first, 00 01 at 8 and 00 02 at 12. The second block has no count.
       return com::SUCCEEDED(DevoloSetPids(r.tuner.Get(), {0x100, 0x200}, true)) &&
              com::SUCCEEDED(DevoloSetPids(r.tuner.Get(), {0x100}, false)) &&
              r.Device().Tuner().MappedPids() == std::vector<uint16_t>{0x200};
     },
     {Set(KsTarget::OutputPin, kPidFilter, 0, Z(32), Z(16, "0:01 4:02 8:00 01 12:00 02")),
      Set(KsTarget::OutputPin, kPidFilter, 1, Z(32), Z(8, "0:01 4:00 01"))},
     {}},
    // AverMedia: the range of every frequency filter
    {"AverMedia committed, most significant byte first", "avermedia",
     [](TRig& r) { return AverMediaSendDiSEqC(r.frequencyFilters, kCommitted); }, {Range(Z(4, "F3 38 10 E0"))}, {kSent}},
    {"AverMedia burst B", "avermedia", [](TRig& r) { return AverMediaSendDiSEqC(r.frequencyFilters, kBurstBMid); },
     {Range(Z(4, "02 00 00 20"))}, {"burst B"}},
    {"AverMedia short message: low bytes 0", "avermedia",
     [](TRig& r) { return AverMediaSendDiSEqC(r.frequencyFilters, TDiSEqCStep::Command({0xE0, 0x10, 0x38}, 0)); },
     {Range(Z(4, "00 38 10 E0"))}, {"diseqc E0 10 38 00"}},
    // Vendors reached through the chain or a control
    {"DVBWorld committed", "dvbworld", [](TRig& r) { return DVBWorldSendDiSEqC(r.chain, kCommitted); },
     {{KsKind::DeviceIo, KsTarget::Component, com::GUID{0x002F0003, 0, 0, {}}, 0x002F0003,
       Z(276, "0:DF 2C AE 61 E8 87 5C 44 8A 07 35 6E D2 28 FB 4E E0 10 38 F3 272:04"), kNone}},
     {kSent}},
    {"Omicom committed", "omicom", [](TRig& r) { return OmicomSendDiSEqC(kCommitted, r.chain); },
     {Prop(KsTarget::Filter, kOmicom, 0, Req(kOmicom, 0, kSet), Z(72, "0:04 4:E0 10 38 F3"))}, {kSent}},
    {"Zelbo committed: no length", "zelbo", [](TRig& r) { return ZelboSendDiSEqC(r.tuner.Get(), kCommitted); },
     {Set(KsTarget::Filter, kZelbo, 3, kNone, Z(288, "21:E0 10 38 F3"))}, {kSent}},
    {"Zelbo LNB on", "zelbo", [](TRig& r) { return ZelboSetLNBPower(r.tuner.Get(), true); },
     {Set(KsTarget::Filter, kZelbo, 4, kNone, Z(288, "17:01"))}, {"voltage 13"}},
    {"TeVii first set, last", "tevii", [](TRig& r) { return TeViiSendDiSEqC(r.tuner.Get(), kCommitted); },
     {Query(KsTarget::InputPin, kTeVii1, 2), Set(KsTarget::InputPin, kTeVii1, 2, Z(32), Z(160, "0:E0 10 38 F3 151:04 01"))},
     {kSent}},
    {"TeVii second set, not last", "tevii2", [](TRig& r) { return TeViiSendDiSEqC(r.tuner.Get(), kCommittedMid); },
     {Query(KsTarget::InputPin, kTeVii1, 2), Query(KsTarget::InputPin, kTeVii2, 2),
      Set(KsTarget::InputPin, kTeVii2, 2, Z(32), Z(160, "0:E0 10 38 F3 151:04"))},
     {kSent}},
    {"Tongshi mode 0: no port", "tongshi", [](TRig& r) { return TongshiTune(r.tuner.Get(), Record(0)); },
     {Prop(KsTarget::Filter, kTongshi, 0, Req(kTongshi, 0, kSet), Z(4, "FF FF FF FF"))}, {}},
    {"Tongshi mode 4: port 1", "tongshi", [](TRig& r) { return TongshiTune(r.tuner.Get(), Record(4)); },
     {Prop(KsTarget::Filter, kTongshi, 0, Req(kTongshi, 0, kSet), Z(4, "01"))}, {"diseqc E0 10 38 F4"}},
    {"Anysee burst A", "anysee", [](TRig& r) { return AnyseeSendDiSEqC(kBurstA, r.chain); },
     {Set(KsTarget::Component, kAnysee, 24,
          Z(48, "0:38 89 E7 B8 9D 89 BD 41 B5 B4 62 69 F2 80 18 99 18 20:02 24:04 28:E0 10 38 F0 44:01"),
          Z(48, "0:38 89 E7 B8 9D 89 BD 41 B5 B4 62 69 F2 80 18 99 18 20:02 24:04 28:E0 10 38 F0 44:01"))},
     {"diseqc E0 10 38 F0", "burst A"}},
    {"Realtek cable demodulator", "realtek", [](TRig& r) { return RealtekSetDemodType(r.tuner.Get(), true); },
     {Set(KsTarget::Filter, kRealtekDemod, 3, kNone, Z(4, "02"))}, {}},
    {"Realtek cable tuning", "realtek", [](TRig& r) { return RealtekTuneCable(r.tuner.Get(), Cable(3, 6900)); },
     {Set(KsTarget::Filter, kRealtekCable, 10, kNone, Z(4, "03")),
      Set(KsTarget::Filter, kRealtekCable, 11, kNone, Z(4, "20 49 69 00"))},
     {}},
    {"Genpix burst B: no message", "genpix", [](TRig& r) { return GenpixSendDiSEqC(r.tuner.Get(), kBurstBMid); },
     {Set(KsTarget::Filter, kGenpix, 1, kNone, Z(68, "44:01"))}, {"burst B"}},
    {"Genpix Unicable", "genpix", [](TRig& r) { return GenpixSendDiSEqC(r.tuner.Get(), kUnicable); },
     {Set(KsTarget::Filter, kGenpix, 1, kNone, Z(68, "40:05 44:E0 10 5A 52 3B 52:01"))},
     {"diseqc E0 10 5A 52 3B (ignored)"}},
    {"Digital Devices probe", "digitaldevices-probe", [](TRig& r) { return DigitalDevicesProbe(r.ddControl.Get()); },
     {Prop(KsTarget::InputPin, kDDProbe, 0, Req(kDDProbe, 0, kGet, true), Z(16))}, {}},
    {"Digital Devices committed", "digitaldevices",
     [](TRig& r) { return DigitalDevicesSendDiSEqC(kCommitted, r.ddControl.Get()); },
     {Prop(KsTarget::InputPin, kDiseqc, 4, Req(kDiseqc, 4, kSet, true), Z(16, "4:04 8:E0 10 38 F3"))}, {kSent}},
    {"Digital Devices enable", "digitaldevices",
     [](TRig& r) { return DigitalDevicesEnableDiSEqC(0x85, r.ddControl.Get()); },
     {Prop(KsTarget::InputPin, kDiseqc, 0, Req(kDiseqc, 0, kSet, true), Z(4, "05"))}, {}},
};

// Googletest accepts only unique names of letters, digits and underscores, so the row's
// description is reduced to such a name: "FireDTV LNB off" becomes FireDTVLNBoff.
INSTANTIATE_TEST_SUITE_P(Vendors, VendorTunerGolden, ::testing::ValuesIn(kGolden), [](const auto& info) {
  std::string name;
  // The cast to an unsigned byte matters because isalnum is undefined for negative character
  // values.
  for (const char* p = info.param.what; *p; ++p)
    if (std::isalnum(uint8_t(*p))) name += *p;
  return name;
});

// ---- Failures: the result and how many calls were made -----------------------------

struct TFailure {
  const char* what;
  const char* personality;
  // When true, the driver answers its own sets with E_FAIL. When false, the failure has to come
  // from an unsupported set, a missing interface or an argument the routine refuses.
  bool failVendorCalls;
  // Must return false. The two devolo PID rows compare the HRESULT with one exact code and return
  // true for anything else, so a different error fails them too.
  std::function<bool(TRig&)> call;
  // Shows where the routine gave up: 0 means it refused before reaching the driver, and a larger
  // number counts the calls made up to and including the failing one.
  size_t calls;
};

// Compare the counts with the golden rows. Hauppauge makes 2 calls when all goes well but 1 here,
// because a failed pilot ends the routine before the roll-off. Qex makes 2 here as well, since a
// failed preparation does not hold back the message. TeVii makes 2 because both sets are queried,
// and with no answer no block is sent.
const TFailure kFailures[] = {
    // The driver refuses its own sets (E_FAIL)
    {"FireDTV E_FAIL", "firedtv", true, [](TRig& r) { return FireDTVSendDiSEqC(r.tuner.Get(), kCommitted); }, 1},
    {"Hauppauge: no roll-off after a failed pilot", "nova", true,
     [](TRig& r) { return HauppaugeSetS2Params(r.tuner.Get(), S2(0, true)); }, 1},
    {"devolo: no roll-off after a failed pilot", "devolo", true,
     [](TRig& r) { return DevoloSetS2Params(r.tuner.Get(), S2(0, true)); }, 1},
    {"Realtek: no symbol rate after a failed modulation", "realtek", true,
     [](TRig& r) { return RealtekTuneCable(r.tuner.Get(), Cable(3, 6900)); }, 1},
    {"Qex: the message still goes after a failed preparation", "nova", true,
     [](TRig& r) { return QexSendDiSEqC(r.tuner.Get(), kUnicable); }, 2},
    {"TeVii: no set answers", "tevii", true, [](TRig& r) { return TeViiSendDiSEqC(r.tuner.Get(), kCommitted); }, 2},
    {"Twinhan E_FAIL", "twinhan", true, [](TRig& r) { return TwinhanSetLNBPower(r.tuner.Get(), true); }, 1},
    {"Digital Devices probe E_FAIL", "digitaldevices-probe", true,
     [](TRig& r) { return DigitalDevicesProbe(r.ddControl.Get()); }, 1},
    // An unsupported set
    {"TeVii on a driver without either set", "", false,
     [](TRig& r) { return TeViiSendDiSEqC(r.tuner.Get(), kCommitted); }, 2},
    {"devolo probe on another driver", "", false, [](TRig& r) { return DevoloProbe(r.tuner.Get()); }, 1},
    {"TerraTec property the driver does not know", "", false,
     [](TRig& r) { return TerraTecHTCSetInput(r.tuner.Get(), 2); }, 1},
    {"Digital Devices probe unanswered", "digitaldevices", false,
     [](TRig& r) { return DigitalDevicesProbe(r.ddControl.Get()); }, 1},
    {"Digital Devices probe answering all ones", "digitaldevices-noanswer", false,
     [](TRig& r) { return DigitalDevicesProbe(r.ddControl.Get()); }, 1},
    // A missing interface or filter
    {"FireDTV without a filter", "firedtv", false, [](TRig&) { return FireDTVSendDiSEqC(nullptr, kCommitted); }, 0},
    {"DVBWorld without a receiver component", "dvbworld", false,
     [](TRig& r) { return DVBWorldSendDiSEqC({r.tuner}, kCommitted); }, 0},
    {"Anysee without a receiver component", "anysee", false, [](TRig& r) { return AnyseeSendDiSEqC(kCommitted, {r.tuner}); }, 0},
    {"Omicom without a chain", "omicom", false, [](TRig&) { return OmicomSendDiSEqC(kCommitted, {}); }, 0},
    {"Digital Devices without a control", "digitaldevices", false,
     [](TRig&) { return DigitalDevicesSendDiSEqC(kCommitted, nullptr); }, 0},
    {"AverMedia without a frequency filter", "avermedia", false, [](TRig&) { return AverMediaSendDiSEqC({}, kCommitted); }, 0},
    // What a block cannot hold, refused before any call
    {"AverMedia with a 5-byte message", "avermedia", false,
     [](TRig& r) { return AverMediaSendDiSEqC(r.frequencyFilters, kFiveBytes); }, 0},
    {"Zelbo with a 6-byte message", "zelbo", false, [](TRig& r) { return ZelboSendDiSEqC(r.tuner.Get(), kSixBytes); }, 0},
    {"Tongshi mode 7", "tongshi", false, [](TRig& r) { return TongshiTune(r.tuner.Get(), Record(7)); }, 0},
    {"Twinhan for a record without DiSEqC", "twinhan", false,
     [](TRig& r) { return TwinhanSendDiSEqC(r.tuner.Get(), kCommitted, Record(0)); }, 0},
    {"Realtek tunes only cable records", "realtek", false, [](TRig& r) { return RealtekTuneCable(r.tuner.Get(), Record(0)); }, 0},
    {"devolo with no PIDs", "devolo", false,
     [](TRig& r) { return DevoloSetPids(r.tuner.Get(), {}, true) == com::E_FAIL ? false : true; }, 0},
    {"devolo with more PIDs than its block holds", "devolo", false,
     [](TRig& r) { return DevoloSetPids(r.tuner.Get(), std::vector<uint32_t>(256, 0x100), false) == com::E_INVALIDARG ? false : true; },
     0},
};

class VendorTunerFailure : public ::testing::TestWithParam<TFailure> {};

TEST_P(VendorTunerFailure, FailsWithTheCallsItMade) {
  const TFailure& f = GetParam();
  rtl::VirtualClock clock;
  rtl::ScopedClock scoped(clock);
  // The interface pointers are not asserted here, as several rows pass null or an incomplete chain
  // on purpose.
  TRig rig = Rig(f.personality, {.vendor = f.failVendorCalls});
  EXPECT_FALSE(f.call(rig));
  const auto calls = rig.Device().Calls();
  // The calls are collected as text so that a wrong count also shows which calls were made.
  std::string made;
  for (const auto& c : calls) made += "\n  " + c.ToString();
  EXPECT_EQ(calls.size(), f.calls) << made;
}

INSTANTIATE_TEST_SUITE_P(Vendors, VendorTunerFailure, ::testing::ValuesIn(kFailures), [](const auto& info) {
  std::string name;
  for (const char* p = info.param.what; *p; ++p)
    if (std::isalnum(uint8_t(*p))) name += *p;
  return name;
});

// ---- Through the device: each vendor's DiSEqC reaches the cable ---------------------

TEST(VendorTunerDevice, EachVendorsDiSEqCReachesTheCable) {
  // Pairs a vendor number with the driver it is meant for. The device picks the routine from the
  // number alone, so a wrong pairing would send a block the driver does not understand.
  struct Case {
    uint8_t vendor;
    const char* personality;
  };
  // Five vendors share the "nova" driver but use different blocks for it, and all of them must
  // still produce the same message on the cable.
  const Case cases[] = {
      {bvFireDTV, "firedtv"},     {bvHauppauge, "nova"},   {bvGeniaTech, "nova"},   {bvConexant, "nova"},
      {bvDVBSky, "dvbsky"},       {bvQexmedia, "nova"},    {bvQexmediaNew, "nova"}, {bvTwinhan, "twinhan"},
      {bvAverMedia, "avermedia"}, {bvDVBWorld, "dvbworld"}, {bvOmicom, "omicom"},  {bvZelbo, "zelbo"},
      {bvTeVii, "tevii"},         {bvAnysee, "anysee"},    {bvGenPix, "genpix"},    {bvDigitalDevices, "digitaldevices"},
  };
  dshow::RegisterClasses();
  rtl::VirtualClock clock;
  rtl::ScopedClock scoped(clock);
  for (const Case& c : cases) {
    // Each vendor gets its own world and installation, so the outdoor unit's log holds only what
    // this device caused.
    auto w = std::make_shared<sim::World>();
    w->Sat(192).Tp({11836, 'H', 27500});
    w->Bda({.name = "Vendor tuner",
            .odu = sim::OduSpec::Direct(192),
            .bda = {.lazyPins = true, .personality = c.personality, .components = {{.name = "Vendor capture"}}}});
    sim::TSimInstallation install(w);
    TDeviceEntry e = SimEntry(install, 0, c.vendor);
    e.Options.Include(core::UseHardwareFilter);
    TBDADevice d(e);
    ASSERT_TRUE(d.Open()) << BDAVendorName(c.vendor);
    // Some routines, such as those for DVBWorld and Anysee, need the receiver component, so a
    // chain of one filter would make the send fail for an unrelated reason.
    ASSERT_EQ(d.FilterChain.size(), 2u);
    d.LastTuning.DiseqC = 9;  // Twinhan: a command sequence goes as raw messages
    EXPECT_TRUE(d.SendDiSEqCCommand(kCommitted)) << BDAVendorName(c.vendor);
    // Only DiSEqC messages are kept. Nova and DVBSky also log a burst after this step, and leaving
    // out bursts and voltage changes lets one expected list serve all vendors.
    std::vector<std::string> cable;
    for (const auto& ev : install.Device(0).Tuner().ODU().Log())
      if (ev.kind == sim::OduEvent::Diseqc) cable.push_back(ev.ToString().substr(ev.ToString().find(' ') + 1));
    EXPECT_EQ(cable, std::vector<std::string>{kSent}) << BDAVendorName(c.vendor);
    d.Close();
  }
}

TEST(VendorTunerDevice, ARawMessageOfNoKnownVendorGoesByTheConexantBlock) {
  dshow::RegisterClasses();
  rtl::VirtualClock clock;
  rtl::ScopedClock scoped(clock);
  auto w = std::make_shared<sim::World>();
  w->Sat(192).Tp({11836, 'H', 27500});
  w->Bda({.name = "Some tuner", .odu = sim::OduSpec::Direct(192), .bda = {.lazyPins = true, .personality = "nova"}});
  sim::TSimInstallation install(w);
  TBDADevice d(SimEntry(install, 0, bvUnknown));
  ASSERT_TRUE(d.Open());
  // Whatever the driver was asked during Open is dropped, so the record holds only calls caused by
  // the send.
  install.Device(0).ClearCalls();
  EXPECT_TRUE(d.SendDiSEqCCommand(kFiveBytes));
  const auto calls = install.Device(0).Calls();
  // Fatal, because the next check reads the last element.
  ASSERT_FALSE(calls.empty());
  // The size identifies the block: the Conexant rows above use 180 bytes, while Nova and Qex use
  // 188 or 11. Only the last call is examined, so other ways may have been tried before it.
  EXPECT_EQ(calls.back().data.size(), 180u) << "not a range, no command node: the Conexant block";
  // Taken from the cable and compared in full, which shows that the fifth byte was not cut off on
  // the way.
  std::vector<uint8_t> sent;
  for (const auto& ev : install.Device(0).Tuner().ODU().Log())
    if (ev.kind == sim::OduEvent::Diseqc) sent = ev.message;
  EXPECT_EQ(sent, (std::vector<uint8_t>{0xE0, 0x31, 0x6E, 0xE0, 0x10}));
  d.Close();
}

}  // namespace
}  // namespace hardware::test
