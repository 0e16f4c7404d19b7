#pragma once
// One simulated tuner: the registers a driver writes (pending until committed
// together), the outdoor unit on its input, the carrier it finds in the world
// and locks to after the carrier's delay, signal statistics, a hardware PID
// filter with a number of slots, and the delivery of transport-stream samples
// to whoever is attached: on its own streaming thread, or by Pump in tests.
// The streaming thread never holds the frontend's lock while it calls the
// receiver.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "sim/tuner/Odu.h"
#include "sim/tuner/TsSource.h"
#include "sim/tuner/World.h"

namespace sim {

// Polarisation values of the tuning registers (the BDA ones).
enum : int32_t { PolNotSet = -1, PolNotDefined = 0, PolLinearH = 1, PolLinearV = 2, PolCircularL = 3, PolCircularR = 4 };

struct TuningRegisters {
  uint32_t frequencyKHz = 0;
  int32_t polarisation = PolNotSet;
  uint32_t lofLowKHz = 0, lofHighKHz = 0, switchKHz = 0;  // 0: the LNB's usual 9750/10600/11700 MHz
  uint32_t symbolRate = 0;   // kS/s
  int32_t modulation = -1;   // BDA modulation type; -1 or 0 leaves it open
  int32_t innerFec = -1;
  int32_t inversion = -1;
  uint32_t bandwidthMHz = 0;
  uint32_t range = 0xFFFFFFFF;  // committed-switch port as a range value (0, 1, 256, 257), or not set
  friend bool operator==(const TuningRegisters&, const TuningRegisters&) = default;
};

struct SignalStats {
  bool present = false;
  bool locked = false;
  int32_t strength = 0;
  int32_t quality = 0;
};

struct DeliveryCounters {
  uint64_t samples = 0;
  uint64_t bytes = 0;
  uint64_t samplesDetached = 0;  // delivered while nothing was attached
  std::map<uint16_t, uint64_t> packetsPerPid;
};

class Frontend {
public:
  using Sink = std::function<void(const uint8_t* data, size_t length)>;

  Frontend(std::shared_ptr<const World> world, TunerSpec spec);
  ~Frontend();
  Frontend(const Frontend&) = delete;
  Frontend& operator=(const Frontend&) = delete;

  const TunerSpec& Spec() const { return spec_; }
  Odu& ODU() { return *odu_; }

  // Pending registers; Commit applies them all at once.
  void Write(const std::function<void(TuningRegisters&)>& change);
  TuningRegisters Pending();
  TuningRegisters Committed();
  void Commit();
  // The L-band frequency (satellite) the last commit tuned, MHz.
  uint32_t IntermediateMHz();

  SignalStats Statistics();
  // The carrier the tuner sits on now, or null.
  const Carrier* Tuned();

  // Hardware PID filter: false when all slots are taken (or there is none).
  // An empty map passes the whole stream.
  bool MapPid(uint16_t pid);
  bool UnmapPid(uint16_t pid);
  std::vector<uint16_t> MappedPids();

  // The receiver of samples; Detach waits for a running delivery (unless
  // called from the delivery itself).
  void Attach(Sink sink);
  void Detach();
  // The streaming thread.
  void Start();
  void Stop();
  bool Streaming();
  // Delivers up to n samples on the calling thread (only while not streaming);
  // returns how many were delivered.
  size_t Pump(size_t n);
  DeliveryCounters Counters();

private:
  struct Lock {
    const Carrier* carrier = nullptr;
    bool locked = false;
  };
  Lock ResolveLocked(uint64_t now);
  // The carrier the committed registers find now, and since when its path stands.
  const Carrier* FindCarrier(uint64_t& since);
  const Carrier* FindSatCarrier(uint64_t& since);
  void SwitchSource(const Carrier* carrier);
  size_t NextSampleSize();
  size_t Produce(std::vector<uint8_t>& out, size_t size);
  void Count(const uint8_t* data, size_t n, bool attached);
  void Deliver(std::unique_lock<std::mutex>& lk, std::vector<uint8_t>& buffer, size_t n);
  void Run();

  const std::shared_ptr<const World> world_;
  const TunerSpec spec_;
  std::unique_ptr<Odu> odu_;

  std::mutex m_;
  std::condition_variable cv_;
  TuningRegisters pending_, committed_;
  uint32_t ifMHz_ = 0;
  bool committedOnce_ = false;
  uint64_t commitTick_ = 0;
  uint64_t generation_ = 0;  // counts commits
  const Carrier* carrier_ = nullptr;
  std::unique_ptr<TsSource> source_;
  uint64_t playStart_ = 0;
  uint64_t firstDue_ = 0;
  std::map<const Carrier*, std::shared_ptr<const TsContent>> contents_;
  uint64_t tunes_ = 0;
  std::vector<uint16_t> mapped_;
  std::vector<uint8_t> carry_;  // filter input not yet aligned to a packet
  std::mt19937_64 sizeRng_;
  size_t sizeIndex_ = 0;
  std::shared_ptr<Sink> sink_;
  bool inFlight_ = false;
  std::thread::id deliveryThread_;
  DeliveryCounters counters_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace sim
