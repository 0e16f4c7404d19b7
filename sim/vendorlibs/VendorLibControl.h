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
