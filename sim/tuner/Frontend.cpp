/*
 * Turns committed tuning registers into a found carrier, a lock after that carrier's delay, and
 * transport-stream samples. Commit copies the pending registers, drives the outdoor unit and drops
 * the old source. ResolveLocked then works out carrier and lock anew whenever Statistics, Tuned,
 * Pump or Run asks, so no timer tracks the lock. Pump and Run both hand samples out through
 * Deliver. One mutex guards the changing state: helpers such as ResolveLocked expect it held, and
 * Deliver frees it around the sink call.
 */
#include "sim/tuner/Frontend.h"

#include <algorithm>
#include <cstdlib>

#include "platform/rtl/Clock.h"

namespace sim {

namespace {

constexpr size_t kPacket = 188;
constexpr uint32_t kSatToleranceMHz = 5;
constexpr uint32_t kChannelToleranceKHz = 2000;
constexpr uint32_t kIdleWaitMs = 10;
constexpr uint32_t kNoRange = 0xFFFFFFFF;

uint64_t Now() { return rtl::Clock().TickCount64(); }

uint32_t OrDefault(uint32_t kHz, uint32_t mhz) { return kHz ? kHz / 1000 : mhz; }

// The BDA modulation type of a QAM order.
int32_t QamModulation(uint32_t qam) {
  switch (qam) {
    case 16: return 1;
    case 32: return 2;
    case 64: return 3;
    case 128: return 7;
    case 256: return 11;
    default: return 0;
  }
}

// A rate of 0 on either side matches anything. Otherwise one percent is allowed, but at least 1:
// an actual rate of 27500 takes 27225 to 27775.
bool SymbolRateMatches(uint32_t asked, uint32_t actual) {
  if (!asked || !actual) return true;
  const uint32_t tolerance = std::max<uint32_t>(1, actual / 100);
  return asked + tolerance >= actual && asked <= actual + tolerance;
}

}  // namespace

// The seed is read from spec_, as the parameter has been moved from; this needs spec_ declared
// before sizeRng_ in the class.
Frontend::Frontend(std::shared_ptr<const World> world, TunerSpec spec)
    : world_(std::move(world)), spec_(std::move(spec)), sizeRng_(spec_.samples.seed) {
  odu_ = std::make_unique<Odu>(spec_.odu, *world_);
}

Frontend::~Frontend() { Stop(); }

void Frontend::Write(const std::function<void(TuningRegisters&)>& change) {
  std::lock_guard g(m_);
  change(pending_);
}

TuningRegisters Frontend::Pending() {
  std::lock_guard g(m_);
  return pending_;
}

TuningRegisters Frontend::Committed() {
  std::lock_guard g(m_);
  return committed_;
}

uint32_t Frontend::IntermediateMHz() {
  std::lock_guard g(m_);
  return ifMHz_;
}

void Frontend::Commit() {
  std::lock_guard g(m_);
  committed_ = pending_;
  committedOnce_ = true;
  commitTick_ = Now();
  // The new generation ends the waits in Run. Dropping the source even for an unchanged carrier
  // makes the next ResolveLocked open a fresh one and restart the play clock.
  ++generation_;
  ++tunes_;
  SwitchSource(nullptr);
  const bool satellite = std::ranges::count(spec_.deliveries, Delivery::Satellite) > 0;
  if (satellite) {
    const uint32_t freq = committed_.frequencyKHz / 1000;
    const uint32_t lofLow = OrDefault(committed_.lofLowKHz, 9750);
    const uint32_t lofHigh = OrDefault(committed_.lofHighKHz, 10600);
    const uint32_t switchFreq = OrDefault(committed_.switchKHz, 11700);
    // With the defaults, 11836 MHz is in the high band and gives 11836 - 10600 = 1236 MHz.
    const bool high = lofHigh && freq >= switchFreq;
    const uint32_t lo = high ? lofHigh : lofLow;
    ifMHz_ = freq > lo ? freq - lo : lo - freq;
    const int32_t pol = committed_.polarisation;
    odu_->SetVoltage(pol == PolLinearH || pol == PolCircularL ? 18 : 13);
    odu_->SetTone(high);
    // A range names the committed-switch port; the driver sends it as DiSEqC.
    const uint32_t range = committed_.range;
    // The mask passes just 0, 1, 256 and 257. Bit 0 moves to data bit 2 and bit 8 to data bit 3:
    // range 257, horizontal, high band gives 0xFF; range 1, vertical, low band gives 0xF4.
    if (range != kNoRange && (range & ~0x101u) == 0) {
      const uint8_t data = uint8_t(0xF0 | (range & 1) << 2 | (range >> 8 & 1) << 3 | (pol == PolLinearH) << 1 | high);
      const uint8_t msg[] = {0xE0, 0x10, 0x38, data};
      odu_->SendDiseqc(msg, sizeof msg);
    }
  }
  cv_.notify_all();
}

const Carrier* Frontend::FindSatCarrier(uint64_t& since) {
  const auto route = odu_->Receive(ifMHz_);
  if (!route) return nullptr;
  // The later of commit and route start counts, so a route that stands only after the commit has
  // the lock delay measured from there.
  since = std::max(since, route->since);
  const Satellite* sat = world_->FindSat(route->orbital);
  if (!sat) return nullptr;
  for (const Transponder& t : sat->transponders) {
    const uint32_t off = t.tp.frequency > route->downlinkMHz ? t.tp.frequency - route->downlinkMHz
                                                             : route->downlinkMHz - t.tp.frequency;
    if (off <= kSatToleranceMHz && t.tp.polarisation == route->polarisation &&
        SymbolRateMatches(committed_.symbolRate, t.tp.symbolRate))
      return &t;
  }
  return nullptr;
}

const Carrier* Frontend::FindCarrier(uint64_t& since) {
  since = commitTick_;
  if (!committedOnce_) return nullptr;
  if (std::ranges::count(spec_.deliveries, Delivery::Satellite)) return FindSatCarrier(since);
  const uint32_t freq = committed_.frequencyKHz;
  for (const Channel& c : world_->Channels()) {
    if (!std::ranges::count(spec_.deliveries, c.delivery)) continue;
    if (freq + kChannelToleranceKHz < c.frequency || freq > c.frequency + kChannelToleranceKHz) continue;
    if (c.delivery == Delivery::Cable) {
      if (!SymbolRateMatches(committed_.symbolRate, c.symbolRate)) continue;
      if (committed_.modulation > 0 && c.qam && committed_.modulation != QamModulation(c.qam)) continue;
    }
    if (c.delivery == Delivery::Terrestrial && committed_.bandwidthMHz && committed_.bandwidthMHz != c.bandwidth)
      continue;
    return &c;
  }
  return nullptr;
}

void Frontend::SwitchSource(const Carrier* carrier) {
  carrier_ = carrier;
  source_.reset();
  carry_.clear();
  if (!carrier) return;
  // Content is kept per carrier for later tunes. A failed load stays null and is tried again at
  // the next switch; the carrier still counts as found, but nothing streams.
  auto& content = contents_[carrier];
  if (!content) content = TsContent::Load(carrier->ts);
  if (!content) return;
  source_ = std::make_unique<TsSource>(content, carrier->ts, tunes_ - 1);
  firstDue_ = source_->DueMs();  // a cut start is due at once, not after its offset's time
}

Frontend::Lock Frontend::ResolveLocked(uint64_t now) {
  uint64_t settled = 0;
  const Carrier* carrier = FindCarrier(settled);
  if (carrier != carrier_) {
    SwitchSource(carrier);
    // The play clock starts when the lock is due, not when this call notices: settled at 1000 with
    // a delay of 300 gives 1300.
    playStart_ = settled + (carrier ? carrier->lockDelayMs : 0);
  }
  return {carrier, carrier && now >= settled + carrier->lockDelayMs};
}

SignalStats Frontend::Statistics() {
  std::lock_guard g(m_);
  const Lock l = ResolveLocked(Now());
  SignalStats s;
  s.present = l.carrier != nullptr;
  s.locked = l.locked;
  if (l.carrier) s.strength = l.carrier->signal.strength;
  if (l.locked) s.quality = l.carrier->signal.quality;
  return s;
}

const Carrier* Frontend::Tuned() {
  std::lock_guard g(m_);
  return ResolveLocked(Now()).carrier;
}

bool Frontend::MapPid(uint16_t pid) {
  std::lock_guard g(m_);
  if (std::ranges::count(mapped_, pid)) return true;
  if (mapped_.size() >= spec_.pidSlots) return false;
  mapped_.push_back(pid);
  return true;
}

bool Frontend::UnmapPid(uint16_t pid) {
  std::lock_guard g(m_);
  return std::erase(mapped_, pid) > 0;
}

std::vector<uint16_t> Frontend::MappedPids() {
  std::lock_guard g(m_);
  return mapped_;
}

void Frontend::Attach(Sink sink) {
  std::lock_guard g(m_);
  sink_ = std::make_shared<Sink>(std::move(sink));
}

void Frontend::Detach() {
  std::unique_lock lk(m_);
  sink_.reset();
  // A sink that detaches itself runs on the delivery thread and would wait for its own return, so
  // that thread skips the wait.
  if (deliveryThread_ != std::this_thread::get_id()) cv_.wait(lk, [&] { return !inFlight_; });
}

size_t Frontend::NextSampleSize() {
  const SampleSizes& s = spec_.samples;
  size_t n = 0;
  switch (s.kind) {
    case SampleSizes::Fixed: n = s.sizes.empty() ? 0 : s.sizes[0]; break;
    case SampleSizes::List: n = s.sizes.empty() ? 0 : s.sizes[sizeIndex_++ % s.sizes.size()]; break;
    case SampleSizes::Random:
      n = std::uniform_int_distribution<uint32_t>(std::min(s.min, s.max), std::max(s.min, s.max))(sizeRng_);
      break;
  }
  return n ? n : kPacket * 100;
}

size_t Frontend::Produce(std::vector<uint8_t>& out, size_t size) {
  out.resize(size);
  if (mapped_.empty()) return source_->Read(out.data(), size);
  // The filter takes whole packets out of as much stream as one sample holds.
  const size_t start = carry_.size();
  // New bytes go behind the last call's leftover. In step, a leftover of 100 and a size of 1880
  // give 1980 bytes: ten packets are examined and 100 bytes stay.
  carry_.resize(start + size);
  carry_.resize(start + source_->Read(carry_.data() + start, size));
  size_t n = 0, i = 0;
  while (i + kPacket <= carry_.size()) {
    if (carry_[i] != 0x47) {
      ++i;
      continue;
    }
    const uint16_t pid = uint16_t((carry_[i + 1] & 0x1F) << 8 | carry_[i + 2]);
    if (std::ranges::count(mapped_, pid)) {
      // The leftover can push the output past size: 100 kept bytes and a size of 100 can yield one
      // packet of 188.
      if (n + kPacket > out.size()) out.resize(n + kPacket);
      std::copy_n(carry_.begin() + ptrdiff_t(i), kPacket, out.begin() + ptrdiff_t(n));
      n += kPacket;
    }
    i += kPacket;
  }
  carry_.erase(carry_.begin(), carry_.begin() + ptrdiff_t(i));
  return n;
}

void Frontend::Count(const uint8_t* data, size_t n, bool attached) {
  ++counters_.samples;
  counters_.bytes += n;
  if (!attached) ++counters_.samplesDetached;
  for (size_t i = 0; i + kPacket <= n;) {
    if (data[i] != 0x47) {
      ++i;
      continue;
    }
    ++counters_.packetsPerPid[uint16_t((data[i + 1] & 0x1F) << 8 | data[i + 2])];
    i += kPacket;
  }
}

void Frontend::Deliver(std::unique_lock<std::mutex>& lk, std::vector<uint8_t>& buffer, size_t size) {
  const size_t n = Produce(buffer, size);
  if (n == 0) return;
  // This copy keeps the sink alive while the mutex is free and Attach or Detach may replace sink_.
  // An empty function counts as detached.
  const std::shared_ptr<Sink> sink = sink_;
  const bool attached = sink && *sink;
  Count(buffer.data(), n, attached);
  if (!attached) return;
  inFlight_ = true;
  deliveryThread_ = std::this_thread::get_id();
  lk.unlock();
  try {
    (*sink)(buffer.data(), n);
  } catch (...) {
    // A receiver's fault stays with the receiver.
  }
  lk.lock();
  inFlight_ = false;
  deliveryThread_ = {};
  cv_.notify_all();
}

size_t Frontend::Pump(size_t n) {
  std::unique_lock lk(m_);
  if (thread_.joinable()) return 0;
  std::vector<uint8_t> buffer;
  size_t done = 0;
  for (; done < n; ++done) {
    // Resolved again for each sample, because Deliver frees the mutex and a commit may come in
    // between.
    const Lock l = ResolveLocked(Now());
    if (!l.locked || !source_ || source_->Ended()) break;
    Deliver(lk, buffer, NextSampleSize());
  }
  return done;
}

void Frontend::Run() {
  std::unique_lock lk(m_);
  std::vector<uint8_t> buffer;
  while (!stop_) {
    const uint64_t now = Now();
    const uint64_t generation = generation_;
    auto changed = [&] { return stop_ || generation_ != generation; };
    const Lock l = ResolveLocked(now);
    if (!l.locked || !source_ || source_->Ended()) {
      // The short wait also picks up what no commit announces, such as the lock delay running out.
      rtl::Clock().WaitFor(lk, cv_, kIdleWaitMs, changed);
      continue;
    }
    if (carrier_->ts.pacing == Pacing::Pcr) {
      // Stream time is laid over the play clock: a start at 1300, a first due time of 4000 and a
      // next one of 4040 make the sample due at 1340.
      const uint64_t due = playStart_ + (source_->DueMs() - firstDue_);
      if (due > now) {
        rtl::Clock().WaitFor(lk, cv_, uint32_t(std::min<uint64_t>(due - now, 1000)), changed);
        continue;
      }
    }
    Deliver(lk, buffer, NextSampleSize());
    // A commit during the sink call clears carrier_, hence the check. Freeing the mutex gives
    // waiting threads a chance between samples.
    if (carrier_ && carrier_->ts.pacing == Pacing::Fast) {
      lk.unlock();
      std::this_thread::yield();
      lk.lock();
    }
  }
}

void Frontend::Start() {
  std::lock_guard g(m_);
  if (thread_.joinable()) return;
  stop_ = false;
  thread_ = std::thread(&Frontend::Run, this);
}

void Frontend::Stop() {
  {
    std::lock_guard g(m_);
    if (!thread_.joinable()) return;
    stop_ = true;
  }
  cv_.notify_all();
  // Run needs the mutex to see stop_, so it is free by now. The streaming thread cannot join
  // itself; when a sink calls Stop, the flag alone ends the loop.
  if (thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

bool Frontend::Streaming() {
  std::lock_guard g(m_);
  return thread_.joinable();
}

DeliveryCounters Frontend::Counters() {
  std::lock_guard g(m_);
  return counters_;
}

}  // namespace sim
