/*
 * Walks a program stream from start code to start code, in two passes over one buffer. The first
 * pass feeds PES packets to the inherited collectors until enough streams are recognised or its
 * byte limit is reached, and data still held is then tried once more. Only after that can the
 * second pass run, because it writes last time stamps to elements that already exist. The
 * constructor then copies the elements into the service and derives its duration.
 */
#include "streamengine/probes/UPSReader.h"

#include <algorithm>

namespace streamengine {

namespace {

constexpr uint8_t kProgramEnd = 0xB9;
constexpr uint8_t kPackHeader = 0xBA;
constexpr uint8_t kSystemHeader = 0xBB;
constexpr size_t kPackHeaderBytes = 14;
// The distance stepped over when a packet gives its length as 0; the next start code search then
// leads back to a packet boundary.
constexpr size_t kUnboundedPacket = 2048;

bool IsStartCode(std::span<const uint8_t> b, size_t at) { return b[at] == 0 && b[at + 1] == 0 && b[at + 2] == 1; }

// Moves to the next 00 00 01 with a system stream id (0xB9 and above); false at the end of the file.
bool SeekStartCode(TProbeBuffer& buffer) {
  while (buffer.Ensure(4)) {
    const std::span<const uint8_t> held = buffer.Held();
    for (size_t i = 0; i + 4 <= held.size(); ++i) {
      if (held[i + 3] >= kProgramEnd && IsStartCode(held, i)) {
        buffer.Advance(i);
        return true;
      }
    }
    // The last 3 bytes stay held, as a start code may begin in them and end in the next load.
    buffer.Advance(held.size() - 3);
  }
  return false;
}

uint8_t StreamTypeOf(uint8_t id) {
  if (id == kStreamPrivate1) return kStreamPrivate1;
  if (id >= 0xC0 && id <= 0xDF) return kStreamAudio;
  if (id >= 0xE0 && id <= 0xEF) return kStreamVideo;
  return kStreamUnknown;
}

// The bytes of a PES packet behind its start code, stream id and length.
size_t PacketLength(std::span<const uint8_t> held) {
  const size_t length = size_t(held[4]) << 8 | held[5];
  return length == 0 ? kUnboundedPacket : length;
}

}  // namespace

TPSReader::TPSReader(const std::string& fileName, rtl::IFileSystem& files)
    : TSingleServiceReader(fileName, files, mfProgramStream) {
  if (File() == nullptr) return;
  TProbeBuffer buffer(File(), ReadBufferSize);
  const bool walked = buffer.Seek(0) && FirstPass(buffer);
  RecogniseHeldData();
  if (walked && !Elements().empty() && buffer.Seek(std::max<int64_t>(0, FileSize() - MaxBytes))) LastPass(buffer);
  CloseFile();
  if (!walked) {
    SetError("pack header without a following start code in " + fileName);
    return;
  }
  service_.Name = "Program Stream";
  service_.Elements = Elements();
  SetServiceDuration(service_, FileSize());
  const bool usable = std::any_of(Elements().begin(), Elements().end(),
                                  [](const TElement& e) { return IsUsableKind(e.Kind); });
  found_ = usable ? 1 : 0;
  if (!usable) SetError("no stream recognised in " + fileName);
}

bool TPSReader::FirstPass(TProbeBuffer& buffer) {
  size_t expected = 2;  // until a system header tells
  size_t recognised = 0;
  while (buffer.Position() < MaxBytes && recognised < expected && SeekStartCode(buffer)) {
    const uint8_t id = buffer.Held()[3];
    if (id == kPackHeader) {
      if (!buffer.Ensure(kPackHeaderBytes)) break;
      // The low three bits of byte 13 count stuffing bytes, so a pack header takes 14 to 21 bytes.
      const size_t length = kPackHeaderBytes + (buffer.Held()[13] & 0x07);
      if (!buffer.Ensure(length + 3)) break;  // the file ends here
      if (!IsStartCode(buffer.Held(), length)) return false;
      buffer.Advance(length);
      continue;
    }
    if (id == kProgramEnd) {
      buffer.Advance(4);
      continue;
    }
    if (!buffer.Ensure(6)) break;
    const size_t length = PacketLength(buffer.Held());
    // Behind 6 bytes come 3 for each stream: a length of 12 means (12 - 6) / 3 = 2 streams to
    // recognise before the pass may stop early.
    if (id == kSystemHeader && length >= 6 + 3) expected = (length - 6) / 3;
    const uint8_t type = StreamTypeOf(id);
    TPesCollector* collector = nullptr;
    if (type != kStreamUnknown) {
      TPesCollector& c = Collector(id);
      c.StreamType = type;
      if (!c.Done) {
        PesStart(c);
        collector = &c;
      }
    }
    if (!TakePacket(buffer, 6 + length, collector)) break;
    // A stream counts once, because a collector that is done is not handed to TakePacket again.
    if (collector != nullptr && collector->Done) ++recognised;
  }
  return true;
}

void TPSReader::LastPass(TProbeBuffer& buffer) {
  while (SeekStartCode(buffer)) {
    const uint8_t id = buffer.Held()[3];
    if (id == kPackHeader) {
      if (!buffer.Ensure(kPackHeaderBytes)) return;
      buffer.Advance(kPackHeaderBytes + (buffer.Held()[13] & 0x07));
      continue;
    }
    if (id == kProgramEnd) {
      buffer.Advance(4);
      continue;
    }
    if (!buffer.Ensure(6)) return;
    const size_t length = PacketLength(buffer.Held());
    if (TElement* e = FindElement(id)) {
      // The result is not needed: PesHeaderPts returns kNoTime for fewer than 14 bytes.
      buffer.Ensure(TPesCollector::HeaderBytes);
      const int64_t pts = PesHeaderPts(buffer.Held());
      // Packets come in file order, so the last one with a PTS leaves its value.
      if (pts != kNoTime) e->LastPTS = pts;
    }
    if (!buffer.Skip(int64_t(6 + length))) return;
  }
}

bool TPSReader::TakePacket(TProbeBuffer& buffer, size_t count, TPesCollector* collector) {
  while (count > 0) {
    // This refills only when nothing is held, so a packet larger than the buffer passes in pieces;
    // PesData carries on where the last piece ended.
    if (!buffer.Ensure(1)) return false;
    const std::span<const uint8_t> part = buffer.Held().first(std::min(count, buffer.Held().size()));
    if (collector != nullptr) PesData(*collector, part, true);
    buffer.Advance(part.size());
    count -= part.size();
  }
  return true;
}

}  // namespace streamengine
