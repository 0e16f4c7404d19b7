/*
 * Writes MPEG-2, H.264, MPEG audio, AC-3, E-AC-3, ADTS and LATM headers bit by bit. Parameter
 * structs carry defaults for an ordinary stream, so a test names just the fields it varies. Each
 * header builder puts its fields into a BitWriter in syntax order and takes the bytes; the audio
 * builders then fill up to the frame length with zeros. A reader finds a field by what precedes
 * it, so the order, widths and conditions of the Put calls must match the format exactly.
 */
#pragma once
// Stream headers built field by field for the header reader tests and fuzz seeds.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "testing/DvbSubBuilder.h"

namespace streamengine::testing {

using testing_support::dvbsub::BitWriter;
using Bytes = std::vector<uint8_t>;

// bitRateValue counts units of 400 bit/s: 37500 * 400 is 15,000,000 bit/s.
struct Mpeg2Sequence {
  int width = 720, height = 576, aspect = 3, rateCode = 3;
  uint32_t bitRateValue = 37500;
  bool intraMatrix = false, nonIntraMatrix = false;
};

// The Ext fields hold the high bits of sizes and bit rate whose low bits are in the sequence
// header. rateN and rateD scale the frame rate by (rateN + 1) / (rateD + 1), so 0 and 0 leave it
// as it is.
struct Mpeg2Extension {
  uint8_t profileAndLevel = 0x48;  // Main profile, Main level
  bool progressive = false;
  int horizontalExt = 0, verticalExt = 0, bitRateExt = 0, rateN = 0, rateD = 0;
};

struct H264Vui {
  int aspectIdc = -1;  // -1: no aspect_ratio_info
  int sarWidth = 0, sarHeight = 0;
  bool timing = false;
  // A frame lasts two ticks, so 50 / (2 * 1) gives 25 frames per second.
  uint32_t unitsInTick = 1, timeScale = 50;
  bool fixedRate = true;
  bool colourDescription = false;
};
struct H264Params {
  int nalRefIdc = 3;
  int profile = 100, constraints = 0, level = 40;
  int chromaFormat = 1;
  bool scalingLists = false;  // a 4x4 list and an 8x8 list
  int pocType = 0;
  // Both count units of 16 pixels: 120 * 16 = 1920 and 68 * 16 = 1088. With frameMbsOnly off a map
  // unit covers two macroblock rows, and the same 68 means 2176 lines.
  int widthMbs = 120, heightMapUnits = 68;
  bool frameMbsOnly = true;
  bool cropping = false;
  int cropRight = 0, cropBottom = 4;  // in crop units, when cropping
  bool vuiPresent = false;
  H264Vui vui;
};

struct Ac3Params {
  int fscod = 0, frmsizecod = 30, bsid = 8, bsmod = 0, acmod = 7, dsurmod = 0;
  bool lfe = true;
};
struct Eac3Params {
  int strmtyp = 0, substreamid = 0, frmsiz = 255, fscod = 0, numblkscod = 3, acmod = 7;
  bool lfe = true;
};

struct LatmParams {
  bool sameStreamMux = false;
  int muxVersion = 0, muxVersionA = 0;
  int objectType = 2, frequencyIndex = 3, channelConfig = 2;
  uint32_t explicitFrequency = 0;  // with index 15
};

namespace detail {

// Writes v + 1 in binary after as many zeros as it has bits below its top one: 3 becomes 4, or
// 100, and goes out as 00100. The sum is 64 bits wide so that the largest v doesn't wrap to 0.
inline void PutUe(BitWriter& w, uint32_t v) {
  const uint64_t code = uint64_t(v) + 1;
  int bits = 0;
  while ((code >> bits) > 1) ++bits;
  w.Put(0, bits);
  // Only v = 0xFFFFFFFF needs a 33rd bit, which is written on its own; otherwise the width here is
  // 0.
  w.Put(uint32_t(code >> 32), bits >= 32 ? 1 : 0);
  w.Put(uint32_t(code), bits >= 32 ? 32 : bits + 1);
}

// Positive values take the odd codes and the others the even ones: 5 becomes 9, -13 becomes 26 and
// 0 stays 0.
inline void PutSe(BitWriter& w, int32_t v) { detail::PutUe(w, v > 0 ? uint32_t(2 * v - 1) : uint32_t(-2 * int64_t(v))); }

// Inserts a 3 before a byte of 0 to 3 that follows two zeros: 00 00 00 01 becomes 00 00 03 00 01.
// The count restarts after the insertion, and the zero just written counts as the first of a new
// run.
inline Bytes Escape(const Bytes& rbsp) {
  Bytes out;
  int zeros = 0;
  for (uint8_t b : rbsp) {
    if (zeros >= 2 && b <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

// Only lengthens: a header already longer than length is left whole.
inline void Pad(Bytes& b, size_t length) {
  if (b.size() < length) b.resize(length, 0);
}

}  // namespace detail

// With the matrices it announces.
inline Bytes Mpeg2SequenceHeader(const Mpeg2Sequence& s) {
  BitWriter w;
  w.Put(0x000001B3, 32).Put(s.width, 12).Put(s.height, 12).Put(s.aspect, 4).Put(s.rateCode, 4);
  w.Put(s.bitRateValue, 18).Put(1, 1).Put(112, 10).Put(0, 1);
  w.Put(s.intraMatrix, 1);
  for (int i = 0; s.intraMatrix && i < 64; ++i) w.Put(16, 8);
  w.Put(s.nonIntraMatrix, 1);
  for (int i = 0; s.nonIntraMatrix && i < 64; ++i) w.Put(16, 8);
  return w.Take();
}

inline Bytes Mpeg2SequenceExtension(const Mpeg2Extension& e) {
  BitWriter w;
  w.Put(0x000001B5, 32).Put(1, 4).Put(e.profileAndLevel, 8).Put(e.progressive, 1).Put(1, 2);
  w.Put(e.horizontalExt, 2).Put(e.verticalExt, 2).Put(e.bitRateExt, 12).Put(1, 1).Put(0, 8);
  w.Put(0, 1).Put(e.rateN, 2).Put(e.rateD, 5);
  return w.Take();
}

// 00 00 00 01, the NAL header and the SPS with emulation prevention.
inline Bytes H264Sps(const H264Params& p) {
  BitWriter w;
  w.Put(0, 1).Put(p.nalRefIdc, 2).Put(7, 5);
  w.Put(p.profile, 8).Put(p.constraints, 8).Put(p.level, 8);
  detail::PutUe(w, 0);
  // Profiles such as 66 and 77 don't have these fields; writing them there would shift everything
  // that follows.
  if (p.profile >= 100) {
    detail::PutUe(w, p.chromaFormat);
    if (p.chromaFormat == 3) w.Put(0, 1);
    detail::PutUe(w, 0);
    detail::PutUe(w, 0);
    w.Put(0, 1).Put(p.scalingLists, 1);
    if (p.scalingLists) {
      // List 0 (4x4): deltas that end it early by reaching 0; list 6 (8x8): 64 deltas.
      w.Put(1, 1);
      // The running scale starts at 8, so 8 + 5 - 13 reaches 0 and ends the list after two deltas.
      detail::PutSe(w, 5);
      detail::PutSe(w, -13);
      for (int i = 1; i < 6; ++i) w.Put(0, 1);
      w.Put(1, 1);
      // The scale swings between 7 and 8 and never reaches 0, so a reader must take all 64 deltas.
      for (int i = 0; i < 64; ++i) detail::PutSe(w, i % 2 ? 1 : -1);
      w.Put(0, 1);
    }
  }
  detail::PutUe(w, 0);
  detail::PutUe(w, p.pocType);
  if (p.pocType == 0) detail::PutUe(w, 2);
  if (p.pocType == 1) {
    w.Put(0, 1);
    detail::PutSe(w, -2);
    detail::PutSe(w, 1);
    // This count announces the two offsets that follow, so change them together.
    detail::PutUe(w, 2);
    detail::PutSe(w, 4);
    detail::PutSe(w, -4);
  }
  detail::PutUe(w, 4);
  w.Put(0, 1);
  detail::PutUe(w, p.widthMbs - 1);
  detail::PutUe(w, p.heightMapUnits - 1);
  w.Put(p.frameMbsOnly, 1);
  if (!p.frameMbsOnly) w.Put(1, 1);
  w.Put(1, 1).Put(p.cropping, 1);
  if (p.cropping) {
    // The order is left, right, top, bottom.
    detail::PutUe(w, 0);
    detail::PutUe(w, p.cropRight);
    detail::PutUe(w, 0);
    detail::PutUe(w, p.cropBottom);
  }
  w.Put(p.vuiPresent, 1);
  if (p.vuiPresent) {
    const H264Vui& v = p.vui;
    w.Put(v.aspectIdc >= 0, 1);
    if (v.aspectIdc >= 0) {
      w.Put(v.aspectIdc, 8);
      // 255 means the sample aspect is given explicitly; other values are followed by no sizes.
      if (v.aspectIdc == 255) w.Put(v.sarWidth, 16).Put(v.sarHeight, 16);
    }
    w.Put(0, 1);                       // overscan
    w.Put(1, 1).Put(5, 3).Put(0, 1);   // video signal type
    w.Put(v.colourDescription, 1);
    if (v.colourDescription) w.Put(0x010101, 24);
    w.Put(0, 1);  // chroma location
    w.Put(v.timing, 1);
    if (v.timing) w.Put(v.unitsInTick, 32).Put(v.timeScale, 32).Put(v.fixedRate, 1);
    w.Put(0, 1).Put(0, 1).Put(0, 1).Put(0, 1);  // HRD, picture structure, restriction
  }
  w.Put(1, 1);  // rbsp_stop_one_bit
  // The start code goes in front after escaping, since Escape would break up its zeros.
  Bytes out = {0, 0, 0, 1};
  const Bytes nal = detail::Escape(w.Take());
  out.insert(out.end(), nal.begin(), nal.end());
  return out;
}

// One MPEG audio frame: header and zero payload, `length` bytes in all.
inline Bytes MpegAudioFrame(int versionBits, int layerBits, int bitRateIndex, int rateIndex, bool padding, int mode,
                     size_t length) {
  BitWriter w;
  w.Put(0x7FF, 11).Put(versionBits, 2).Put(layerBits, 2).Put(1, 1);
  w.Put(bitRateIndex, 4).Put(rateIndex, 2).Put(padding, 1).Put(0, 1).Put(mode, 2).Put(0, 6);
  Bytes b = w.Take();
  detail::Pad(b, length);
  return b;
}

inline Bytes Ac3Frame(const Ac3Params& p, size_t length) {
  BitWriter w;
  w.Put(0x0B77, 16).Put(0, 16).Put(p.fscod, 2).Put(p.frmsizecod, 6).Put(p.bsid, 5).Put(p.bsmod, 3).Put(p.acmod, 3);
  // These mix level fields exist only for some channel layouts and move the lfe bit: acmod 7 has
  // both, so lfe comes four bits after acmod, while acmod 1 has none.
  if ((p.acmod & 1) && p.acmod != 1) w.Put(0, 2);
  if (p.acmod & 4) w.Put(0, 2);
  if (p.acmod == 2) w.Put(p.dsurmod, 2);
  w.Put(p.lfe, 1);
  Bytes b = w.Take();
  detail::Pad(b, length);
  return b;
}

// (frmsiz + 1) * 2 bytes.
inline Bytes Eac3Frame(const Eac3Params& p) {
  BitWriter w;
  w.Put(0x0B77, 16).Put(p.strmtyp, 2).Put(p.substreamid, 3).Put(p.frmsiz, 11).Put(p.fscod, 2).Put(p.numblkscod, 2);
  // The 16 is bsid. It lands at bit 40, the same place as in Ac3Frame, which lets a reader tell
  // the two formats apart from byte 5.
  w.Put(p.acmod, 3).Put(p.lfe, 1).Put(16, 5);
  Bytes b = w.Take();
  detail::Pad(b, size_t(p.frmsiz + 1) * 2);
  return b;
}

inline Bytes AdtsFrame(int profile, int frequencyIndex, int channelConfig, size_t length) {
  BitWriter w;
  w.Put(0xFFF, 12).Put(0, 1).Put(0, 2).Put(1, 1).Put(profile, 2).Put(frequencyIndex, 4).Put(0, 1);
  // The 13-bit length counts the 7 header bytes too, so it can't exceed 8191.
  w.Put(channelConfig, 3).Put(0, 4).Put(uint32_t(length), 13).Put(0x7FF, 11).Put(0, 2);
  Bytes b = w.Take();
  detail::Pad(b, length);
  return b;
}

// length = audioMuxLengthBytes + 3.
inline Bytes LatmFrame(const LatmParams& p, size_t length) {
  BitWriter w;
  // The length field leaves out the first three bytes, so length must be at least 3.
  w.Put(0x2B7, 11).Put(uint32_t(length - 3), 13).Put(p.sameStreamMux, 1);
  if (!p.sameStreamMux) {
    w.Put(p.muxVersion, 1);
    if (p.muxVersion) w.Put(p.muxVersionA, 1);
    if (p.muxVersion && !p.muxVersionA) w.Put(0, 2).Put(0xFF, 8);  // taraBufferFullness
    w.Put(1, 1).Put(0, 6).Put(0, 4).Put(0, 3);
    if (p.muxVersion) w.Put(0, 2).Put(2, 8);  // ascLen
    // Object types from 32 up don't fit in five bits: 34 is written as 31 and then 2.
    if (p.objectType >= 31) w.Put(31, 5).Put(p.objectType - 32, 6);
    else w.Put(p.objectType, 5);
    w.Put(p.frequencyIndex, 4);
    if (p.frequencyIndex == 15) w.Put(p.explicitFrequency, 24);
    w.Put(p.channelConfig, 4);
  }
  Bytes b = w.Take();
  detail::Pad(b, length);
  return b;
}

// The first n bytes.
inline Bytes Prefix(Bytes b, size_t n) {
  b.resize(n);
  return b;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace streamengine::testing
