// The PID table through TDVBHardware: registration counts, priority order,
// MaxPids, the reserved PID 8191, batches and the hardware filter.
#include <gtest/gtest.h>

#include <array>
#include <stdexcept>

#include "hardware/tests/FakeDevice.h"

namespace hardware::test {
namespace {

// Global because the plain procedures have no object to record into. It outlives each test, so it
// is cleared before the packet whose receivers are compared.
std::vector<int> g_order;  // which receiver ran, in order

struct TTagged {
  int id = 0;
  void Packet(const uint8_t*) { g_order.push_back(id); }
};
// The numbers are those Op::who uses for the procedures, so an expected order can name receivers
// and procedures in one list.
void ProcA(const uint8_t*) { g_order.push_back(100); }
void ProcB(const uint8_t*) { g_order.push_back(101); }

// Builds a bare transport packet: the sync byte, the 13-bit PID with its upper five bits in byte 1
// and the rest in byte 2, then a byte for payload only with continuity counter 0. PID 0x100
// becomes 0x01, 0x00.
std::array<uint8_t, 188> PacketOn(uint16_t pid) {
  std::array<uint8_t, 188> p{};
  p[0] = 0x47;
  p[1] = uint8_t(pid >> 8 & 0x1F);
  p[2] = uint8_t(pid);
  p[3] = 0x10;
  return p;
}

// Remove and RemoveProc take back one registration of one pair. RemoveCb and RemoveProcCb go to
// the calls for which the rows use PID 8191 to mean every PID.
enum class K { Add, AddProc, Remove, RemoveProc, RemoveCb, RemoveProcCb, Begin, End, Clear };
struct Op {
  K kind;
  uint32_t pid = 0;
  int who = 0;  // 0..2 receivers, 100/101 procedures, -1 nil
  uint8_t prio = 0;
  // Only the adds and the two counted removals return something to compare; for the other kinds
  // this is ignored.
  int64_t expect = 0;  // HRESULT for adds, bool for removes
};
struct PidCase {
  const char* name;
  int32_t maxPids;
  std::vector<Op> ops;
  // PIDs stand in the order they entered the table. One that was removed and added again goes to
  // the end, so 5, 3, 9 becomes 5, 9, 3.
  std::vector<uint16_t> pids;  // table afterwards, in order
  // Grows only when the set of PIDs changes; another callback on a registered PID does not count,
  // nor does a refused add.
  int applies;                 // ApplyPidFilter calls
  // Rows that leave this at 0 send a packet on PID 0, which none of them registers, and so expect
  // no receiver.
  uint16_t probe = 0;          // a packet on this PID ...
  std::vector<int> order{};    // ... reaches these receivers in this order
};

// In the priority row the procedure with priority 2 runs first and receiver 2 with priority 1
// next; the three with priority 0 follow as added, giving 101, 2, 0, 1, 100. In the outer batch
// PID 1 comes and goes before the end, so the filter is applied once, with 2 and 3. The row that
// clears an empty table also ends a batch that was never begun, which must have no effect.
const PidCase kPidCases[] = {
    {"added twice counts, removed twice leaves",
     8192,
     {{K::Add, 100, 0, 0, S_OK}, {K::Add, 100, 0, 0, S_OK}, {K::Remove, 100, 0, 0, 1}},
     {100}, 1, 100, {0}},
    {"second removal takes the PID out",
     8192,
     {{K::Add, 100, 0, 0, S_OK}, {K::Add, 100, 0, 0, S_OK}, {K::Remove, 100, 0, 0, 1}, {K::Remove, 100, 0, 0, 1},
      {K::Remove, 100, 0, 0, 0}},
     {}, 2, 100, {}},
    {"higher priority first, equal ones in the order added",
     8192,
     {{K::Add, 50, 0, 0, S_OK}, {K::Add, 50, 1, 0, S_OK}, {K::Add, 50, 2, 1, S_OK}, {K::AddProc, 50, 100, 0, S_OK},
      {K::AddProc, 50, 101, 2, S_OK}},
     {50}, 1, 50, {101, 2, 0, 1, 100}},
    {"MaxPids: a registered PID takes more callbacks, a new one is refused",
     2,
     {{K::Add, 1, 0, 0, S_OK}, {K::Add, 2, 0, 0, S_OK}, {K::Add, 2, 1, 0, S_OK}, {K::Add, 3, 0, 0, E_FAIL}},
     {1, 2}, 2, 2, {0, 1}},
    {"8191 and beyond and nil callbacks are refused",
     8192,
     {{K::Add, 8191, 0, 0, E_INVALIDARG}, {K::Add, 9000, 0, 0, E_INVALIDARG}, {K::Add, 7, -1, 0, E_INVALIDARG},
      {K::Remove, 8191, 0, 0, 0}, {K::Remove, 7, -1, 0, 0}},
     {}, 0},
    {"removing an unregistered pair changes nothing",
     8192,
     {{K::Add, 7, 0, 0, S_OK}, {K::Remove, 7, 1, 0, 0}, {K::Remove, 8, 0, 0, 0}, {K::RemoveProc, 7, 100, 0, 0}},
     {7}, 1, 7, {0}},
    {"8191 with a callback takes it off every PID whatever its counts",
     8192,
     {{K::Add, 1, 0, 0, S_OK}, {K::Add, 1, 0, 0, S_OK}, {K::Add, 2, 0, 0, S_OK}, {K::Add, 2, 1, 0, S_OK},
      {K::RemoveCb, 8191, 0}},
     {2}, 3, 2, {1}},
    {"8191 with a procedure likewise",
     8192,
     {{K::AddProc, 1, 100, 0, S_OK}, {K::AddProc, 3, 100, 0, S_OK}, {K::AddProc, 3, 101, 0, S_OK},
      {K::RemoveProcCb, 8191, 100}},
     {3}, 3, 3, {101}},
    {"8191 with nil clears the table",
     8192,
     {{K::Add, 1, 0, 0, S_OK}, {K::Add, 2, 1, 0, S_OK}, {K::RemoveCb, 8191, -1}},
     {}, 3, 1, {}},
    {"a batch applies once, at the outer end",
     8192,
     {{K::Begin}, {K::Add, 1, 0, 0, S_OK}, {K::Begin}, {K::Add, 2, 0, 0, S_OK}, {K::Remove, 1, 0, 0, 1},
      {K::End}, {K::Add, 3, 0, 0, S_OK}, {K::End}},
     {2, 3}, 1},
    {"a batch without a change applies nothing",
     8192,
     {{K::Add, 1, 0, 0, S_OK}, {K::Begin}, {K::Add, 1, 1, 0, S_OK}, {K::Add, 1, 0, 0, S_OK}, {K::End}},
     {1}, 1},
    {"clearing an empty table applies nothing",
     8192,
     {{K::Clear}, {K::End}},
     {}, 0},
    {"removal keeps the order of the remaining PIDs",
     8192,
     {{K::Add, 5, 0, 0, S_OK}, {K::Add, 3, 0, 0, S_OK}, {K::Add, 9, 0, 0, S_OK}, {K::Remove, 3, 0, 0, 1},
      {K::Add, 3, 0, 0, S_OK}},
     {5, 9, 3}, 5},
};

class PidTable : public ::testing::TestWithParam<PidCase> {};

// Plays the operations on a fresh device, then checks the table, what was handed to the filter,
// and who receives a packet.
TEST_P(PidTable, PidCase) {
  const PidCase& c = GetParam();
  TFakeDevice dev;
  dev.MaxPids = c.maxPids;
  std::array<TTagged, 3> rx{{{0}, {1}, {2}}};
  // Builds the callback anew for each operation, so a removal must find its entry by comparing
  // object and method. A negative number gives the empty callback.
  auto cb = [&](int who) { return who < 0 ? TPidCallback{} : PidMethod<&TTagged::Packet>(&rx[size_t(who)]); };
  auto proc = [](int who) -> TPidProc { return who == 100 ? ProcA : who == 101 ? ProcB : nullptr; };
  for (size_t i = 0; i < c.ops.size(); ++i) {
    const Op& op = c.ops[i];
    SCOPED_TRACE(i);
    switch (op.kind) {
      case K::Add: EXPECT_EQ(dev.AddPid(op.pid, op.prio, cb(op.who)), op.expect); break;
      // The procedure comes before the priority here, whereas AddPid takes the priority first.
      case K::AddProc: EXPECT_EQ(dev.AddPidProc(op.pid, proc(op.who), op.prio), op.expect); break;
      case K::Remove: EXPECT_EQ(dev.RemovePid(op.pid, cb(op.who)), bool(op.expect)); break;
      case K::RemoveProc: EXPECT_EQ(dev.RemovePidProc(op.pid, proc(op.who)), bool(op.expect)); break;
      case K::RemoveCb: dev.RemovePidCallback(uint16_t(op.pid), cb(op.who)); break;
      case K::RemoveProcCb: dev.RemovePidProcCallback(uint16_t(op.pid), proc(op.who)); break;
      case K::Begin: dev.BeginPidUpdate(); break;
      case K::End: dev.EndPidUpdate(); break;
      case K::Clear: dev.ClearPids(); break;
    }
  }
  EXPECT_EQ(dev.FilterPids(), c.pids);
  EXPECT_EQ(dev.FilterCount(), int32_t(c.pids.size()));
  EXPECT_EQ(dev.applyCount, c.applies);
  // Without any call to ApplyPidFilter there is no applied list to compare.
  if (c.applies > 0) {
    EXPECT_EQ(dev.appliedPids, c.pids);
  }
  g_order.clear();
  const auto packet = PacketOn(c.probe);
  dev.ProcessTSPacket(packet.data());
  EXPECT_EQ(g_order, c.order);
}

// Test names may not contain the spaces and punctuation of the row names, so the index is used:
// case0 is the first row of kPidCases.
INSTANTIATE_TEST_SUITE_P(Cases, PidTable, ::testing::ValuesIn(kPidCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(PidTable, NodeCountsUpAndDown) {
  TFakeDevice dev;
  TPacketSink sink;
  EXPECT_EQ(dev.AddPid(0x100, 0, sink.Callback()), S_OK);
  EXPECT_EQ(dev.AddPid(0x100, 0, sink.Callback()), S_OK);
  // Counts the registrations of this one pair of PID and callback. The PID stays in the table
  // until the count has dropped to zero.
  EXPECT_EQ(dev.PidNodeCount(0x100, sink.Callback()), 2);
  EXPECT_TRUE(dev.HasPid(0x100));
  dev.RemovePid(0x100, sink.Callback());
  EXPECT_EQ(dev.PidNodeCount(0x100, sink.Callback()), 1);
  EXPECT_TRUE(dev.HasPid(0x100));
}

struct TThrower {
  void Packet(const uint8_t*) { throw std::runtime_error("decoder fault"); }
};

TEST(PidTable, AThrowingCallbackDoesNotStopTheOthers) {
  TFakeDevice dev;
  TThrower bad;
  TPacketSink good;
  // The higher priority makes the faulty callback run first; behind the good one it could not show
  // that dispatch goes on after the exception.
  dev.AddPid(0x20, 1, PidMethod<&TThrower::Packet>(&bad));
  dev.AddPid(0x20, 0, good.Callback());
  const auto packet = PacketOn(0x20);
  dev.ProcessTSPacket(packet.data());
  dev.ProcessTSPacket(packet.data());
  EXPECT_EQ(good.packets.size(), 2u);
}

// Changes the list from inside a callback that the dispatch is just running. A removal takes
// effect within the same walk, an addition only with the next packet.
TEST(PidTable, CallbacksMayChangeTheTableWhileItIsDispatched) {
  TFakeDevice dev;
  TPacketSink first, second, late, other;
  // First, on its packet: adds a callback behind itself, removes the one after
  // it, and registers a new PID, as a recording does for a new stream.
  first.onPacket = [&](const uint8_t*) {
    // Lands behind second at the same priority, so a walk that followed the live list would still
    // reach it for this packet.
    dev.AddPid(0x30, 0, late.Callback());
    dev.RemovePid(0x30, second.Callback());
    dev.AddPid(0x31, 0, other.Callback());
    // Removes the entry whose call is still in progress. PID 0x30 stays registered because late
    // was added before, so it also keeps its place ahead of 0x31.
    dev.RemovePid(0x30, first.Callback());
  };
  dev.AddPid(0x30, 1, first.Callback());
  dev.AddPid(0x30, 0, second.Callback());
  const auto p30 = PacketOn(0x30);
  dev.ProcessTSPacket(p30.data());
  EXPECT_EQ(first.packets.size(), 1u);
  EXPECT_EQ(second.packets.size(), 0u) << "removed during the walk, so skipped";
  EXPECT_EQ(late.packets.size(), 0u) << "added during the walk: from the next packet on";
  // Only late is left on this PID, so first keeps its count of one.
  dev.ProcessTSPacket(p30.data());
  EXPECT_EQ(first.packets.size(), 1u);
  EXPECT_EQ(late.packets.size(), 1u);
  EXPECT_EQ(dev.FilterPids(), (std::vector<uint16_t>{0x30, 0x31}));
}

// Emptying the table takes away the guide parser's PID as well, so the parser has to be told to
// stop. It stays with the device, and the test goes on reading it through a plain pointer.
TEST(PidTable, ClearPidsStopsTheGuideParser) {
  struct TParser : IGuideParser {
    void SetService(const core::TTuningRec&) override {}
    void SetPid(uint16_t) override {}
    uint16_t Pid() const override { return 0x12; }
    void Stop() override { ++stops; }
    bool ProcessPacket(const uint8_t*) override { return true; }
    int stops = 0;
  };
  // Supplies only the ordinary guide parser and null for the other kinds. It is declared before
  // the device, so it is destroyed after the device that holds a pointer to it.
  struct TFactory : IGuideParserFactory {
    std::unique_ptr<IGuideParser> CreateEPGParser(uint16_t) override {
      auto p = std::make_unique<TParser>();
      // The device owns the parser; this pointer is good only as long as the device keeps it.
      made = p.get();
      return p;
    }
    std::unique_ptr<IGuideParser> CreateATSCEPGParser(win::HWND) override { return nullptr; }
    std::unique_ptr<IGuideParser> CreatePremiereParser() override { return nullptr; }
    std::unique_ptr<IPortalParser> CreatePortalParser(win::HWND) override { return nullptr; }
    TParser* made = nullptr;
  } factory;
  TFakeDevice dev;
  dev.SetParserFactory(&factory);
  ASSERT_TRUE(dev.Open());
  core::TTuningRec t;
  t.TunerType = core::ttSatellite;
  t.Frequency = 11836;
  // The parser is created and its PID registered by now, so there is something for the clearing
  // below to stop.
  ASSERT_TRUE(dev.SetTuner(t));
  ASSERT_NE(factory.made, nullptr);
  EXPECT_TRUE(dev.HasPid(0x12));
  // PID 8191 with an empty callback clears the whole table, the guide PID included.
  dev.RemovePidCallback(8191, TPidCallback{});
  EXPECT_EQ(dev.FilterCount(), 0);
  EXPECT_EQ(factory.made->stops, 1);
  EXPECT_EQ(dev.EPGParser(), factory.made) << "stopped, not freed";
}

TEST(DVBTBandwidth, CodesThenFrequency) {
  struct Row { uint32_t freq; uint8_t code; uint8_t mhz; };
  // Codes 0 to 2 and 6 to 8 settle the bandwidth even with frequency 0. For the other codes the
  // frequency decides, and it may come in MHz or kHz: 227 and 226000 give 7, while 228 and 227001
  // give 8. The value 9999 still counts as MHz, since as kHz it would lie far below the limit and
  // give 7.
  const Row rows[] = {{0, 0, 6}, {0, 6, 6}, {0, 1, 7}, {0, 7, 7}, {0, 2, 8}, {0, 8, 8},
                      {227, 3, 7}, {228, 3, 8}, {226000, 9, 7}, {227001, 9, 8}, {9999, 255, 8}};
  for (const Row& r : rows) EXPECT_EQ(GetDVBTBandwidth(r.freq, r.code), r.mhz) << r.freq << "/" << int(r.code);
}

}  // namespace
}  // namespace hardware::test
