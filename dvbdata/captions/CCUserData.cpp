/*
 * Scans a PES for user-data start codes and hands the bytes after each to the decoder whose
 * leading bytes match; other blocks are passed over. Decoders call the sink as they read, so every
 * pair has been delivered when FindCCPairs returns. The bytes handed on run to the end of the PES,
 * so a decoder stops by its own count or fixed offsets. Timing depends on the carriage alone: the
 * first two report Now, the others Queued.
 */
#include "dvbdata/captions/CCUserData.h"

#include "platform/rtl/ByteReader.h"

namespace dvb {

namespace {

bool Starts(std::span<const uint8_t> d, std::initializer_list<uint8_t> head) {
  if (d.size() < head.size()) return false;
  size_t i = 0;
  for (uint8_t b : head)
    if (d[i++] != b) return false;
  return true;
}

// Bit 7 is parity and is masked off first: 0x94 becomes 0x14, below 0x20, so it is a control code.
bool IsControl(uint8_t b1) { return (b1 & 0x7F) < 0x20; }

// The bytes after the start code, read at fixed offsets; a pair is only
// reported when both of its bytes are there.
class TBlock {
public:
  TBlock(std::span<const uint8_t> d, const TCCPairSink& sink) : d_(d), sink_(sink) {}
  bool Has(size_t offset) const { return offset < d_.size(); }
  uint8_t At(size_t offset) const { return Has(offset) ? d_[offset] : 0; }
  void Pair(size_t offset, TCCTiming timing) const {
    // Having the second byte implies having the first.
    if (Has(offset + 1)) sink_({d_[offset], d_[offset + 1], timing});
  }
  // A control pair flagged for repetition is sent twice, as on line 21.
  void PairRepeated(size_t offset, size_t flagOffset) const {
    Pair(offset, TCCTiming::Queued);
    // At gives 0 past the end, so a missing flag byte means no repeat.
    if (Has(offset + 1) && At(flagOffset) == 4 && IsControl(At(offset)))
      Pair(offset, TCCTiming::Queued);
  }

private:
  std::span<const uint8_t> d_;
  const TCCPairSink& sink_;
};

void DvdBlock(std::span<const uint8_t> d, const TCCPairSink& sink) {
  rtl::ByteReader r(d);
  r.skip(4);  // 43 43 01 F8
  const unsigned n = r.u8() & 0x1F;
  // Rounds an odd count up to even: 15 gives 16, 14 stays 14.
  const unsigned entries = (n + 1) & ~1u;
  for (unsigned i = 0; i < entries; ++i) {
    const uint8_t tag = r.u8();
    const uint8_t b1 = r.u8();
    const uint8_t b2 = r.u8();
    // Checked after all three reads, so an entry cut short is dropped whole.
    if (!r.ok()) return;
    if (tag == 0xFF) sink({b1, b2, TCCTiming::Now});
  }
}

void AtscBlock(std::span<const uint8_t> d, const TCCPairSink& sink) {
  rtl::ByteReader r(d);
  r.skip(4);  // "GA94"
  if (r.u8() != 0x03) return;  // user_data_type_code: cc_data
  const unsigned count = r.u8() & 0x1F;
  r.skip(1);  // em_data
  for (unsigned i = 0; i < count; ++i) {
    const uint8_t flags = r.u8();
    const uint8_t b1 = r.u8();
    const uint8_t b2 = r.u8();
    if (!r.ok()) return;
    const bool valid = (flags & 0x04) != 0;
    const unsigned type = flags & 0x03;
    // Flags 0xFC pass as valid with type 0; 0xFD has type 1 and is skipped.
    if (valid && type == 0) sink({b1, b2, TCCTiming::Queued});
  }
}

void Block0502(std::span<const uint8_t> d, const TCCPairSink& sink) {
  const TBlock b(d, sink);
  if (!b.Has(11)) return;
  switch (b.At(11)) {
    case 2:
      b.PairRepeated(13, 15);
      break;
    case 4:
      b.Pair(13, TCCTiming::Queued);
      b.Pair(15, TCCTiming::Queued);
      break;
    case 5:
      if (b.At(18) == 2) {
        b.PairRepeated(20, 22);
      } else {
        b.Pair(20, TCCTiming::Queued);
        b.Pair(22, TCCTiming::Queued);
      }
      break;
    default:
      break;
  }
}

void UserData(std::span<const uint8_t> d, const TCCPairSink& sink) {
  if (Starts(d, {0x43, 0x43, 0x01, 0xF8})) {
    DvdBlock(d, sink);
  } else if (Starts(d, {0xBB, 0x02, 0x99, 0x02})) {
    const TBlock b(d, sink);
    b.Pair(6, TCCTiming::Now);
    b.Pair(10, TCCTiming::Now);
  } else if (Starts(d, {0x47, 0x41, 0x39, 0x34})) {
    AtscBlock(d, sink);
  } else if (Starts(d, {0x05, 0x02})) {
    Block0502(d, sink);
  }
}

}  // namespace

void FindCCPairs(std::span<const uint8_t> pes, const TCCPairSink& sink) {
  const size_t n = pes.size();
  // Adding to i instead of subtracting from n keeps inputs under four bytes from wrapping. A code
  // at the very end gives an empty block, which matches no head.
  for (size_t i = 0; i + 4 <= n; ++i) {  // 00 00 01 B2
    if (pes[i + 3] != 0xB2 || pes[i + 2] != 0x01 || pes[i + 1] != 0x00 || pes[i] != 0x00) continue;
    UserData(pes.subspan(i + 4), sink);
    i += 3;  // the search goes on after the start code
  }
}

}  // namespace dvb
