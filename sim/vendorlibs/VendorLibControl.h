#pragma once
// The test side of the simulated vendor driver libraries (shared objects
// built from lib/ under the file names the program loads). Each library
// exports SimVendorLibControl, which hands out its ILibraryControl: scripted
// answers, the record of every call, named data (device strings, info words),
// the world hook it drives, and callbacks fired from the library's own thread.
// Every library loaded (every copy) has state of its own.
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace sim::vendorlibs {

inline constexpr char kControlEntry[] = "SimVendorLibControl";

struct LibCall {
  std::string entry;
  std::vector<int64_t> args;   // scalar arguments in order (handles, lengths, flags)
  std::vector<uint8_t> bytes;  // the data a pointer argument carried (message, PIDs little-endian, text)
  std::thread::id thread;
};

// A SkyStar2 tuner block as the simulated SkyDLL decodes it for the world.
struct SkyTuning {
  uint32_t kind = 0;  // the adapter's reception kind: 1 cable, 2 terrestrial, 3 ATSC, other satellite
  uint32_t frequencyKHz = 0;
  uint32_t lofKHz = 0;       // satellite
  uint32_t symbolRate = 0;   // kS/s
  uint32_t fec = 0;
  uint32_t polarisation = 0; // satellite: 0 H, 1 V, 2 L, 3 R; 10 switches the LNB supply off
  uint32_t band = 0;         // satellite: 1 high band (22 kHz tone)
  uint32_t switchWord = 0;   // 0x1000n tone burst (n 4: B), 0x2000n committed switch (n: port bits)
  int32_t modulation = -1;   // cable: 3..7 16..256-QAM, -1 open
  uint32_t bandwidthMHz = 0; // terrestrial and ATSC
};
struct SkyTunerStatus {
  bool locked = true;
  uint32_t level = 0;  // 0..100
};

// What the libraries drive: the simulated tuner world, or a test's stand-in.
// Every default accepts and does nothing.
class IWorldHook {
public:
  virtual ~IWorldHook() = default;
  // A tuner the driver reaches by its hardware index (the tuner filter's pin medium id).
  virtual bool HasTuner(uint32_t hardwareIndex) { return true; }
  // A raw DiSEqC message followed by a tone burst (0 none, 1 A, 2 B).
  virtual bool Diseqc(uint32_t hardwareIndex, const uint8_t* message, size_t length, int burst) { return true; }
  virtual bool AntennaPower(uint32_t hardwareIndex, bool on) { return true; }
  // The one device of an Afatech library: its PID map and channel bandwidth.
  virtual bool PidMap(const std::vector<uint16_t>& pids) { return true; }
  virtual void Bandwidth(uint32_t mhz) {}
  // A SkyStar2 adapter, by its number in the adapter list: tuning, status,
  // raw DiSEqC, and the receiver of its stream (empty: none).
  virtual bool SkyTune(uint32_t adapter, const SkyTuning& tuning) { return true; }
  virtual SkyTunerStatus SkyStatus(uint32_t adapter) { return {}; }
  virtual bool SkyDiseqc(uint32_t adapter, const uint8_t* message, size_t length) { return true; }
  virtual void SkyStream(uint32_t adapter, std::function<void(const uint8_t*, size_t)> sink) {}
  // A message a library posts to a window of the program (by its 32-bit handle); false when it is gone.
  virtual bool PostWindowMessage(uint32_t window, uint32_t message, uint64_t wParam, int64_t lParam) { return false; }
};

class ILibraryControl {
public:
  // Forgets answers, calls, data, world and fired callbacks' results.
  virtual void Reset() = 0;
  // The status (or result) every later call of the entry gives, until reset.
  virtual void SetAnswer(const std::string& entry, int64_t result) = 0;
  // The statuses of the next calls, before any SetAnswer one.
  virtual void QueueAnswers(const std::string& entry, std::vector<int64_t> results) = 0;
  virtual std::vector<LibCall> Calls() = 0;
  virtual std::vector<LibCall> CallsOf(const std::string& entry) = 0;
  virtual void SetStrings(const std::string& key, std::vector<std::string> values) = 0;
  virtual void SetValue(const std::string& key, int64_t value) = 0;
  // Not owned; null detaches.
  virtual void SetWorld(IWorldHook* world) = 0;
  // Runs a library event (see each library) on the library's own thread.
  virtual void Fire(const std::string& event, std::vector<int64_t> args, std::vector<std::string> texts) = 0;
  // Waits until every fired event has run.
  virtual void WaitIdle() = 0;

protected:
  ~ILibraryControl() = default;
};

}  // namespace sim::vendorlibs
