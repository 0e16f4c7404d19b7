/*
 * Checks three levels from the bottom up: CIS_Check on hand-built tuple bytes, the driver's ioctl
 * calls, and the PHYS_ functions that turn module activity into polled events. The helpers at the
 * top assemble a CIS from tuples, and the later tests run against a simulated module. Each of
 * those tests gets its own simulated module and virtual clock, so elapsed time can be compared
 * exactly. A slot has to be marked connected after an insertion event, otherwise the next poll
 * reports an extraction.
 */
#include "camlib/Physical.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "camlib/CiDevice.h"
#include "camlib/Cis.h"
#include "camlib/Driver.h"
#include "platform/bda/CiAccess.h"
#include "platform/rtl/Clock.h"
#include "sim/cam/SimCam.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Tuple helpers for CIS cases.
Bytes Tuple(uint8_t tag, Bytes body) {
  // The length is stored in one byte, so a body above 255 bytes would wrap; the largest bodies
  // built here stay far below that.
  Bytes t = {tag, uint8_t(body.size())};
  for (uint8_t b : body) t.push_back(b);
  return t;
}
Bytes Text(const char* s, bool nul = true) {
  Bytes b(s, s + std::strlen(s));
  if (nul) b.push_back(0);
  return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts)
    for (uint8_t b : p) out.push_back(b);
  return out;
}
// The low two bits of sz, plus one, give the number of address bytes, low byte first. With 1 the
// bytes 00 02 make 0x200, with 0 the single 00 makes address 0, and with 2 there are three bytes,
// a form CIS_Check refuses. The byte after the address must move with it, hence a separate list
// for each size.
Bytes Config(uint8_t sz = 0x01) {
  Bytes b = {sz, 0x0F, 0x00, 0x02, 0x03};
  if ((sz & 3) == 0) b = {sz, 0x0F, 0x00, 0x03};
  if ((sz & 3) == 2) b = {sz, 0x0F, 0x00, 0x02, 0x00, 0x03};
  return Tuple(0x1A, b);
}
// The low six bits of indx are the value CIS_Check hands back: 0xCF gives 0x0F, 0xC5 gives 0x05,
// and 0xC0 gives 0, which is refused. The sub-tuple lengths 9 and 14 count the closing NUL of the
// 8 and 13 character names.
Bytes Entry(uint8_t indx = 0xCF, bool host = true, bool module = true, Bytes io = {0x22}) {
  Bytes b = Cat({Bytes{indx, 0x04, 0x19, 0x01, 0x1E}, io, Bytes{0x20}});
  if (host) b = Cat({b, Bytes{0xC0, 9}, Text("DVB_HOST")});
  if (module) b = Cat({b, Bytes{0xC1, 14}, Text("DVB_CI_MODULE")});
  return Tuple(0x1B, b);
}
const Bytes kEnd = {0xFF, 0x00};

TEST(Cis, CheckTable) {
  struct Case {
    const char* what;
    Bytes cis;
    int rc;
    uint16_t address;
    uint8_t value;
  } cases[] = {
      {"simulated module", sim::GoodCis(), 0, 0x200, 0x0F},
      {"one-byte base address", Cat({Config(0x00), Entry(), kEnd}), 0, 0x0000, 0x0F},
      {"config after the entry", Cat({Entry(0xC5), Config(), kEnd}), 0, 0x200, 0x05},
      // I/O ranges: two ranges of a 2-byte address and a 1-byte length, then the IRQ byte.
      {"I/O with ranges", Cat({Config(), Entry(0xCF, true, true, {0xA2, 0x61, 0, 2, 8, 0x10, 2, 8}), kEnd}), 0, 0x200,
       0x0F},
      {"I/O 4-byte address and length", Cat({Config(), Entry(0xCF, true, true, {0xA2, 0xF0, 1, 2, 3, 4, 5, 6, 7, 8}),
                                             kEnd}), 0, 0x200, 0x0F},
      {"I/O without ranges", Cat({Config(), Entry(0xCF, true, true, {0x22}), kEnd}), 0, 0x200, 0x0F},
      {"I/O ranges cut short", Cat({Config(), Entry(0xCF, true, true, {0xA2, 0x61, 0, 2, 8}), kEnd}), -1, 0, 0},
      {"RASZ 2", Cat({Config(0x02), Entry(), kEnd}), -1, 0, 0},
      {"entry number 0", Cat({Config(), Entry(0xC0), kEnd}), -1, 0, 0},
      {"no DVB_HOST", Cat({Config(), Entry(0xCF, false, true), kEnd}), -1, 0, 0},
      {"no DVB_CI_MODULE", Cat({Config(), Entry(0xCF, true, false), kEnd}), -1, 0, 0},
      {"no CONFIG", Cat({Entry(), kEnd}), -1, 0, 0},
      {"entry reaching the last byte", Cat({Config(), Entry()}), -1, 0, 0},
      {"truncated entry", Cat({Config(), Bytes{0x1B, 0x40, 0xCF, 0x04}}), -1, 0, 0},
      {"end before the entry", Cat({Config(), kEnd, Entry(), kEnd}), -1, 0, 0},
      {"empty", {}, -1, 0, 0},
  };
  for (const Case& c : cases) {
    // These start values differ from every expected result, so a success that forgot to fill an
    // output would show up.
    uint16_t address = 0xFFFF;
    uint8_t value = 0xFF;
    int rc = CIS_Check(c.cis.data(), c.cis.size(), &address, &value);
    EXPECT_EQ(c.rc, rc) << c.what;
    // Outputs are compared on success only; the zeros in the refused rows are fillers and say
    // nothing about what is left in them.
    if (rc == 0) {
      EXPECT_EQ(c.address, address) << c.what;
      EXPECT_EQ(c.value, value) << c.what;
    }
  }
}

TEST(Cis, SubTupleLengthsNeverLeaveTheirTuple) {
  // A DVB_CI_MODULE sub-tuple claiming 200 bytes inside a short tuple.
  Bytes entry = {0xCF, 0x04, 0x19, 0x01, 0x1E, 0x22, 0x20, 0xC0, 9};
  entry = Cat({entry, Text("DVB_HOST"), Bytes{0xC1, 200}, Text("DVB_CI", false)});
  // Tuple writes the true outer length, 26, so the inner 200 is the only wrong number. Only 6
  // bytes follow it in the tuple, and the whole CIS is shorter than 200 bytes.
  Bytes cis = Cat({Config(), Tuple(0x1B, entry), kEnd});
  uint16_t address;
  uint8_t value;
  EXPECT_EQ(-1, CIS_Check(cis.data(), cis.size(), &address, &value));
}

class PhysicalLayer : public ::testing::Test {
protected:
  void SetUp() override {
    filter_ = sim::TSimCamFilter::Create(cam_, sim::TSimCamFilter::TKind::FilterProperty);
    ASSERT_GE(CI_OpenDevice(filter_, u"Qex 4410 CI Tuner"), 0);
    ASSERT_EQ(1, PHYS_Open());
  }
  // Shuts down in the reverse order of SetUp: the layer before the device it works on, and the
  // filter reference last.
  void TearDown() override {
    PHYS_Close();
    CI_CloseDevice();
    filter_->Release();
  }
  rtl::VirtualClock clock_;  // auto-advance: the layer's waits take no real time
  // Declared after clock_ because it is built from it, and so it is also destroyed before it.
  rtl::ScopedClock scoped_{clock_};
  sim::TSimCam cam_;
  sim::TSimCamFilter* filter_ = nullptr;
};

TEST_F(PhysicalLayer, DriverRefusesBadSlotsAndRegistersWithoutDeviceAccess) {
  uint8_t v = 0;
  DRV_REGISTER_REQUEST reg{1, &v};
  EXPECT_EQ(-1, DRV_Ioctl(0, DRV_IORD, &reg));
  EXPECT_EQ(-1, DRV_Ioctl(2, DRV_IORD, &reg));
  DRV_REGISTER_REQUEST reg4{4, &v};
  EXPECT_EQ(-1, DRV_Ioctl(DRV_SLOT, DRV_IORD, &reg4));
  EXPECT_EQ(-1, DRV_Ioctl(DRV_SLOT, 3 + 100, &reg));
  // Bad slots, register 4 and an unknown request code must be turned away before the device is
  // touched. The valid read below then shows that the same request structure works on the right
  // slot.
  EXPECT_TRUE(cam_.Calls().empty());
  EXPECT_EQ(1, DRV_Ioctl(DRV_SLOT, DRV_IORD, &reg));
  EXPECT_EQ(0x40, v);  // FR
}

TEST_F(PhysicalLayer, ReadyLineAndResetTiming) {
  // The 9 is neither of the two possible answers, so a later 0 proves that the driver wrote the
  // field even though the call returned -1.
  DRV_SIGNAL_REQUEST ready{DRV_CARD_READY, 9};
  cam_.SetBusyAfterReset(300);
  DRV_CONTROL_REQUEST reset{DRV_RESET, 0};
  const uint64_t t0 = clock_.TickCount64();
  EXPECT_EQ(1, DRV_Ioctl(DRV_SLOT, DRV_CONTROL, &reset));
  // The clock is virtual, so the waits of the whole reset sequence add up to exactly 20 ms.
  EXPECT_EQ(20u, clock_.TickCount64() - t0);
  auto calls = cam_.Calls();
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ(bda::CIOP_RESET, calls[0].command);
  EXPECT_EQ(0, calls[0].value);
  EXPECT_EQ(1, calls[1].value);
  EXPECT_EQ(-1, DRV_Ioctl(DRV_SLOT, DRV_SIGNAL, &ready));  // busy card
  EXPECT_EQ(0, ready.value);
  clock_.Advance(300);
  EXPECT_EQ(1, DRV_Ioctl(DRV_SLOT, DRV_SIGNAL, &ready));
  EXPECT_EQ(1, ready.value);
  cam_.Faults().failCommand = bda::CIOP_RESET;
  EXPECT_EQ(-1, DRV_Ioctl(DRV_SLOT, DRV_CONTROL, &reset));
  // The call log accumulates: two for the first reset, one for each of the two ready queries and
  // one for the failed reset make 5. A sixth would mean the second Set was still sent.
  EXPECT_EQ(5u, cam_.Calls().size());  // the failed first Set ends it
}

TEST_F(PhysicalLayer, InitialisationNegotiatesTheBufferSize) {
  struct Case {
    uint16_t offer, want;
  } cases[] = {{1024, 256}, {256, 256}, {128, 128}};
  // The agreed size is the smaller of the module's offer and the host's limit: 1024 comes down to
  // 256, while 128 stays 128. It is checked on both sides, since host and module must use the same
  // size.
  for (const Case& c : cases) {
    cam_.SetBufferSize(c.offer);
    cam_.SetBusyAfterReset(300);  // still busy after the 2 s wait
    uint16_t size = 0;
    ASSERT_EQ(0, PHYS_InitModule(DRV_SLOT, PHYS_MAX_BUFFER, &size)) << c.offer;
    EXPECT_EQ(c.want, size);
    ASSERT_TRUE(cam_.NegotiatedSize().has_value());
    EXPECT_EQ(c.want, *cam_.NegotiatedSize());
  }
  // 1024 was written back as 01 00; the configuration value went to 0x200.
  auto writes = cam_.MemoryWrites();
  ASSERT_FALSE(writes.empty());
  EXPECT_EQ(std::make_pair(uint32_t(0x200), uint8_t(0x0F)), writes.back());
  // The loop initialised the module three times on one fixture, which accounts for the three
  // entries.
  EXPECT_EQ(Bytes({1, 1, 1}), cam_.StreamRouting());
}

TEST_F(PhysicalLayer, WrongCisStillReportsTheInsertion) {
  cam_.SetCis(Cat({Config(0x02), Entry(), kEnd}));
  PHYS_EVENT ev;
  ASSERT_EQ(PHYS_EVT_INSERTED, PHYS_Poll(&ev));
  // Status 2 marks a module whose CIS was refused, against 1 for a usable one. The event still
  // arrives, but no configuration value is written.
  EXPECT_EQ(2, ev.status);
  EXPECT_EQ(PHYS_READY, PHYS_SlotState());
  EXPECT_TRUE(cam_.MemoryWrites().empty());
}

TEST_F(PhysicalLayer, NoCardCostsOneDetectionAndHalfASecond) {
  cam_.SetCardPresent(false);
  PHYS_EVENT ev;
  const uint64_t t0 = clock_.TickCount64();
  EXPECT_EQ(0, PHYS_Poll(&ev));
  EXPECT_EQ(500u, clock_.TickCount64() - t0);
  EXPECT_EQ(1u, cam_.Calls().size());
  EXPECT_EQ(PHYS_NO_MODULE, PHYS_SlotState());
}

TEST_F(PhysicalLayer, LpdusFlowBothWaysAndPendingOnesKeepTheirOrder) {
  PHYS_EVENT ev;
  ASSERT_EQ(PHYS_EVT_INSERTED, PHYS_Poll(&ev));
  ASSERT_EQ(1, ev.status);
  EXPECT_EQ(256, ev.size);
  // Not connected by the transport layer yet: the next poll is an extraction.
  EXPECT_EQ(PHYS_EVT_EXTRACTED, PHYS_Poll(&ev));
  ASSERT_EQ(PHYS_EVT_INSERTED, PHYS_Poll(&ev));
  // Must come before the next poll; without it that poll would report another extraction instead
  // of the queued data.
  PHYS_SetSlotConnected(DRV_SLOT, true);

  cam_.QueueLpdu({1, 0x00, 0xA0});
  cam_.QueueLpdu({1, 0x00, 0xA1});
  // The host wants to write while the module offers data: both are kept.
  PHYS_ReceiveIdle(DRV_SLOT);
  const Bytes out = {1, 0x00, 0x82, 0x01, 0x01};
  ASSERT_EQ(0, PHYS_Write(DRV_SLOT, out.data(), uint16_t(out.size())));
  EXPECT_EQ(std::vector<Bytes>({out}), cam_.LpdusFromHost());
  ASSERT_EQ(PHYS_EVT_DATA, PHYS_Poll(&ev));
  EXPECT_EQ(Bytes({1, 0x00, 0xA0}), ev.data);
  ASSERT_EQ(PHYS_EVT_DATA, PHYS_Poll(&ev));
  EXPECT_EQ(Bytes({1, 0x00, 0xA1}), ev.data);
  // Both LPDUs have been handed over, and a connected slot with nothing pending gives no event.
  EXPECT_EQ(0, PHYS_Poll(&ev));

  cam_.Faults().writeError = true;
  // The same fault seen at two levels: PHYS_SendData returns its own code 4, which PHYS_Write
  // reports as -1.
  EXPECT_EQ(4, PHYS_SendData(DRV_SLOT, out.data(), uint16_t(out.size())));
  EXPECT_EQ(-1, PHYS_Write(DRV_SLOT, out.data(), uint16_t(out.size())));
  PHYS_SetSlotConnected(DRV_SLOT, false);
}

TEST_F(PhysicalLayer, EmptyModuleDataReadWhileWritingIsHandedOnEmpty) {
  PHYS_EVENT ev;
  ASSERT_EQ(PHYS_EVT_INSERTED, PHYS_Poll(&ev));
  PHYS_SetSlotConnected(DRV_SLOT, true);
  cam_.QueueLpdu({});  // size registers read 0
  PHYS_ReceiveIdle(DRV_SLOT);
  // A zero-length read still counts as data, so the caller gets an event with an empty body rather
  // than a poll result of 0.
  ASSERT_EQ(PHYS_EVT_DATA, PHYS_Poll(&ev));
  EXPECT_TRUE(ev.data.empty());
  PHYS_SetSlotConnected(DRV_SLOT, false);
}

TEST_F(PhysicalLayer, OversizedModuleDataIsRefused) {
  PHYS_EVENT ev;
  ASSERT_EQ(PHYS_EVT_INSERTED, PHYS_Poll(&ev));
  PHYS_SetSlotConnected(DRV_SLOT, true);
  // 300 bytes exceed the 256 that host and module agree on, and would not fit in the buffer below.
  cam_.QueueLpdu(Bytes(300, 0x55));
  uint8_t buffer[PHYS_MAX_BUFFER];
  uint16_t length = 0;
  EXPECT_EQ(1, PHYS_ReceiveData(DRV_SLOT, buffer, &length, true));
  PHYS_SetSlotConnected(DRV_SLOT, false);
}

}  // namespace
