/*
 * Lets a test drive the TDVBHardware logic without a tuner. The base calls the overridden
 * operations, which note the call and answer with the matching result flag, so a flag has to be
 * set before the operation it steers. PID filter updates are kept apart from the call list, as a
 * count and the latest set. Packets handed to a sink are copied, so a test can compare them after
 * the source buffer is gone.
 */
#pragma once
// A back-end for tests: records the device operations the base calls and
// answers them as told.
#include <string>
#include <vector>

#include "hardware/tuner/UHardware.h"

namespace hardware::test {

inline TDeviceEntry MakeEntry(core::TTunerType type = core::ttSatellite) {
  TDeviceEntry e;
  e.Valid = true;
  e.Name = "Fake tuner";
  e.DeviceID = "fake-0";
  e.DeviceNr = 0;
  e.TunerType = type;
  return e;
}

class TFakeDevice : public TDVBHardware {
public:
  explicit TFakeDevice(const TDeviceEntry& entry = MakeEntry()) : TDVBHardware(entry) {}
  // Closes while this class's overrides still exist; from the base destructor, virtual calls would
  // no longer reach them.
  ~TFakeDevice() override { Close(); }

  bool OpenDevice() override { calls.push_back("OpenDevice"); return openResult; }
  bool RunDevice() override { calls.push_back("RunDevice"); return runResult; }
  bool TuneDevice(const core::TTuningRec& t, bool needsDiSEqC) override {
    calls.push_back("TuneDevice");
    // Recorded before the throw, so a failed attempt can be checked too.
    tuned.push_back(t);
    if (tuneThrows) throw std::runtime_error("tuner gone");
    return tuneResult;
  }
  void StopDevice() override { calls.push_back("StopDevice"); }
  void CloseDevice() override { calls.push_back("CloseDevice"); }
  void ApplyPidFilter() override {
    ++applyCount;
    appliedPids = FilterPids();
  }
  void SwitchLNBOff() override { calls.push_back("SwitchLNBOff"); }

  int Count(const std::string& call) const {
    int n = 0;
    for (const auto& c : calls) n += c == call;
    return n;
  }

  std::vector<std::string> calls;
  std::vector<core::TTuningRec> tuned;
  std::vector<uint16_t> appliedPids;
  int applyCount = 0;
  bool openResult = true, runResult = true, tuneResult = true, tuneThrows = false;
};

// Collects the packets it receives, in order.
struct TPacketSink {
  void Packet(const uint8_t* p) {
    packets.emplace_back(p, p + 188);
    // Runs after the packet is stored, so the hook already finds it in packets.
    if (onPacket) onPacket(p);
  }
  TPidCallback Callback() { return PidMethod<&TPacketSink::Packet>(this); }
  std::vector<std::vector<uint8_t>> packets;
  std::function<void(const uint8_t*)> onPacket;
};

}  // namespace hardware::test
