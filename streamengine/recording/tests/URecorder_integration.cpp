// A recording fed by a tuner: the recorder's packet callback registered on the
// tuner base, raw stream runs of any length split and dispatched by the tuner,
// and the parts on disk compared packet by packet with the recorded PIDs.
#include <gtest/gtest.h>

#include "hardware/tuner/UHardware.h"
#include "streamengine/recording/URecorder.h"
#include "streamengine/tests/StreamFiles.h"
#include "testing/TempDir.h"

namespace streamengine::test {
namespace {

class TTestTuner : public hardware::TDVBHardware {
public:
  TTestTuner() : TDVBHardware(Entry()) {}
  // Closing here, not in the base destructor, lets virtual calls still reach the overrides of this
  // class.
  ~TTestTuner() override { Close(); }
  bool OpenDevice() override { return true; }
  bool RunDevice() override { return true; }
  bool TuneDevice(const core::TTuningRec&, bool) override { return true; }
  void StopDevice() override {}
  void CloseDevice() override {}

private:
  // Static because it runs to supply the base constructor's argument, before there is an object to
  // call it on.
  static hardware::TDeviceEntry Entry() {
    hardware::TDeviceEntry e;
    e.Valid = true;
    e.Name = "Test tuner";
    e.TunerType = core::ttSatellite;
    return e;
  }
};

TEST(RecorderOnTuner, RecordsTheRegisteredPidsAcrossSplitsWhateverTheRunLengths) {
  testing_support::TempDir dir;
  const TPidInfo pids = {{0x0000, pkPAT}, {0x0064, pkPMT}, {0x0100, pkH264Video}, {0x0101, pkAC3Audio}};
  // Six of the eight PIDs in the list are recorded. Taken in even turns, 15000 packets give 11250
  // to record, and at 5577 packets to a 1 MiB part that makes two full parts and one of 96, hence
  // three files and no Recording-03.ts.
  const auto stream = NumberedPackets(15000, {0x0000, 0x0100, 0x0100, 0x0200, 0x0101, 0x1FFF, 0x0100, 0x0064});
  std::vector<TsPacket> expected;
  for (const auto& p : stream)
    if (auto pid = testing_support::PacketPid(p); pid != 0x0200 && pid != 0x1FFF) expected.push_back(p);

  TTestTuner tuner;
  TRecorder recorder;
  recorder.SetSplitSize(1);
  recorder.Start(pids, dir.file("Recording.ts"));
  for (const auto& e : pids) ASSERT_EQ(tuner.AddPid(e.Pid, 0, recorder.PacketCallback()), com::S_OK);

  const auto bytes = testing_support::Concat(stream);
  // Lengths such as 1, 187 and 189 end runs in the middle of a packet, so the tuner must carry the
  // unfinished piece over to the next call. The list repeats until the stream is used up, and the
  // last run is cut to what is left.
  const size_t runs[] = {1, 187, 188, 189, 4096, 65536, 100000};
  for (size_t at = 0, i = 0; at < bytes.size(); ++i) {
    const size_t n = std::min(runs[i % std::size(runs)], bytes.size() - at);
    tuner.ProcessBuffer(bytes.data() + at, int32_t(n));
    at += n;
  }
  // Once stopped, the recorder refuses packets, so the order is stop first and unregister after.
  // RemovePid needs the same callback that AddPid was given.
  recorder.Stop();
  for (const auto& e : pids) tuner.RemovePid(e.Pid, recorder.PacketCallback());

  // The parts are joined in order, so a packet lost, doubled or moved at a split shows up in the
  // comparison.
  std::vector<TsPacket> recorded;
  for (const char* name : {"Recording.ts", "Recording-01.ts", "Recording-02.ts"}) {
    const auto part = dir.readBytes(name);
    ASSERT_EQ(part.size() % 188, 0u) << name;
    EXPECT_LE(part.size(), 1048576u) << name;
    for (const auto& p : SplitPackets(part)) recorded.push_back(p);
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("Recording-03.ts")));
  ASSERT_EQ(recorded.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(recorded[i], expected[i]) << "packet " << i;
}

}  // namespace
}  // namespace streamengine::test
