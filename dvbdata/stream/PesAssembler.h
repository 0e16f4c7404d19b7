#pragma once
// The one way PES packets are gathered from transport-stream packets of one
// PID. Consumers differ in how much adaptation field they allow, whether the
// continuity counter is watched, what counts as a unit start, how large a PES
// may grow and what a bounded PES_packet_length is; those are the rules.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace dvb {

// A 33-bit PTS or DTS from the five bytes of a PES header that carry it.
inline int64_t ReadPesTimestamp(const uint8_t* p) {
  return int64_t(p[0] >> 1 & 7) << 30 | int64_t(p[1]) << 22 | int64_t(p[2] >> 1) << 15 | int64_t(p[3]) << 7 |
         int64_t(p[4] >> 1);
}

class IPesSink {
public:
  // A PES, cut to its PES_packet_length when that is bounded; otherwise all
  // that was gathered until the next unit start.
  virtual void OnPes(std::span<const uint8_t> pes) = 0;

protected:
  ~IPesSink() = default;
};

struct TPesRules {
  uint8_t MaxAdaptation = 182;  // a longer adaptation field leaves no payload worth taking
  bool WatchContinuity = false;  // a repeated packet is skipped, a gap abandons the PES
  bool StartNeedsZeroByte = false;  // a unit start only counts when its payload starts with 0x00
  size_t Capacity = 65535 + 6;
  bool OverflowAbandons = false;  // else the payload that does not fit is left out
  size_t MinBoundedLength = 1;   // a PES_packet_length below this is treated as unbounded
};

class TPesAssembler {
public:
  enum class TPidMatch : uint8_t { None, One, Any };

  explicit TPesAssembler(const TPesRules& rules);

  // Which packets are gathered; a change abandons the PES in progress.
  void Follow(TPidMatch match, uint16_t pid = 0);
  // One 188-byte packet; true when it was of the PID followed and carried a
  // payload (taken, or passed over while waiting for a unit start).
  bool Push(std::span<const uint8_t> packet, IPesSink& sink);
  // Abandons the PES in progress and forgets the continuity counter.
  void Reset();
  // End of input: hands over the PES in progress as it stands.
  void Finish(IPesSink& sink);

private:
  bool Matches(uint16_t pid) const {
    return match_ == TPidMatch::Any || (match_ == TPidMatch::One && pid == pid_);
  }

  std::span<const uint8_t> Gathered() const { return {buffer_.get(), size_}; }

  TPesRules rules_;
  // A fixed block of the rules' capacity: filling it is a plain copy per packet.
  std::unique_ptr<uint8_t[]> buffer_;
  size_t size_ = 0;
  TPidMatch match_ = TPidMatch::None;
  uint16_t pid_ = 0;
  uint16_t lastPid_ = 0xFFFF;
  uint8_t lastContinuity_ = 0xFF;  // none yet
  bool assembling_ = false;
};

}  // namespace dvb
