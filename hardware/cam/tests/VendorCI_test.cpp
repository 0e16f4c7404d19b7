// The FireDTV and Twinhan CI property calls against simulated drivers with a
// scripted CAM: the blocks as the driver receives them byte for byte, the
// list-management values, the status retry, and the Twinhan tunnel whose
// buffers travel as tokens the driver resolves during the call.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hardware/cam/UFireDTVCI.h"
#include "hardware/cam/UTwinhanCI.h"
#include "platform/bda/TunnelBuffers.h"
#include "platform/bda/VendorCi.h"
#include "sim/tuner/Installation.h"
#include "sim/tuner/VendorCiPersonalities.h"
#include "sim/tuner/tests/SimGraph.h"

using namespace hardware;

namespace {

using Bytes = std::vector<uint8_t>;

// One tuner whose driver speaks a vendor's CI, bound as the program binds it.
class VendorCITest : public ::testing::Test {
protected:
  void Open(sim::VendorCi vendor) {
    static int serial = 0;
    const std::string name = "ci-test-" + std::to_string(++serial);
    sim::RegisterCiPersonality(name, vendor, slot);
    auto w = sim_test::SatWorld();
    w->Bda({.name = "CI tuner", .bda = {.personality = name}});
    install = std::make_unique<sim::TSimInstallation>(w);
    const auto tuners = sim_test::Enumerate(bda::KSCATEGORY_BDA_NETWORK_TUNER);
    ASSERT_EQ(tuners.size(), 1u);
    filter = sim_test::Bind(tuners[0].moniker.Get());
    ASSERT_TRUE(filter);
  }
  std::vector<sim::KsCall> CallsTo(const com::GUID& set) {
    std::vector<sim::KsCall> out;
    for (auto& c : install->Device(0).Calls())
      if (c.set == set) out.push_back(c);
    return out;
  }

  std::shared_ptr<sim::SimCiSlot> slot = std::make_shared<sim::SimCiSlot>();
  std::unique_ptr<sim::TSimInstallation> install;
  com::ComPtr<dshow::IBaseFilter> filter;
};

// ---- FireDTV ------------------------------------------------------------------------

TEST_F(VendorCITest, FireDTVCaPmtsCarryTheListManagementOfTheirPass) {
  Open(sim::VendorCi::FireDTV);
  const Bytes pmt = {0x02, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0xE1, 0x00, 0xF0, 0x00, 0xAA};
  ASSERT_TRUE(FireDTVSendCAPMT(filter.Get(), pmt.data(), int32_t(pmt.size()), 0, 1));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(FireDTVSendCAPMT(filter.Get(), pmt.data(), int32_t(pmt.size()), i, 3));
  const auto sent = slot->Recorded().caPmts;
  ASSERT_EQ(sent.size(), 4u);
  const uint8_t expected[] = {3, 1, 0, 2};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(sent[i][0], expected[i]) << i;
    EXPECT_EQ(sent[i][1], 1);  // ok_descrambling
    EXPECT_EQ(Bytes(sent[i].begin() + 2, sent[i].end()), pmt);
  }
  // The block as the driver got it: slot 0, tag 2, six zero bytes, length, payload; instance all zero.
  const auto calls = CallsTo(bda::KSPROPSETID_FireDTV);
  ASSERT_EQ(calls.size(), 4u);
  const sim::KsCall& c = calls[0];
  EXPECT_EQ(c.id, 22u);
  ASSERT_EQ(c.data.size(), 1036u);
  EXPECT_EQ(Bytes(c.data.begin(), c.data.begin() + 12), (Bytes{0, 2, 0, 0, 0, 0, 0, 0, 15, 0, 3, 1}));
  EXPECT_EQ(c.instance, Bytes(1036, 0));

  // Refused before any call: nothing, empty, 1022 bytes and more.
  const Bytes big(1022, 0);
  EXPECT_FALSE(FireDTVSendCAPMT(filter.Get(), nullptr, 10, 0, 1));
  EXPECT_FALSE(FireDTVSendCAPMT(filter.Get(), pmt.data(), 0, 0, 1));
  EXPECT_FALSE(FireDTVSendCAPMT(filter.Get(), big.data(), 1022, 0, 1));
  EXPECT_TRUE(FireDTVSendCAPMT(filter.Get(), big.data(), 1021, 0, 1));
  EXPECT_EQ(CallsTo(bda::KSPROPSETID_FireDTV).size(), 5u);
}

TEST_F(VendorCITest, FireDTVStatusIsAskedOnceMoreAfterAResetOnGeneralFailure) {
  Open(sim::VendorCi::FireDTV);
  const struct {
    int failures;
    bool present;
    uint16_t status;
    int reads, resets;
  } cases[] = {
      {0, true, 0x12, 1, 0}, {1, true, 0x12, 2, 1}, {2, true, 0, 2, 1}, {0, false, 0, 1, 0},
  };
  for (const auto& c : cases) {
    const auto before = slot->Recorded();
    slot->SetPresent(c.present);
    slot->FailStatusReads(c.failures);
    EXPECT_EQ(FireDTVGetCIStatus(filter.Get()), c.status) << c.failures;
    const auto after = slot->Recorded();
    // The reset: property 29, then a host message with tag 0 and the one-byte payload 0.
    EXPECT_EQ(after.resets - before.resets, 2 * c.resets) << c.failures;
    EXPECT_EQ(after.statusReads - before.statusReads, c.reads) << c.failures;
    EXPECT_EQ(FireDTVCamReady(filter.Get()), c.present) << c.failures;
    slot->FailStatusReads(0);
  }
  const auto calls = CallsTo(bda::KSPROPSETID_FireDTV);
  const auto reset = std::find_if(calls.begin(), calls.end(), [](const sim::KsCall& k) { return k.id == 29; });
  ASSERT_NE(reset, calls.end());
  EXPECT_TRUE(reset->data.empty());
  EXPECT_EQ(Bytes((reset + 1)->data.begin(), (reset + 1)->data.begin() + 11), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0}));
  EXPECT_EQ(FireDTVGetCIStatus(nullptr), 0);
}

// ---- Twinhan ------------------------------------------------------------------------

TEST_F(VendorCITest, TwinhanTunnelCommandsCarryTokensTheDriverResolves) {
  Open(sim::VendorCi::Twinhan);
  const Bytes body = {3, 0x00, 0x01, 0xC1, 0x01, 0xF0, 0x00};
  ASSERT_TRUE(TwinhanSendPMT(filter.Get(), body));
  EXPECT_FALSE(TwinhanSendPMT(filter.Get(), {}));
  ASSERT_EQ(slot->Recorded().caPmts, std::vector<Bytes>{body});

  const auto calls = CallsTo(bda::KSPROPSETID_TwinhanTunnel);
  ASSERT_EQ(calls.size(), 1u);
  const sim::KsCall& c = calls[0];
  EXPECT_EQ(c.id, 0u);
  EXPECT_EQ(c.instance, Bytes(24, 0));
  ASSERT_EQ(c.data.size(), 40u);
  auto u32 = [&](size_t at) { return uint32_t(c.data[at] | c.data[at + 1] << 8 | c.data[at + 2] << 16 | c.data[at + 3] << 24); };
  EXPECT_EQ(Bytes(c.data.begin(), c.data.begin() + 16), sim_test::GuidBytes(bda::TWINHAN_COMMAND_GUID));
  EXPECT_EQ(u32(16), 0xAA000338u);
  EXPECT_NE(u32(20), 0u);
  EXPECT_EQ(u32(24), body.size());
  EXPECT_EQ(u32(28), 0u);  // no output buffer
  EXPECT_EQ(u32(32), 0u);
  EXPECT_NE(u32(36), 0u);
  // The loans ended with the call.
  EXPECT_TRUE(bda::ResolveTunnelBuffer(u32(20)).empty());
  EXPECT_TRUE(bda::ResolveTunnelBuffer(u32(36)).empty());

  // A command naming a buffer that is not lent, or longer than lent, is refused by the driver.
  auto props = com::QueryAs<bda::IKsPropertySet>(filter.Get(), bda::IID_IKsPropertySet);
  std::array<uint8_t, 48> state{};
  uint32_t returned = 0;
  ASSERT_EQ(TwinhanIoControl(props.Get(), bda::THBDA_IOCTL_CI_GET_STATE, {}, state, &returned), com::S_OK);
  EXPECT_EQ(returned, 48u);
  EXPECT_EQ(state[0], 12);
  Bytes forged = c.data;
  forged[24] = 0xFF;  // input length beyond the buffer
  std::array<uint8_t, 24> instance{};
  EXPECT_TRUE(com::FAILED(props->Set(bda::KSPROPSETID_TwinhanTunnel, 0, instance.data(), 24, forged.data(), 40)));
  EXPECT_EQ(slot->Recorded().caPmts.size(), 1u);
  EXPECT_EQ(TwinhanIoControl(nullptr, bda::THBDA_IOCTL_CI_GET_STATE, {}, state), com::E_FAIL);
}

TEST_F(VendorCITest, TwinhanMenuConversationInBothForms) {
  Open(sim::VendorCi::Twinhan);
  slot->SetCamName("Scripted CAM");
  std::array<uint8_t, 76> info{};
  ASSERT_TRUE(TwinhanGetCIAppInfo(filter.Get(), info));
  EXPECT_EQ(info[0], 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&info[12])), "Scripted CAM");

  for (bool large : {false, true}) {
    sim::SimMmi menu{.kind = mkMenu, .title = "Main", .subTitle = "Sub", .bottomLine = "Bottom"};
    for (int i = 0; i < 12; ++i) menu.items.push_back("Item " + std::to_string(i));
    slot->QueueMmi(menu);
    ASSERT_TRUE(TwinhanEnterMenu(filter.Get()));
    std::array<uint8_t, 48> state{};
    ASSERT_TRUE(TwinhanGetCIState(filter.Get(), state));
    EXPECT_EQ(state[12], 15);  // an object waits
    TMMIObject got;
    ASSERT_TRUE(TwinhanGetMMI(large, filter.Get(), got));
    EXPECT_EQ(got.Kind, mkMenu);
    EXPECT_EQ(FieldText(got.Title), "Main");
    EXPECT_EQ(FieldText(got.BottomLine), "Bottom");
    EXPECT_EQ(got.ItemCount, large ? 12 : 9);
    EXPECT_EQ(got.Item(got.ItemCount - 1), "Item " + std::to_string(got.ItemCount - 1));
    // Nothing more waits: the call fails and the object stays as it was.
    EXPECT_FALSE(TwinhanGetMMI(large, filter.Get(), got));
    EXPECT_EQ(got.Kind, mkMenu);

    got.Answer = 4;
    SetFieldText(got.AnswerText, "1234");
    ASSERT_TRUE(TwinhanSendMMI(large, filter.Get(), got));
    ASSERT_TRUE(TwinhanCloseMMI(filter.Get()));
  }
  const auto r = slot->Recorded();
  ASSERT_EQ(r.answers.size(), 2u);
  for (const auto& a : r.answers) {
    EXPECT_EQ(a.answer, 4);
    EXPECT_EQ(a.kind, mkMenu);
    EXPECT_EQ(a.text, "1234");
  }
  EXPECT_EQ(r.menuEntries, 2);
  EXPECT_EQ(r.menuCloses, 2);
}

}  // namespace
