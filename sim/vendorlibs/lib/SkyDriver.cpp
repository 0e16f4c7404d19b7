// The simulated SkyStar2 driver shared by every copy of the simulated SkyDLL.
// Handles are adapter numbers. Blocks are little-endian; see SkyDriver.h and
// the SkyDLL entries for their layouts.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "sim/vendorlibs/lib/SkyDriverImpl.h"

namespace sim::vendorlibs {
namespace {

// Length of one MPEG transport stream packet, the unit in which the filtered stream is stored.
constexpr size_t kPacket = 188;
// Bytes ahead of the ring's data. The header holds the read offset at 0, the write offset at 8 and
// the data size at 20.
constexpr uint32_t kRingHeader = 4096;
constexpr uint32_t kDefaultRing = 1024 * 1024;
constexpr uint32_t kMaxRing = 64 * 1024 * 1024;
constexpr uint32_t kRecordSize = 416, kMaxAdapters = 16;
constexpr uint32_t kTunerBlock = 128, kStreamBlock = 352, kSwitchBlock = 32, kPidBlock = 90, kMaskBlock = 160,
                   kRegisterBlock = 32, kDiseqcBlock = 20, kCapsBlock = 56, kMacBlock = 32;
// Codes of the stream sets. kAll is accepted only for closing; OpenStreams rejects it.
constexpr uint32_t kFiltered = 1024, kFull = 32768, kAll = 65535;
constexpr uint32_t kMaxListPids = 39;

enum : int32_t { kOk = 0, kBad = 1, kRefused = 2 };

uint32_t Get32(const uint8_t* b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
void Put32(uint8_t* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
uint16_t Get16(const uint8_t* b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }
void Put16(uint8_t* b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}

// The stream number of a stream set, and the cell its block marks with 0x1FFF.
uint32_t StreamNumber(uint32_t set) { return set == kFiltered ? 10 : set == kFull ? 15 : 0; }
// Stream 10 gives byte offset 4 * 27 = 108 and stream 15 gives 4 * 32 = 128.
size_t MarkCell(uint32_t stream) { return 4 * (stream + 17); }

// A stream block as the back-end writes it: a known set and 0x1FFF in the
// cell of its stream number (either stream's cell for all streams).
bool ValidStreamBlock(const uint8_t* b, uint32_t& set) {
  set = Get32(b, 0);
  if (set == kAll) return Get32(b, MarkCell(10)) == 0x1FFF || Get32(b, MarkCell(15)) == 0x1FFF;
  const uint32_t stream = StreamNumber(set);
  // Stream number 0 means the set is unknown, so such a block fails whatever its cells hold.
  return stream != 0 && Get32(b, MarkCell(stream)) == 0x1FFF;
}

// A byte ring in memory shared with the program. This class moves only the write offset; the read
// offset is left to whoever consumes the data through Address(). Equal offsets mean empty, so one
// byte always stays unused to tell a full ring from an empty one.
class Ring {
public:
  // The size is rounded up to whole words: a 2-byte ring takes (4096 + 2 + 3) / 4 = 1025 words.
  // The words start at zero, so both offsets are 0 and the ring begins empty.
  explicit Ring(uint32_t size) : size_(size), words_((kRingHeader + size + 3) / 4) { Header(20).store(size); }
  void* Address() { return words_.data(); }
  // Stores what fits (whole: all or nothing); returns the bytes stored.
  size_t Write(const uint8_t* data, size_t length, bool whole) {
    // Acquire makes the reader's finished work visible before its space is reused. The write
    // offset can be loaded relaxed because only this method stores it, and Driver calls it under
    // its mutex.
    const uint32_t read = Header(0).load(std::memory_order_acquire);
    const uint32_t write = Header(8).load(std::memory_order_relaxed);
    // The read offset lies in memory the program can write. A value outside the ring would spoil
    // the arithmetic below, so nothing is stored then.
    if (read >= size_) return 0;
    // With size 100, read 90 and write 10, 20 bytes are used and 79 are free.
    const uint32_t used = write >= read ? write - read : write + size_ - read;
    const size_t room = size_ - 1 - used;
    if (whole && room < length) return 0;
    const size_t n = std::min<size_t>(length, room);
    uint8_t* data0 = reinterpret_cast<uint8_t*>(words_.data()) + kRingHeader;
    // The copy is split where the data area ends. With size 100, write 95 and n 10, five bytes go
    // to the end and five to the start, and the write offset becomes 5.
    const size_t first = std::min<size_t>(n, size_ - write);
    std::memcpy(data0 + write, data, first);
    std::memcpy(data0, data + first, n - first);
    // Published only after both copies, with release order, so a reader that acquires the new
    // offset also sees the bytes before it.
    Header(8).store(uint32_t((write + n) % size_), std::memory_order_release);
    return n;
  }

private:
  std::atomic_ref<uint32_t> Header(size_t at) { return std::atomic_ref<uint32_t>(words_[at / 4]); }
  const uint32_t size_;
  std::vector<uint32_t> words_;
};

// State of one adapter; its index in Driver's vector is its handle. A ring exists only while a
// stream set is open, that is while openSet is not 0.
struct Adapter {
  SkyAdapterSpec spec;
  std::array<uint8_t, kTunerBlock> tuner{};
  std::vector<uint16_t> pids;
  uint32_t openSet = 0;
  bool streaming = false;
  std::map<uint32_t, uint32_t> registers;
  std::unique_ptr<Ring> ring;
  std::vector<uint8_t> carry;  // filtered-stream input not yet a whole packet
  // Bytes that reached an open, running stream but were not stored in its ring.
  uint64_t dropped = 0;
};

// One object serves both the library entries and the test control. m_ guards all its state, but
// calls into the world are made with m_ released, because the world feeds data back through
// Receive, which takes m_ again.
class Driver final : public SkyDriverApi, public ISkyDriver {
public:
  // ---- ISkyDriver
  void Reset() override {
    // The streaming adapters are collected first, since World() locks m_ itself. Their sinks are
    // withdrawn while the current world is still set and before the adapters are cleared.
    std::vector<uint32_t> streaming;
    {
      std::lock_guard lk(m_);
      for (uint32_t i = 0; i < adapters_.size(); ++i)
        if (adapters_[i].streaming) streaming.push_back(i);
    }
    for (uint32_t i : streaming) World().SkyStream(i, {});
    std::lock_guard lk(m_);
    adapters_.clear();
    listFails_ = false;
    ringSize_ = kDefaultRing;
    world_ = nullptr;
  }
  void SetAdapters(std::vector<SkyAdapterSpec> adapters) override {
    std::lock_guard lk(m_);
    // Replacing the list also discards tuner blocks, PID lists, registers and rings, and the
    // handles are numbered from 0 again.
    adapters_.clear();
    for (auto& spec : adapters) {
      adapters_.emplace_back();
      adapters_.back().spec = std::move(spec);
    }
  }
  void SetListFails(bool fails) override {
    std::lock_guard lk(m_);
    listFails_ = fails;
  }
  void SetRingSize(uint32_t bytes) override {
    std::lock_guard lk(m_);
    // At least 2 bytes, because one always stays free. The size applies to rings created by later
    // OpenStreams calls; open ones keep theirs.
    ringSize_ = std::clamp<uint32_t>(bytes, 2, kMaxRing);
  }
  void SetWorld(IWorldHook* world) override {
    std::lock_guard lk(m_);
    world_ = world;
  }
  size_t Receive(uint32_t adapter, const uint8_t* data, size_t length) override {
    std::lock_guard lk(m_);
    if (adapter >= adapters_.size()) return 0;
    Adapter& a = adapters_[adapter];
    if (!a.streaming || !a.ring || !data) return 0;
    // Sets other than the filtered one are stored as raw bytes: what fits goes in and the rest
    // counts as dropped.
    if (a.openSet != kFiltered) return Store(a, data, length);
    a.carry.insert(a.carry.end(), data, data + length);
    size_t stored = 0, i = 0;
    // Only whole packets are handled; a remainder waits in carry for the next call. From 400
    // aligned bytes two packets (376 bytes) are taken and 24 are kept.
    while (i + kPacket <= a.carry.size()) {
      // 0x47 is the sync byte that starts a transport packet. Without it the scan moves on one
      // byte at a time until it finds alignment again.
      if (a.carry[i] != 0x47) {
        ++i;
        continue;
      }
      // The PID is 13 bits: the low five of the second byte and all of the third. Bytes 0x41 0x00
      // give 0x0100, which is 256.
      const uint16_t pid = uint16_t((a.carry[i + 1] & 0x1F) << 8 | a.carry[i + 2]);
      // Packets of unlisted PIDs are skipped without counting as dropped. An empty list therefore
      // lets nothing through.
      if (std::ranges::count(a.pids, pid)) stored += Store(a, a.carry.data() + i, kPacket, true);
      i += kPacket;
    }
    a.carry.erase(a.carry.begin(), a.carry.begin() + ptrdiff_t(i));
    return stored;
  }
  std::vector<uint16_t> FilteredPids(uint32_t adapter) override {
    std::lock_guard lk(m_);
    return adapter < adapters_.size() ? adapters_[adapter].pids : std::vector<uint16_t>{};
  }
  std::vector<uint8_t> TunerBlock(uint32_t adapter) override {
    std::lock_guard lk(m_);
    if (adapter >= adapters_.size()) return {};
    return {adapters_[adapter].tuner.begin(), adapters_[adapter].tuner.end()};
  }
  uint32_t OpenStreamSet(uint32_t adapter) override {
    std::lock_guard lk(m_);
    return adapter < adapters_.size() ? adapters_[adapter].openSet : 0;
  }
  bool Streaming(uint32_t adapter) override {
    std::lock_guard lk(m_);
    return adapter < adapters_.size() && adapters_[adapter].streaming;
  }
  uint32_t Register(uint32_t adapter, uint32_t number) override {
    std::lock_guard lk(m_);
    if (adapter >= adapters_.size()) return 0;
    auto it = adapters_[adapter].registers.find(number);
    return it == adapters_[adapter].registers.end() ? 0 : it->second;
  }
  uint64_t Dropped(uint32_t adapter) override {
    std::lock_guard lk(m_);
    return adapter < adapters_.size() ? adapters_[adapter].dropped : 0;
  }

  // ---- SkyDriverApi
  int32_t ListAdapters(uint8_t* list, uint32_t size, uint32_t* count) override {
    std::lock_guard lk(m_);
    if (listFails_ || !list || !count) return kBad;
    // Limited by the caller's count, the fixed maximum and the buffer. A count of 20 with 1000
    // bytes gives min(20, 16, 1000 / 416 = 2) = 2 records.
    const uint32_t room = std::min({*count, kMaxAdapters, size / kRecordSize});
    const uint32_t n = std::min<uint32_t>(room, uint32_t(adapters_.size()));
    for (uint32_t i = 0; i < n; ++i) {
      uint8_t* r = list + size_t(i) * kRecordSize;
      const SkyAdapterSpec& s = adapters_[i].spec;
      std::memset(r, 0, kRecordSize);
      Put32(r, 0, s.key);
      std::copy(s.mac.begin(), s.mac.end(), r + 4);
      Put32(r, 12, s.kind);
      Put32(r, 16, s.needsPidFilter);
      // At most 31 characters are written as 16-bit units, so the cleared record always leaves a
      // zero unit after the name.
      for (size_t c = 0; c < s.name.size() && c < 31; ++c) Put16(r, 28 + 2 * c, uint16_t(s.name[c]));
    }
    *count = n;
    return kOk;
  }
  int32_t FindAdapter(const uint32_t* key) override {
    std::lock_guard lk(m_);
    if (adapters_.empty()) return -1;
    if (!key || *key == 0) return 0;
    for (size_t i = 0; i < adapters_.size(); ++i)
      if (adapters_[i].spec.key == *key) return int32_t(i);
    return -1;
  }
  int32_t TunerSet(uint32_t h, const uint8_t* b, uint32_t size) override {
    SkyTuning t;
    {
      std::lock_guard lk(m_);
      if (!Valid(h, b, size, kTunerBlock) || Get32(b, 40) != 1) return kBad;
      // The block is saved before the world is asked, so it stays in place even when the tuning is
      // refused. TunerGet takes its frequency from here.
      std::copy_n(b, kTunerBlock, adapters_[h].tuner.begin());
      t = {adapters_[h].spec.kind, Get32(b, 0), Get32(b, 4), Get32(b, 8), Get32(b, 12), Get32(b, 16),
           Get32(b, 20), Get32(b, 24), int32_t(Get32(b, 28)), Get32(b, 72)};
    }
    return World().SkyTune(h, t) ? kOk : kRefused;
  }
  int32_t TunerGet(uint32_t h, uint8_t* b, uint32_t size) override {
    uint32_t frequency;
    {
      std::lock_guard lk(m_);
      if (!Valid(h, b, size, kTunerBlock)) return kBad;
      frequency = Get32(adapters_[h].tuner.data(), 0);
    }
    const SkyTunerStatus s = World().SkyStatus(h);
    // The caller's block is output only. Without a lock its frequency and lock cells read 0, while
    // the level, capped at 100, is still reported.
    std::memset(b, 0, kTunerBlock);
    Put32(b, 0, s.locked ? frequency : 0);
    Put32(b, 32, s.locked ? 1 : 0);
    Put32(b, 80, std::min<uint32_t>(s.level, 100));
    return kOk;
  }
  int32_t Capabilities(uint32_t h, uint8_t* b, uint32_t size) override {
    std::lock_guard lk(m_);
    if (!Valid(h, b, size, kCapsBlock)) return kBad;
    Put32(b, 0, adapters_[h].spec.kind);
    return kOk;
  }
  int32_t MacAddress(uint32_t h, uint8_t* b, uint32_t size) override {
    std::lock_guard lk(m_);
    if (!Valid(h, b, size, kMacBlock)) return kBad;
    std::copy(adapters_[h].spec.mac.begin(), adapters_[h].spec.mac.end(), b);
    return kOk;
  }
  int32_t OpenStreams(uint32_t h, const uint8_t* b, uint32_t size) override {
    std::lock_guard lk(m_);
    uint32_t set = 0;
    if (!Valid(h, b, size, kStreamBlock) || !ValidStreamBlock(b, set) || set == kAll) return kBad;
    Adapter& a = adapters_[h];
    // An adapter has one open set at a time; it must be closed before another can be opened, even
    // the same one.
    if (a.openSet != 0) return kRefused;
    a.openSet = set;
    // Every opening gets a fresh, empty ring. Clearing carry keeps a partial packet of an earlier
    // stream from being joined to the new data.
    a.ring = std::make_unique<Ring>(ringSize_);
    a.carry.clear();
    return kOk;
  }
  int32_t CloseStreams(uint32_t h, const uint8_t* b, uint32_t size) override {
    bool wasStreaming;
    {
      std::lock_guard lk(m_);
      uint32_t set = 0;
      if (!Valid(h, b, size, kStreamBlock) || !ValidStreamBlock(b, set)) return kBad;
      Adapter& a = adapters_[h];
      // kAll closes whatever is open and also succeeds when nothing is. A specific set must be the
      // open one.
      if (set != kAll && set != a.openSet) return kRefused;
      wasStreaming = a.streaming;
      a.streaming = false;
      a.openSet = 0;
      // Frees the memory that RingAddress handed out, so the program must not use that address
      // after closing.
      a.ring.reset();
    }
    if (wasStreaming) World().SkyStream(h, {});
    return kOk;
  }
  int32_t Streaming(uint32_t h, const uint8_t* b, uint32_t size, bool start) override {
    {
      std::lock_guard lk(m_);
      if (!Valid(h, b, size, kSwitchBlock)) return kBad;
      Adapter& a = adapters_[h];
      // The block must name the open set, and its second cell must agree with the entry: 1 to
      // start, anything else to stop.
      if (Get32(b, 0) != a.openSet || a.openSet == 0 || (Get32(b, 4) == 1) != start) return kBad;
      // Set before the world receives the sink, since Receive discards data while the flag is
      // false.
      a.streaming = start;
    }
    if (start)
      World().SkyStream(h, [this, h](const uint8_t* data, size_t n) { Receive(h, data, n); });
    else
      World().SkyStream(h, {});
    return kOk;
  }
  int32_t MaskPidSet(uint32_t h, const uint8_t* b, uint32_t size) override {
    std::lock_guard lk(m_);
    // Only the two mask cells are checked; nothing is stored, and the filtered stream goes by the
    // PID list alone.
    return Valid(h, b, size, kMaskBlock) && Get32(b, 0) == 0x8000 && Get32(b, 132) == 0x8000 ? kOk : kBad;
  }
  int32_t PidListGet(uint32_t h, uint8_t* b, uint32_t size) override {
    std::lock_guard lk(m_);
    if (!Valid(h, b, size, kPidBlock) || Get32(b, 0) != kFiltered) return kBad;
    const auto& pids = adapters_[h].pids;
    // The cell at 4 carries the caller's capacity in and the number of PIDs written out.
    const uint32_t n = std::min({Get32(b, 4), kMaxListPids, uint32_t(pids.size())});
    Put32(b, 4, n);
    for (uint32_t i = 0; i < n; ++i) Put16(b, 8 + 2 * i, pids[i]);
    return kOk;
  }
  int32_t PidListSet(uint32_t h, const uint8_t* b, uint32_t size) override {
    std::lock_guard lk(m_);
    if (!Valid(h, b, size, kPidBlock) || Get32(b, 0) != kFiltered) return kBad;
    // The 39 PIDs from offset 8 end at 8 + 78 = 86, where the add flag sits; its four bytes
    // complete the 90-byte block.
    const uint32_t n = Get32(b, 4), add = Get32(b, 86);
    if (n > kMaxListPids || add > 1) return kBad;
    auto& pids = adapters_[h].pids;
    for (uint32_t i = 0; i < n; ++i) {
      const uint16_t pid = Get16(b, 8 + 2 * i);
      // Adding skips PIDs already listed, and removing an absent one changes nothing, so repeating
      // a request is harmless.
      if (add && !std::ranges::count(pids, pid)) pids.push_back(pid);
      if (!add) std::erase(pids, pid);
    }
    return kOk;
  }
  int32_t RegisterGet(uint32_t h, uint8_t* b, uint32_t size) override {
    std::lock_guard lk(m_);
    if (!Valid(h, b, size, kRegisterBlock) || Get32(b, 4) != 1) return kBad;
    // A register that was never written is created here with the value 0.
    Put32(b, 8, adapters_[h].registers[Get32(b, 0)]);
    return kOk;
  }
  int32_t RegisterSet(uint32_t h, const uint8_t* b, uint32_t size) override {
    std::lock_guard lk(m_);
    if (!Valid(h, b, size, kRegisterBlock) || Get32(b, 4) == 1) return kBad;
    adapters_[h].registers[Get32(b, 0)] = Get32(b, 8);
    return kOk;
  }
  int32_t Diseqc(uint32_t h, const uint8_t* b, uint32_t size) override {
    {
      std::lock_guard lk(m_);
      // The message starts at offset 4, so 16 bytes is the most a 20-byte block can hold.
      if (!Valid(h, b, size, kDiseqcBlock) || Get32(b, 0) > 16) return kBad;
    }
    return World().SkyDiseqc(h, b + 4, Get32(b, 0)) ? kOk : kRefused;
  }
  int32_t RingAddress(uint32_t h, uint32_t stream, void** address) override {
    std::lock_guard lk(m_);
    if (h >= adapters_.size() || !address) return kBad;
    Adapter& a = adapters_[h];
    if (!a.ring || StreamNumber(a.openSet) != stream) return kBad;
    *address = a.ring->Address();
    return kOk;
  }

private:
  bool Valid(uint32_t h, const void* block, uint32_t size, uint32_t expected) const {
    // The size must match exactly; a larger block is rejected too. Callers hold m_.
    return h < adapters_.size() && block && size == expected;
  }
  // whole: all or nothing (the filtered stream moves whole packets).
  size_t Store(Adapter& a, const uint8_t* data, size_t n, bool whole = false) {
    const size_t stored = a.ring->Write(data, n, whole);
    a.dropped += n - stored;
    return stored;
  }
  // Locks m_ only to pick the hook, so it must not be called by code that already holds m_.
  IWorldHook& World() {
    std::lock_guard lk(m_);
    return world_ ? *world_ : acceptAll_;
  }

  std::mutex m_;
  std::vector<Adapter> adapters_;
  bool listFails_ = false;
  uint32_t ringSize_ = kDefaultRing;
  IWorldHook* world_ = nullptr;
  IWorldHook acceptAll_;
};

Driver& TheDriver() {
  static Driver driver;
  return driver;
}

}  // namespace

SkyDriverApi& SkyDriverInstance() { return TheDriver(); }
ISkyDriver& SkyDriverControl() { return TheDriver(); }

}  // namespace sim::vendorlibs
