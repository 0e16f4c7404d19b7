/*
 * Reads fixed-offset fields of an AVI file's header and turns them into a TMpgInfo. The
 * ReadAviInfo that takes a name opens the file and passes it to the one that takes a TTagSource,
 * which fetches the numbers through the little-endian helpers before it writes to the result. The
 * two snapping functions work on plain numbers and keep no state.
 */
#include "playback/media/uaviinfo.h"

#include <algorithm>
#include <cmath>

namespace playback::media {

namespace {

// The bytes are widened before shifting, so a top byte of 0x80 or more does not shift into an
// int's sign bit.
bool AviLe32(TTagSource& src, uint64_t pos, uint32_t& v) {
  uint8_t b[4];
  if (!src.ReadExact(pos, b, 4)) return false;
  v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  return true;
}

bool AviLe16(TTagSource& src, uint64_t pos, uint16_t& v) {
  uint8_t b[2];
  if (!src.ReadExact(pos, b, 2)) return false;
  v = uint16_t(b[0] | b[1] << 8);
  return true;
}

}  // namespace

int32_t SnapAudioBitRate(uint32_t avgBytesPerSecond) {
  // 16000 bytes per second gives 125, which lies in 124 to 132 and snaps to 128. The bands test
  // the truncated value; a rate between bands is rounded instead.
  const double exact = double(avgBytesPerSecond) / 1024.0 * 8.0;
  const int64_t k = int64_t(exact);
  static const struct {
    int lo, hi, rate;
  } kBands[] = {{60, 68, 64},    {92, 100, 96},   {108, 116, 112}, {124, 132, 128},
                {156, 164, 160}, {187, 196, 192}, {216, 228, 224}, {246, 260, 256}};
  for (const auto& b : kBands)
    if (k >= b.lo && k <= b.hi) return b.rate;
  return int32_t(std::llround(exact));
}

int32_t SnapFrameRate(double framesPerSecond) {
  // The fraction is cut off: 23.976 gives 23 and so 23976. 0 and rates without a case, 25 among
  // them, give 25000.
  switch (int64_t(framesPerSecond)) {
    case 23: return 23976;
    case 24: return 24000;
    case 29: return 29970;
    case 30: return 30000;
    case 50: return 50000;
    case 59: return 59940;
    case 60: return 60000;
    default: return 25000;
  }
}

com::HRESULT ReadAviInfo(const std::string& fileName, streamengine::TMpgInfo& info) {
  TFileTagSource file(fileName);
  if (!file.IsOpen()) return com::E_UNEXPECTED;
  return ReadAviInfo(file, info);
}

com::HRESULT ReadAviInfo(TTagSource& src, streamengine::TMpgInfo& info) {
  uint8_t form[4];
  if (!src.ReadExact(8, form, 4) || form[0] != 'A' || form[1] != 'V' || form[2] != 'I' || form[3] != ' ')
    return com::E_UNEXPECTED;
  uint32_t riffSize = 0, mainSize = 0, usPerFrame = 0, frames = 0, width = 0, height = 0;
  if (!AviLe32(src, 4, riffSize) || !AviLe32(src, 28, mainSize) || !AviLe32(src, 32, usPerFrame) ||
      !AviLe32(src, 48, frames) || !AviLe32(src, 64, width) || !AviLe32(src, 68, height))
    return com::E_UNEXPECTED;
  // Offsets come from the file: each is checked against its length by the reads.
  uint32_t firstListSize = 0, headerSize = 0;
  if (!AviLe32(src, uint64_t(mainSize) + 36, firstListSize)) return com::E_UNEXPECTED;
  // The 64-bit sums keep large sizes from wrapping, and the constant 116 keeps header - 4 from
  // going below zero.
  const uint64_t header = uint64_t(firstListSize) + 116;
  if (!AviLe32(src, header - 4, headerSize)) return com::E_UNEXPECTED;
  const uint64_t format = header + headerSize + 8;  // past the format chunk's id and size
  uint16_t channels = 0;
  uint32_t sampleRate = 0, avgBytes = 0;
  if (!AviLe16(src, format + 2, channels) || !AviLe32(src, format + 4, sampleRate) ||
      !AviLe32(src, format + 8, avgBytes))
    return com::E_UNEXPECTED;

  double fps = 0, duration = 0;
  int32_t videoRate = 0;
  if (usPerFrame != 0) {
    fps = 1000000.0 / double(usPerFrame);
    duration = double(frames) / fps;
    // No frames, no duration: the rate stays 0 rather than dividing by it.
    if (duration > 0) {
      // Bytes per second of the whole file less the audio: 10240000 bytes over 100 s less 16000
      // leaves 86400, which gives 675.
      const double rate = (double(riffSize) / duration - double(avgBytes)) / 1024.0 * 8.0;
      videoRate = int32_t(std::llround(std::clamp(rate, -2147483648.0, 2147483647.0)));
    }
  }
  const int32_t audioRate = SnapAudioBitRate(avgBytes);
  info.Width = int32_t(width);
  info.Height = int32_t(height);
  info.Channels = channels;
  info.SampleRate = int32_t(sampleRate);
  info.AudioBitRate = audioRate;
  info.BitRate = videoRate;
  info.AudioMode = channels == 1 ? 3 : channels == 2 ? 0 : 4;
  info.FrameRate = SnapFrameRate(fps);
  return com::S_OK;
}

}  // namespace playback::media
