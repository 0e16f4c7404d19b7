#include "sim/broadcast/app/Multiplexer.h"

#include <algorithm>
#include <map>
#include <set>

namespace broadcast {

namespace {

using testing_support::TsPacket;

bool HasPayload(const TsPacket& p) { return (p[3] & 0x10) != 0; }
bool HasPcr(const TsPacket& p) { return (p[3] & 0x20) != 0 && p[4] >= 7 && (p[5] & 0x10) != 0; }

void WritePcr(TsPacket& p, uint64_t pcr) {
  const uint64_t base = pcr / 300 & ((uint64_t(1) << 33) - 1), ext = pcr % 300;
  p[6] = uint8_t(base >> 25);
  p[7] = uint8_t(base >> 17);
  p[8] = uint8_t(base >> 9);
  p[9] = uint8_t(base >> 1);
  p[10] = uint8_t((base & 1) << 7 | 0x7E | ext >> 8);
  p[11] = uint8_t(ext);
}

}  // namespace

void Multiplexer::AddSections(uint16_t pid, int64_t at, const std::vector<std::vector<uint8_t>>& sections) {
  testing_support::TsWriter writer;  // counters are set when the pass is laid out
  chunks_.push_back({.at = at, .pid = pid, .pes = false, .pcr = false, .scrambling = 0, .data = {},
                     .packets = writer.Sections(pid, sections)});
}

void Multiplexer::AddPes(uint16_t pid, int64_t at, std::vector<uint8_t> pes, bool pcr, uint8_t scrambling) {
  chunks_.push_back({.at = at, .pid = pid, .pes = true, .pcr = pcr, .scrambling = scrambling, .data = std::move(pes)});
}

// The PES over packets, the last `extra` of them carrying one byte each.
std::vector<TsPacket> Multiplexer::PesPackets(const Chunk& c, size_t extra) {
  std::vector<TsPacket> out;
  const size_t bulk = c.data.size() - std::min(extra, c.data.size() - 1);
  size_t at = 0;
  while (at < c.data.size()) {
    testing_support::TsPacketSpec spec{.pid = c.pid, .unitStart = at == 0, .scrambling = c.scrambling,
                                       .fill = testing_support::TsFill::Adaptation};
    size_t room = 184;
    if (at == 0 && c.pcr) {
      spec.adaptation = testing_support::AdaptationSpec{.discontinuity = c.discontinuity, .randomAccess = true,
                                                        .pcr = 0};
      room -= 8;
    }
    const size_t take = at < bulk ? std::min(room, bulk - at) : 1;
    spec.payload.assign(c.data.begin() + ptrdiff_t(at), c.data.begin() + ptrdiff_t(at + take));
    out.push_back(testing_support::BuildTsPacket(spec));
    at += take;
  }
  return out;
}

std::vector<uint8_t> Multiplexer::Finish(uint64_t ticks, uint64_t pcrBase) {
  std::stable_sort(chunks_.begin(), chunks_.end(), [](const Chunk& a, const Chunk& b) { return a.at < b.at; });
  // Lay the PES packets out plainly first, to learn how far each PID is from a multiple of 16.
  std::set<uint16_t> pcrSeen;
  std::map<uint16_t, size_t> count, last;
  for (size_t i = 0; i < chunks_.size(); ++i) {
    Chunk& c = chunks_[i];
    if (c.pes) {
      c.discontinuity = c.pcr && pcrSeen.insert(c.pid).second;
      c.packets = PesPackets(c, 0);
    }
    count[c.pid] += c.packets.size();
    last[c.pid] = i;
  }
  for (const auto& [pid, n] : count) {
    const size_t missing = (16 - n % 16) % 16;
    if (missing == 0) continue;
    Chunk& c = chunks_[last[pid]];
    if (c.pes) {
      // Each one-byte packet at the end adds a packet, less one now and then
      // when the rest needs a packet fewer: count up until it fits.
      const size_t want = c.packets.size() + missing;
      for (size_t k = missing; k < c.data.size() && c.packets.size() != want; ++k) c.packets = PesPackets(c, k);
    } else {
      // Stuffing after the last section: payload of 0xFF, no unit start.
      for (size_t k = 0; k < missing; ++k)
        c.packets.push_back(testing_support::BuildTsPacket({.pid = pid, .payload = std::vector<uint8_t>(184, 0xFF)}));
    }
  }
  std::set<uint16_t> pcrPids;
  size_t total = 0;
  for (const Chunk& c : chunks_) {
    if (c.pcr) pcrPids.insert(c.pid);
    total += c.packets.size();
  }
  // A large picture of one service can hold another's PCRs back: a packet of
  // adaptation only brings a PCR in wherever 60 ms would pass without one.
  const size_t pcrGap = std::max<size_t>(1, total * 60 / (ticks / 90));
  std::map<uint16_t, size_t> lastPcrAt;
  std::vector<TsPacket> all;
  all.reserve(total + total / 8);
  for (const Chunk& c : chunks_)
    for (const TsPacket& p : c.packets) {
      for (uint16_t pid : pcrPids)
        if (lastPcrAt.count(pid) && all.size() - lastPcrAt[pid] >= pcrGap) {
          lastPcrAt[pid] = all.size();
          all.push_back(testing_support::BuildTsPacket(
              {.pid = pid, .payloadPresent = false, .adaptation = testing_support::AdaptationSpec{.pcr = 0}}));
        }
      if (HasPcr(p)) lastPcrAt[testing_support::PacketPid(p)] = all.size();
      all.push_back(p);
    }
  // Continuity counters per PID and PCRs from each packet's place at a constant rate.
  std::map<uint16_t, uint8_t> cc;
  for (size_t i = 0; i < all.size(); ++i) {
    TsPacket& p = all[i];
    // A packet without payload repeats the counter of the packet before it.
    uint8_t& next = cc[testing_support::PacketPid(p)];
    p[3] = uint8_t((p[3] & 0xF0) | ((HasPayload(p) ? next++ : next - 1) & 0x0F));
    if (HasPcr(p)) WritePcr(p, (pcrBase + ticks * i / all.size()) * 300);
  }
  return testing_support::Concat(all);
}

}  // namespace broadcast
