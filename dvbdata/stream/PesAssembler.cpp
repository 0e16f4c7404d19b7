#include "dvbdata/stream/PesAssembler.h"

#include "dvbdata/si/DvbUtils.h"
#include "dvbdata/stream/TsPacket.h"

namespace dvb {
namespace {

// Nine bytes of PES header and at least one of data before a length is trusted.
constexpr size_t MinPesBytes = 10;

}  // namespace

TPesAssembler::TPesAssembler(const TPesRules& rules) : rules_(rules) { buffer_.reserve(rules.Capacity); }

void TPesAssembler::Follow(TPidMatch match, uint16_t pid) {
  match_ = match;
  pid_ = pid;
  Reset();
}

void TPesAssembler::Reset() {
  buffer_.clear();
  assembling_ = false;
  lastContinuity_ = 0xFF;
}

void TPesAssembler::Finish(IPesSink& sink) {
  if (assembling_ && !buffer_.empty()) sink.OnPes(buffer_);
  buffer_.clear();
  assembling_ = false;
}

bool TPesAssembler::Push(std::span<const uint8_t> p, IPesSink& sink) {
  if (p.size() < TsPacketSize) return false;
  const uint16_t pid = uint16_t((p[1] & 0x1F) << 8 | p[2]);
  if (!Matches(pid)) return false;

  if (rules_.WatchContinuity) {
    // Following every PID, a packet of another PID than the last has no
    // counter to compare with.
    if (pid != lastPid_) lastContinuity_ = 0xFF;
    lastPid_ = pid;
    const uint8_t cc = p[3] & 0x0F;
    if (cc == lastContinuity_) return false;  // a repeated packet
    if (lastContinuity_ != 0xFF && cc != ((lastContinuity_ + 1) & 0x0F)) assembling_ = false;
    lastContinuity_ = cc;
  }

  const size_t offset = TsPayloadOffset(p.data(), rules_.MaxAdaptation);
  if (offset == 0) return false;
  const auto payload = p.subspan(offset, TsPacketSize - offset);

  if ((p[1] & 0x40) && (!rules_.StartNeedsZeroByte || payload[0] == 0)) {
    if (assembling_ && !buffer_.empty()) sink.OnPes(buffer_);
    buffer_.clear();
    assembling_ = true;
  }
  // Joining a stream mid-PES: wait for the next one to start.
  if (!assembling_) return true;

  if (buffer_.size() + payload.size() > rules_.Capacity) {
    if (rules_.OverflowAbandons) {
      assembling_ = false;
      buffer_.clear();
      return true;
    }
  } else {
    buffer_.insert(buffer_.end(), payload.begin(), payload.end());
  }

  // PES_packet_length 0 (unbounded) waits for the next unit start instead.
  const size_t declared = buffer_.size() >= 6 ? size_t(buffer_[4]) << 8 | buffer_[5] : 0;
  if (buffer_.size() >= MinPesBytes && declared >= rules_.MinBoundedLength && buffer_.size() >= declared + 6) {
    sink.OnPes(std::span<const uint8_t>(buffer_).first(declared + 6));
    buffer_.clear();
    assembling_ = false;
  }
  return true;
}

}  // namespace dvb
