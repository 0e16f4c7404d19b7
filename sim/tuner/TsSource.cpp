/*
 * Turns a transport stream into timed, optionally damaged bytes. TsContent loads the bytes once
 * and derives a due time per 188-byte chunk from the PCRs; it is constant afterwards, so several
 * players can share it. Each TsSource keeps its own position, pass count and random generator.
 * Read drains a pending piece and has NextPacket produce the next, while DueMs tells a player when
 * the coming byte is due.
 */
#include "sim/tuner/TsSource.h"

#include <algorithm>
#include <optional>

#include "platform/rtl/Files.h"

namespace sim {

namespace {

constexpr size_t kPacket = 188;
constexpr uint64_t kPcrHz = 27'000'000;
// A PCR is a 33-bit base times 300 plus an extension of 0 to 299, so it wraps here.
constexpr uint64_t kPcrWrap = (uint64_t(1) << 33) * 300;
constexpr uint64_t kMaxPcrStep = 2 * kPcrHz;  // a longer gap is a discontinuity

struct PcrAt {
  size_t packet;
  uint64_t pcr;
};

// A PCR needs the sync byte, an adaptation field of at least 7 bytes (flags plus the 6-byte PCR)
// and the PCR flag; without them the bytes ReadPcr takes would mean something else.
std::optional<uint16_t> PcrPid(const uint8_t* p) {
  if (p[0] != 0x47 || !(p[3] & 0x20) || p[4] < 7 || !(p[5] & 0x10)) return std::nullopt;
  return uint16_t((p[1] & 0x1F) << 8 | p[2]);
}

// Call only after PcrPid has accepted the packet. A base of 90,000 gives 27,000,000 ticks, one
// second.
uint64_t ReadPcr(const uint8_t* p) {
  const uint64_t base = uint64_t(p[6]) << 25 | uint64_t(p[7]) << 17 | uint64_t(p[8]) << 9 | uint64_t(p[9]) << 1 | p[10] >> 7;
  return base * 300 + ((p[10] & 1) << 8 | p[11]);
}

}  // namespace

std::shared_ptr<const TsContent> TsContent::Load(const TsSpec& spec, std::string* error) {
  // Bytes in the spec take precedence: when they are empty the load fails and the file is not
  // tried. Refusing empty content matters to TsSource, which takes a remainder by the size.
  if (spec.bytes) {
    if (!spec.bytes->empty()) return std::make_shared<const TsContent>(*spec.bytes);
  } else {
    std::string data;
    if (!spec.file.empty() && rtl::ReadFileBytes(spec.file, data) && !data.empty())
      return std::make_shared<const TsContent>(std::vector<uint8_t>(data.begin(), data.end()));
  }
  if (error) *error = spec.bytes ? "empty stream" : "cannot read \"" + spec.file + "\"";
  return nullptr;
}

TsContent::TsContent(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) { ComputeTimes(); }

void TsContent::ComputeTimes() {
  // Rounded up so that a partial last packet also has a time; the PCR scan below looks at whole
  // packets only.
  const size_t packets = (bytes_.size() + kPacket - 1) / kPacket;
  times_.assign(packets, 0);
  // PCRs of the first PID that carries one, in stream order.
  std::vector<PcrAt> pcrs;
  std::optional<uint16_t> pid;
  for (size_t i = 0; i < bytes_.size() / kPacket; ++i) {
    const uint8_t* p = bytes_.data() + i * kPacket;
    auto found = PcrPid(p);
    if (!found || (pid && *found != *pid)) continue;
    pid = found;
    pcrs.push_back({i, ReadPcr(p)});
  }
  if (pcrs.size() < 2) return;
  // Elapsed 27 MHz ticks at each PCR; a jump backwards or too far forward is
  // bridged at the rate seen so far.
  std::vector<uint64_t> elapsed{0};
  for (size_t k = 1; k < pcrs.size(); ++k) {
    // Adding the wrap first keeps the difference positive: from 100 ticks before the wrap to 200
    // after it gives 300. A step backwards comes out as a huge one and fails the limit below.
    uint64_t step = (pcrs[k].pcr + kPcrWrap - pcrs[k - 1].pcr) % kPcrWrap;
    if (step > kMaxPcrStep) {
      const size_t gap = pcrs[k].packet - pcrs[k - 1].packet;
      const size_t sofar = pcrs[k - 1].packet - pcrs[0].packet;
      // If 40 packets took 1,080,000 ticks so far, a gap of 10 packets adds 270,000, or 10 ms. A
      // jump right after the first PCR has no rate to go by and adds nothing.
      step = sofar ? uint64_t(double(elapsed.back()) * double(gap) / double(sofar)) : 0;
    }
    elapsed.push_back(elapsed.back() + step);
  }
  auto toMs = [](uint64_t ticks) { return uint32_t(ticks / (kPcrHz / 1000)); };
  for (size_t k = 0; k + 1 < pcrs.size(); ++k) {
    const size_t a = pcrs[k].packet, b = pcrs[k + 1].packet;
    // Linear between two PCRs: 20 ms over 10 packets puts the fifth packet after the first PCR at
    // 10 ms. Packets before the first PCR keep time 0.
    for (size_t i = a; i < b; ++i) times_[i] = toMs(elapsed[k] + (elapsed[k + 1] - elapsed[k]) * (i - a) / (b - a));
  }
  // Beyond the last PCR at the average rate of the stream.
  const size_t first = pcrs.front().packet, last = pcrs.back().packet;
  const double perPacket = double(elapsed.back()) / double(last - first);
  for (size_t i = last; i < packets; ++i) times_[i] = toMs(elapsed.back() + uint64_t(perPacket * double(i - last)));
  duration_ = toMs(elapsed.back() + uint64_t(perPacket * double(packets - last)));
}

uint32_t TsContent::TimeAt(size_t offset) const {
  const size_t i = offset / kPacket;
  return i < times_.size() ? times_[i] : duration_;
}

// Adding the retune count to the seed gives each tune its own damage, yet the same spec and count
// repeat it exactly.
TsSource::TsSource(std::shared_ptr<const TsContent> content, const TsSpec& spec, uint64_t retune)
    : content_(std::move(content)), loop_(spec.loop), imp_(spec.impairments), rng_(spec.impairments.seed + retune) {
  if (imp_.cutOnRetune && retune > 0) offset_ = rng_() % content_->Bytes().size();
}

bool TsSource::Chance(double rate) {
  // A rate of zero or less draws no number, so a disabled impairment does not shift the random
  // sequence of the others.
  return rate > 0 && std::uniform_real_distribution<double>(0, 1)(rng_) < rate;
}

void TsSource::NextPacket() {
  pending_.clear();
  pendingPos_ = 0;
  const std::vector<uint8_t>& bytes = content_->Bytes();
  if (offset_ >= bytes.size()) {
    if (!loop_) {
      ended_ = true;
      return;
    }
    offset_ = 0;
    ++passes_;
  }
  pendingDue_ = passes_ * content_->Duration() + content_->TimeAt(offset_);
  if (Chance(imp_.garbageRate)) {
    // A garbageMax of 5 gives 1 to 5 bytes; 0 is treated as 1 and avoids a remainder by zero.
    const uint32_t n = 1 + uint32_t(rng_() % std::max<uint32_t>(imp_.garbageMax, 1));
    for (uint32_t i = 0; i < n; ++i) pending_.push_back(uint8_t(rng_()));
  }
  // Up to the next packet boundary of the content (a cut start ends its first piece early).
  const size_t end = std::min(bytes.size(), (offset_ / kPacket + 1) * kPacket);
  const size_t at = pending_.size();
  pending_.insert(pending_.end(), bytes.begin() + ptrdiff_t(offset_), bytes.begin() + ptrdiff_t(end));
  // Only a piece that starts on a packet boundary with a sync byte is marked, since the
  // transport-error bit is the top bit of the byte after it.
  if (offset_ % kPacket == 0 && end - offset_ > 1 && pending_[at] == 0x47 && Chance(imp_.errorRate))
    pending_[at + 1] |= 0x80;
  offset_ = end;
}

size_t TsSource::Read(uint8_t* out, size_t n) {
  size_t done = 0;
  while (done < n) {
    if (pendingPos_ >= pending_.size()) {
      NextPacket();
      if (ended_) break;
    }
    const size_t take = std::min(n - done, pending_.size() - pendingPos_);
    std::copy_n(pending_.begin() + ptrdiff_t(pendingPos_), take, out + done);
    pendingPos_ += take;
    done += take;
  }
  return done;
}

uint64_t TsSource::DueMs() const {
  // With nothing pending, this looks ahead to what NextPacket would produce, including the wrap to
  // the next pass, without changing any state.
  if (pendingPos_ < pending_.size()) return pendingDue_;
  const size_t at = offset_ >= content_->Bytes().size() ? 0 : offset_;
  const uint64_t passes = offset_ >= content_->Bytes().size() ? passes_ + 1 : passes_;
  return passes * content_->Duration() + content_->TimeAt(at);
}

}  // namespace sim
