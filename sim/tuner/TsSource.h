#pragma once
// A transport stream as a carrier sends it: the bytes of a file (or of memory)
// played in a loop or once, each packet stamped with its time from the
// stream's PCR so that a player can pace it, and damaged on the way by seeded
// impairments (bursts of garbage, transport-error bits, a start at a random
// byte after a retune).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sim/tuner/World.h"

namespace sim {

// The immutable content of a stream, shared by every player of it.
class TsContent {
public:
  // Reads the spec's file (or takes its bytes); null with a message when the
  // file cannot be read or is empty.
  static std::shared_ptr<const TsContent> Load(const TsSpec& spec, std::string* error = nullptr);
  explicit TsContent(std::vector<uint8_t> bytes);

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  // Milliseconds from the start of the pass at which the packet holding a
  // byte is due (from the PCRs; 0 throughout for a stream without two PCRs).
  uint32_t TimeAt(size_t offset) const;
  // Length of one pass in milliseconds.
  uint32_t Duration() const { return duration_; }

private:
  void ComputeTimes();
  std::vector<uint8_t> bytes_;
  std::vector<uint32_t> times_;  // per 188-byte chunk
  uint32_t duration_ = 0;
};

class TsSource {
public:
  // retune counts the tunes so far; with cutOnRetune every tune after the
  // first starts at a random byte.
  TsSource(std::shared_ptr<const TsContent> content, const TsSpec& spec, uint64_t retune = 0);

  // Up to n bytes of the damaged stream; 0 once a stream played once has ended.
  size_t Read(uint8_t* out, size_t n);
  // When the next byte is due, in milliseconds since play started.
  uint64_t DueMs() const;
  bool Ended() const { return ended_; }

private:
  void NextPacket();
  bool Chance(double rate);

  std::shared_ptr<const TsContent> content_;
  const bool loop_;
  const Impairments imp_;
  std::mt19937_64 rng_;
  size_t offset_ = 0;   // next content byte
  uint64_t passes_ = 0;
  std::vector<uint8_t> pending_;  // bytes produced but not yet read
  size_t pendingPos_ = 0;
  uint64_t pendingDue_ = 0;
  bool ended_ = false;
};

}  // namespace sim
