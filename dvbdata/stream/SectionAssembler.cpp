/*
 * Copies packet payloads into one buffer until a whole section lies there, then hands it to the
 * sink. Push uses the header and the continuity counter to pick the bytes that belong to the
 * section, and Append stores them and delivers what is complete. The section being gathered starts
 * at buffer byte 0, and inProgress_ tells whether the length_ bytes there still count.
 */
#include "dvbdata/stream/SectionAssembler.h"

#include <algorithm>
#include <cstring>

namespace dvb {

TSectionAssembler::TSectionAssembler(uint16_t pid, const TSectionRules& rules)
    : rules_(rules), buffer_(rules.Capacity), pid_(pid) {}

size_t TSectionAssembler::SectionSize() const {
  // Until the length field in bytes 1 and 2 has arrived, MaxSection keeps Append waiting.
  if (length_ < 3) return rules_.MaxSection;
  // Bytes B0 0D after the table id give 13 + 3 = 16.
  return std::min<size_t>(((buffer_[1] & 0x0F) << 8 | buffer_[2]) + 3, rules_.MaxSection);
}

bool TSectionAssembler::Push(const TTsHeader& h, const uint8_t* p, ISectionSink& sink) {
  if (h.Scrambled) return false;
  size_t offset = h.PayloadOffset;
  if (offset >= TsPacketSize) {
    inProgress_ = false;
    return false;
  }

  if (h.UnitStart) {
    const size_t pointer = p[offset++];
    // The tail counts only when this packet directly follows the last one taken; the mask lets 0
    // follow 15.
    if (pointer > 0) {
      // The bytes before the pointer target finish the pending section; a
      // pointer beyond the packet only gives what the packet holds.
      if (inProgress_ && continuity_ == ((h.Continuity - 1) & 0x0F))
        Append(h.Pid, p + offset, std::min(pointer, TsPacketSize - offset), sink);
      offset += pointer;
    }
    inProgress_ = false;
    if (offset >= TsPacketSize) return false;
    if (rules_.StartOnWantedTable && !sink.WantsTable(h.Pid, p[offset])) return false;
    continuity_ = h.Continuity;
    length_ = 0;
    inProgress_ = true;
    Append(h.Pid, p + offset, TsPacketSize - offset, sink);
    return true;
  }

  if (!inProgress_ || h.Continuity == continuity_) return false;  // idle, or a repeated packet
  continuity_ = (continuity_ + 1) & 0x0F;
  if (continuity_ != h.Continuity) {
    inProgress_ = false;
    return false;
  }
  Append(h.Pid, p + offset, TsPacketSize - offset, sink);
  return true;
}

void TSectionAssembler::Append(uint16_t pid, const uint8_t* bytes, size_t count, ISectionSink& sink) {
  // With the default rules at most 4095 bytes wait and a packet adds at most 184, so 4352 holds
  // both.
  const size_t take = std::min(count, buffer_.size() - length_);
  std::memcpy(buffer_.data() + length_, bytes, take);
  length_ += take;

  size_t size;
  while (inProgress_ && (size = SectionSize()) <= length_) {
    sink.OnSection(pid, std::span<const uint8_t>(buffer_.data(), size));
    inProgress_ = false;
    // Another wanted section right behind this one; stuffing 0xFF ends the run.
    if (length_ > size && sink.WantsTable(pid, buffer_[size])) {
      std::memmove(buffer_.data(), buffer_.data() + size, length_ - size);
      length_ -= size;
      inProgress_ = true;
    }
  }
}

}  // namespace dvb
