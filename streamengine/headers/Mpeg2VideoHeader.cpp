/*
 * Decodes an MPEG-2 sequence header, and optionally the sequence extension behind it, into size,
 * shape, rate, profile and level. The decoder first takes the base fields, then lets the extension
 * add high bits and refine the rate. Two parse functions copy the result into their record, and
 * two find functions run them over a buffer.
 */
#include "streamengine/headers/Mpeg2VideoHeader.h"

#include <algorithm>
#include <limits>

#include "streamengine/headers/FormatAspect.h"
#include "streamengine/headers/HeaderSearch.h"

namespace streamengine {

namespace {

constexpr size_t kSequenceHeaderSize = 12;
constexpr size_t kQuantiserMatrixSize = 64;
constexpr size_t kSequenceExtensionSize = 10;

constexpr int32_t kFrameRates[] = {23976, 24000, 25000, 29970, 30000, 50000, 59940, 60000};
constexpr int32_t kAspects[][2] = {{1, 1}, {4, 3}, {16, 9}, {221, 100}};

// The offset must not exceed the buffer size, or the unsigned subtraction wraps.
bool IsStartCode(std::span<const uint8_t> b, size_t at, uint8_t code) {
  return b.size() - at >= 4 && b[at] == 0 && b[at + 1] == 0 && b[at + 2] == 1 && b[at + 3] == code;
}

int32_t ProfileOf(uint8_t code) {
  switch (code) {
    case 1: return mpHigh;
    case 2: return mpSpatiallyScalable;
    case 3: return mpSnrScalable;
    case 4: return mpMain;
    case 5: return mpSimple;
    default: return mpMain;
  }
}

int32_t LevelOf(uint8_t levelByte) {
  // The level is the high four bits: 0x48 has level code 4, High. The low bits hold other fields
  // that ReadSequenceExtension picks out.
  if (levelByte < 0x40 || levelByte > 0xAF) return mlMain;
  switch (levelByte >> 4) {
    case 4: return mlHigh;
    case 6: return mlHigh1440;
    case 10: return mlLow;
    default: return mlMain;  // 8 Main, and the odd codes between
  }
}

// Length of the sequence header with its quantiser matrices, or 0 when the
// buffer does not hold all of them.
size_t HeaderWithMatrices(std::span<const uint8_t> b) {
  size_t size = kSequenceHeaderSize;
  if (b[11] & 0x02) size += kQuantiserMatrixSize;
  if (size > b.size()) return 0;
  // The second matrix flag is the last bit before its matrix: in byte 11 without a first matrix,
  // in byte 75 with one. The length is therefore 12, 76 or 140.
  if (b[size - 1] & 0x01) size += kQuantiserMatrixSize;
  return size <= b.size() ? size : 0;
}

void ReadSequenceExtension(std::span<const uint8_t> e, TVideoHeader& h, int64_t& bitRateValue) {
  h.Profile = ProfileOf(e[4] & 0x0F);
  h.Level = LevelOf(e[5]);
  h.Interlaced = (e[5] & 0x08) == 0;
  // The extension supplies bits 12 and 13 above the 12 bits of the base header.
  h.Width |= ((e[5] & 0x01) << 1 | e[6] >> 7) << 12;
  h.Height |= (e[6] >> 5 & 0x03) << 12;
  bitRateValue |= int64_t((e[6] & 0x1F) << 7 | e[7] >> 1) << 18;
  const int64_t n = (e[9] >> 5 & 0x03) + 1;
  const int64_t d = (e[9] & 0x1F) + 1;
  // Scales the base rate by n/d, rounded to nearest: 25000 with n = 2 and d = 1 gives 50000.
  h.FrameRate = int32_t((h.FrameRate * n * 2 + d) / (2 * d));
}

}  // namespace

std::optional<TVideoHeader> DecodeMpeg2SequenceHeader(std::span<const uint8_t> b, bool keepHeader) {
  if (b.size() < kSequenceHeaderSize || !IsStartCode(b, 0, 0xB3)) return std::nullopt;
  TVideoHeader h;
  h.Width = b[4] << 4 | b[5] >> 4;
  h.Height = (b[5] & 0x0F) << 8 | b[6];
  const int aspect = b[7] >> 4;
  const int rate = b[7] & 0x0F;
  if (h.Width == 0 || h.Height == 0 || aspect < 1 || aspect > 4 || rate < 1 || rate > 8) return std::nullopt;
  h.AspectX = kAspects[aspect - 1][0];
  h.AspectY = kAspects[aspect - 1][1];
  h.FrameRate = kFrameRates[rate - 1];
  // The defaults for a stream whose extension is absent or not read.
  h.Interlaced = true;
  h.Profile = mpMain;
  h.Level = mlMain;
  // An 18-bit count of 400 bit/s units: 10000 stands for 4000000.
  int64_t bitRateValue = b[8] << 10 | b[9] << 2 | b[10] >> 6;

  // The extension is looked at in this mode alone; otherwise the base fields and defaults are the
  // result.
  if (keepHeader) {
    size_t size = HeaderWithMatrices(b);
    const bool matricesCut = size == 0;
    if (matricesCut) size = kSequenceHeaderSize;
    // The size never exceeds the buffer here, so the subtraction cannot wrap. Identifier 1 marks a
    // sequence extension among the other kinds sharing this start code.
    if (b.size() - size >= kSequenceExtensionSize && IsStartCode(b, size, 0xB5) && (b[size + 4] >> 4) == 1) {
      ReadSequenceExtension(b.subspan(size, kSequenceExtensionSize), h, bitRateValue);
      size += kSequenceExtensionSize;
    }
    h.Header.assign(b.begin(), b.begin() + ptrdiff_t(size));
    // The matrices are not all in the buffer: the kept header says it loads none.
    if (matricesCut) h.Header[11] &= 0xFC;
  }
  // With the 12 extension bits the product can pass the int32 range, hence the cap.
  h.BitRate = int32_t(std::min<int64_t>(bitRateValue * 400, std::numeric_limits<int32_t>::max()));
  return h;
}

bool ParseMpeg2SequenceHeader(std::span<const uint8_t> buffer, TFormatInfo& info) {
  auto h = DecodeMpeg2SequenceHeader(buffer, info.Flags & ffKeepHeader);
  if (!h) return false;
  CopyPicture(*h, info);
  info.Profile = h->Profile;
  info.Level = h->Level;
  // Without the flag the record keeps its earlier sequence data.
  if (info.Flags & ffKeepHeader) info.SequenceData = std::move(h->Header);
  info.Kind = skMpeg2Video;
  NormalizeAspect(info);
  return true;
}

ptrdiff_t FindMpeg2SequenceHeader(std::span<const uint8_t> buffer, TFormatInfo& info) {
  return FindHeader(buffer, 0x00, kSequenceHeaderSize,
                    [&](std::span<const uint8_t> at) { return ParseMpeg2SequenceHeader(at, info); });
}

bool MpgParseMpeg2SequenceHeader(std::span<const uint8_t> buffer, TMpgInfo& info) {
  auto h = DecodeMpeg2SequenceHeader(buffer, info.KeepSequenceHeader);
  if (!h) return false;
  CopyPicture(*h, info);
  info.Profile = h->Profile;
  info.Level = h->Level;
  // MpgParseH264Sps sets the opposite, so the field tells which parser filled the record last.
  info.IsH264 = false;
  if (info.KeepSequenceHeader) info.SequenceHeader = std::move(h->Header);
  return true;
}

ptrdiff_t MpgFindMpeg2SequenceHeader(std::span<const uint8_t> buffer, TMpgInfo& info) {
  return FindHeader(buffer, 0x00, kSequenceHeaderSize,
                    [&](std::span<const uint8_t> at) { return MpgParseMpeg2SequenceHeader(at, info); });
}

}  // namespace streamengine
