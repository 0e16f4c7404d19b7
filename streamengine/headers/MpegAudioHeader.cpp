/*
 * Turns the four bytes at the start of an MPEG audio frame into a bit rate, sample rate and frame
 * length, then copies them into either stream record. Both parsers decode through
 * DecodeMpegAudioHeader, which refuses reserved codes before they can index a table. The searches
 * give a shared frame search one of these parsers and a test that compares the next frame with the
 * candidate, so a chance sync pattern inside other data is less likely to pass.
 */
#include "streamengine/headers/MpegAudioHeader.h"

#include "streamengine/headers/HeaderSearch.h"

namespace streamengine {

namespace {

constexpr size_t kHeaderBytes = 4;

// kbit/s by bit-rate index 1..14: MPEG-1 layers I, II, III; MPEG-2/2.5 layer I; layers II and III.
constexpr int16_t kBitRates[5][14] = {
    {32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
    {32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
};
// Rows go by version minus 1, columns by the two-bit rate code; code 3 has no column and must be
// refused first.
constexpr int32_t kSampleRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

int BitRateTable(uint8_t version, uint8_t layer) {
  if (version == 1) return layer - 1;
  return layer == 1 ? 3 : 4;
}

// Layer I frames are 384 samples in 4-byte slots; layer II frames are 1152
// samples in every version; layer III frames are 1152 samples in MPEG-1 and 576 below.
int32_t FrameLength(const TMpegAudioHeader& h) {
  const int64_t bps = int64_t(h.BitRate) * 1000;
  // The division must truncate to whole slots before the multiplication by 4: 384 kbit/s at 44100
  // Hz gives 104 slots, so 416 bytes, or 420 with padding.
  if (h.Layer == 1) return int32_t((12 * bps / h.SampleRate + h.Padding) * 4);
  const int64_t samples = h.Layer == 3 && h.Version != 1 ? 576 : 1152;
  return int32_t(samples / 8 * bps / h.SampleRate + h.Padding);
}

// Flags only widen the choice: MPEG-1 layer II passes whatever they hold.
bool Accepted(const TMpegAudioHeader& h, uint8_t flags) {
  if (flags & ffAnyMpegAudio) return true;
  if ((flags & ffAcceptLayer3) && h.Layer == 3) return true;
  return h.Version == 1 && h.Layer == 2;
}

bool IsFrameStart(std::span<const uint8_t> b) { return b.size() >= 2 && b[0] == 0xFF && b[1] >= 0xE0; }

}  // namespace

std::optional<TMpegAudioHeader> DecodeMpegAudioHeader(std::span<const uint8_t> b) {
  if (b.size() < kHeaderBytes || !IsFrameStart(b)) return std::nullopt;
  static constexpr uint8_t kVersions[4] = {3, 0, 2, 1};
  static constexpr uint8_t kLayers[4] = {0, 3, 2, 1};
  TMpegAudioHeader h;
  // Zero in either table marks a reserved code. For FF FD A4 the version bits are 3 and the layer
  // bits 2, which gives MPEG-1 layer II.
  h.Version = kVersions[b[1] >> 3 & 3];
  h.Layer = kLayers[b[1] >> 1 & 3];
  const int bitRateIndex = b[2] >> 4;
  const int rateIndex = b[2] >> 2 & 3;
  // Index 0 is free format and 15 is reserved: neither gives a frame length.
  if (h.Version == 0 || h.Layer == 0 || bitRateIndex == 0 || bitRateIndex == 15 || rateIndex == 3) return std::nullopt;
  // The check above leaves indexes 1 to 14, hence the minus 1. A third byte of A4 has index 10 and
  // rate code 1: 192 kbit/s at 48000 Hz, a frame of 576 bytes.
  h.BitRate = kBitRates[BitRateTable(h.Version, h.Layer)][bitRateIndex - 1];
  h.SampleRate = kSampleRates[h.Version - 1][rateIndex];
  // Conversion to bool makes the masked 2 a 1, so padding adds one slot to the length.
  h.Padding = b[2] & 0x02;
  h.ChannelMode = b[3] >> 6;
  h.FrameLength = FrameLength(h);
  return h;
}

bool ParseMpegAudioFormat(std::span<const uint8_t> frame, TFormatInfo& info) {
  const auto h = DecodeMpegAudioHeader(frame);
  if (!h || !Accepted(*h, info.Flags)) return false;
  info.AudioId = h->Version;
  info.AudioSub = h->Layer;
  // 1000 / 8 = 125 turns kbit/s into bytes per second: 192 becomes 24000.
  info.ByteRate = h->BitRate * 125;
  info.SampleRate = h->SampleRate;
  info.AudioMode = h->ChannelMode;
  const bool mono = h->ChannelMode == 3;
  info.Channels = mono ? 1 : 2;
  info.ChannelMask = mono ? 4 : 3;
  info.DualChannel = h->ChannelMode == 2;
  info.FrameSize = h->FrameLength;
  info.Kind = h->Layer == 3 ? skMp3Audio : skMpegAudio;
  return true;
}

namespace {

ptrdiff_t SearchMpegAudioFormat(std::span<const uint8_t> buffer, TFormatInfo& info, TScanResume* resume) {
  return FindFrameInto(buffer, info, 0xFF, kHeaderBytes, info.Flags & ffAcceptLastFrame, ParseMpegAudioFormat,
                       [](std::span<const uint8_t> next, const TFormatInfo& found) {
                         // Accepted reads the flags from the record being filled, so the second
                         // record needs the caller's flags to admit the same layers.
                         TFormatInfo second;
                         second.Flags = found.Flags;
                         // With ffAcceptLayer3 the bit rate may differ between the two frames, as
                         // it does in variable-rate streams.
                         return ParseMpegAudioFormat(next, second) && second.SampleRate == found.SampleRate &&
                                second.Channels == found.Channels &&
                                ((found.Flags & ffAcceptLayer3) || second.ByteRate == found.ByteRate);
                       },
                       resume);
}

}  // namespace

ptrdiff_t FindMpegAudioFormat(std::span<const uint8_t> buffer, TFormatInfo& info) {
  return SearchMpegAudioFormat(buffer, info, nullptr);
}

ptrdiff_t FindMpegAudioFormat(std::span<const uint8_t> buffer, TFormatInfo& info, TScanResume& resume) {
  return SearchMpegAudioFormat(buffer, info, &resume);
}

bool MpgParseMpegAudioHeader(std::span<const uint8_t> frame, TMpgInfo& info) {
  const auto h = DecodeMpegAudioHeader(frame);
  if (!h || h->Version != 1 || h->Layer != 2) return false;
  info.AudioVersion = h->Version;
  info.AudioFlags = h->Layer;
  info.AudioBitRate = h->BitRate;
  info.SampleRate = h->SampleRate;
  info.AudioMode = h->ChannelMode;
  info.Channels = h->ChannelMode == 3 ? 1 : 2;
  // At 192 kbit/s and 44100 Hz, frames of 626 and 627 bytes both store 626.
  info.FrameSize = h->FrameLength - h->Padding;  // the nominal size, the same for every frame
  return true;
}

ptrdiff_t MpgFindMpegAudioFrame(std::span<const uint8_t> buffer, TMpgInfo& info) {
  // Candidates are parsed into a copy, so one that fails the next-frame test leaves no trace in
  // the caller's record.
  TMpgInfo found = info;
  const ptrdiff_t offset = FindAudioFrame(
      buffer, 0xFF, kHeaderBytes, false,
      [&](std::span<const uint8_t> at) -> std::optional<size_t> {
        if (!MpgParseMpegAudioHeader(at, found)) return std::nullopt;
        // The next frame lies behind this one's padding byte too.
        return size_t(DecodeMpegAudioHeader(at)->FrameLength);
      },
      [&](std::span<const uint8_t> next) {
        TMpgInfo second;
        return MpgParseMpegAudioHeader(next, second) && second.SampleRate == found.SampleRate &&
               second.AudioBitRate == found.AudioBitRate;
      });
  if (offset >= 0) info = std::move(found);
  return offset;
}

}  // namespace streamengine
