#include "dvbdata/stream/PesAssembler.h"

#include <cstring>

#include "dvbdata/si/DvbUtils.h"
#include "dvbdata/stream/TsPacket.h"

namespace dvb {
namespace {

// Nine bytes of PES header and at least one of data before a length is trusted.
constexpr size_t MinPesBytes = 10;

}  // namespace

TPesAssembler::TPesAssembler(const TPesRules& rules)
    : rules_(rules), buffer_(std::make_unique_for_overwrite<uint8_t[]>(rules.Capacity)) {}

void TPesAssembler::Follow(TPidMatch match, uint16_t pid) {
  match_ = match;
  pid_ = pid;
  Reset();
}

void TPesAssembler::Reset() {
  size_ = 0;
  assembling_ = false;
  lastContinuity_ = 0xFF;
}

void TPesAssembler::Finish(IPesSink& sink) {
  if (assembling_ && size_ > 0) sink.OnPes(Gathered());
  size_ = 0;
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
    if (assembling_ && size_ > 0) sink.OnPes(Gathered());
    size_ = 0;
    assembling_ = true;
  }
  // Joining a stream mid-PES: wait for the next one to start.
  if (!assembling_) return true;

  if (size_ + payload.size() > rules_.Capacity) {
    if (rules_.OverflowAbandons) {
      assembling_ = false;
      size_ = 0;
      return true;
    }
  } else {
    std::memcpy(buffer_.get() + size_, payload.data(), payload.size());
    size_ += payload.size();
  }

  // PES_packet_length 0 (unbounded) waits for the next unit start instead.
  const size_t declared = size_ >= 6 ? size_t(buffer_[4]) << 8 | buffer_[5] : 0;
  if (size_ >= MinPesBytes && declared >= rules_.MinBoundedLength && size_ >= declared + 6) {
    sink.OnPes(Gathered().first(declared + 6));
    size_ = 0;
    assembling_ = false;
  }
  return true;
}

}  // namespace dvb
