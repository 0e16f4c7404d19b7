/*
 * Decodes LATM and ADTS frame headers into small structs and copies the results into TFormatInfo
 * or TMpgInfo records. The parsers decode first and write to the record only after success. The
 * searches pass a parser and a check on the following frame to FindFrameInto, because a two-byte
 * sync pattern can also turn up inside payload. A LATM frame may leave out its configuration, so
 * ParseLatmFormat then depends on what an earlier call stored in the same record.
 */
#include "streamengine/headers/AacHeader.h"

#include "streamengine/headers/HeaderSearch.h"
#include "streamengine/headers/BitReader.h"

namespace streamengine {

namespace {

constexpr size_t kLatmMinBytes = 4;
constexpr size_t kAdtsHeaderBytes = 7;

constexpr int32_t kSampleRates[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                      22050, 16000, 12000, 11025, 8000,  7350};
// Indexed by channel configuration. Entry 0 is the front pair, which suits the two channels
// ParseAdtsFormat sets for configuration 0; entry 7 has eight speaker bits.
constexpr int32_t kChannelMasks[8] = {3, 4, 3, 7, 0x107, 0x37, 0x3F, 0x63F};
constexpr int32_t kAacSamplesPerFrame = 1024;

// The sync is 11 bits long: 0x56 and the top three bits of the next byte. The low five bits
// already belong to the length.
bool IsLatmStart(std::span<const uint8_t> b) { return b.size() >= 2 && b[0] == 0x56 && b[1] >= 0xE0; }
// Mask 0xF6 tests the last four sync bits and the two layer bits, which must be 0. The MPEG
// version bit and the CRC bit may have either value.
bool IsAdtsStart(std::span<const uint8_t> b) { return b.size() >= 2 && b[0] == 0xFF && (b[1] & 0xF6) == 0xF0; }

// Bytes per second rounded to nearest, by doubling the numerator and adding half the divisor: 371
// bytes at 44100 Hz is 15977.6 and gives 15978. The 64-bit parameters keep the product from
// overflowing.
int32_t AacByteRate(int64_t frameLength, int64_t sampleRate) {
  return int32_t((frameLength * sampleRate * 2 + kAacSamplesPerFrame) / (2 * kAacSamplesPerFrame));
}

// Configuration 7 means eight channels. Values 8 to 15 are stored as the channel count unchanged
// and leave ChannelMask as it was, since the table ends at 7.
void SetAacChannels(TFormatInfo& info, uint8_t config) {
  info.Channels = config == 7 ? 8 : config;
  if (config < 8) info.ChannelMask = kChannelMasks[config];
}

// StreamMuxConfig up to the channel configuration of the first program's first layer.
bool ReadStreamMuxConfig(TBitReader& r, TLatmHeader& h) {
  const bool muxVersion = r.ReadBit();
  if (muxVersion) {
    // The layout behind this bit is not known here, so reading stops. The frame length is still
    // usable, which is why this counts as success.
    if (r.ReadBit()) {  // audioMuxVersionA
      h.UnknownMuxVersion = true;
      return r.ok();
    }
    r.SkipLatmValue();  // taraBufferFullness
  }
  r.SkipBits(14);  // allStreamsSameTimeFraming, numSubFrames, numProgram, numLayer
  if (muxVersion) r.SkipLatmValue();  // ascLen, ahead of AudioSpecificConfig in version 1
  uint32_t objectType = r.ReadBits(5);
  // 31 is an escape: six more bits follow, giving types 32 to 95.
  if (objectType == 31) objectType = 32 + r.ReadBits(6);
  h.ObjectType = uint8_t(objectType);
  h.FrequencyIndex = uint8_t(r.ReadBits(4));
  // Index 15 is followed by the rate itself in 24 bits. Indexes 13 and 14 have no table entry and
  // are taken as 48000.
  if (h.FrequencyIndex == 15) h.SampleRate = int32_t(r.ReadBits(24));
  else h.SampleRate = h.FrequencyIndex < 13 ? kSampleRates[h.FrequencyIndex] : 48000;
  h.ChannelConfig = uint8_t(r.ReadBits(4));
  // One check covers the reads above, because a failed read yields 0 and the reader stays failed.
  return r.ok();
}

}  // namespace

std::optional<TLatmHeader> DecodeLatmHeader(std::span<const uint8_t> b) {
  if (b.size() < 4 || !IsLatmStart(b)) return std::nullopt;
  TLatmHeader h;
  // A 13-bit length that counts the bytes behind the three-byte header: 56 E1 00 gives 256, so the
  // whole frame is 259 bytes.
  const int32_t muxLength = (b[1] & 0x1F) << 8 | b[2];
  if (muxLength <= 4) return std::nullopt;
  h.FrameLength = muxLength + 3;
  TBitReader r(b.subspan(3), false);
  h.SameStreamMux = r.ReadBit();
  if (!h.SameStreamMux && !ReadStreamMuxConfig(r, h)) return std::nullopt;
  return h;
}

std::optional<TAdtsHeader> DecodeAdtsHeader(std::span<const uint8_t> b) {
  if (b.size() < kAdtsHeaderBytes || !IsAdtsStart(b)) return std::nullopt;
  TAdtsHeader h;
  h.Profile = b[2] >> 6;
  h.FrequencyIndex = b[2] >> 2 & 0x0F;
  h.ChannelConfig = uint8_t((b[2] & 1) << 2 | b[3] >> 6);
  // The 13 length bits span three bytes: with the low bits of b[3] 0, b[4] 0x2E and b[5] 0x60 it
  // is 46 * 8 + 3 = 371.
  h.FrameLength = (b[3] & 0x03) << 11 | b[4] << 3 | b[5] >> 5;
  // Must come before the table lookup, as kSampleRates has 13 entries and the index field can
  // reach 15.
  if (h.FrequencyIndex >= 13 || h.FrameLength <= 4) return std::nullopt;
  h.SampleRate = kSampleRates[h.FrequencyIndex];
  return h;
}

bool ParseLatmFormat(std::span<const uint8_t> frame, TFormatInfo& info) {
  const auto h = DecodeLatmHeader(frame);
  if (!h || h->UnknownMuxVersion) return false;
  if (!h->SameStreamMux) {
    info.SampleRate = h->SampleRate;
    SetAacChannels(info, h->ChannelConfig);
    info.AudioSub = h->ObjectType;
    info.AudioMode = h->FrequencyIndex;
  }
  info.FrameSize = h->FrameLength;
  // Uses the record's rate, not the header's, which is 0 when the frame carries no configuration
  // of its own.
  info.ByteRate = AacByteRate(h->FrameLength, info.SampleRate);
  info.DualChannel = false;
  info.Kind = skAacAudio;
  info.AudioId = 2;
  return true;
}

namespace {

ptrdiff_t SearchLatmFormat(std::span<const uint8_t> buffer, TFormatInfo& info, TScanResume* resume) {
  const ptrdiff_t offset = FindFrameInto(
      buffer, info, 0x56, kLatmMinBytes, info.Flags & ffAcceptLastFrame,
      [mask = info.ChannelMask](std::span<const uint8_t> at, TFormatInfo& found) {
        // A reserved channel configuration leaves the mask alone: the caller's,
        // never one from a candidate already turned down.
        found.ChannelMask = mask;
        // Only a frame that carries its configuration can start the stream.
        return at.size() >= 4 && (at[3] & 0x80) == 0 && ParseLatmFormat(at, found);
      },
      [](std::span<const uint8_t> next, const TFormatInfo&) { return IsLatmStart(next); }, resume);
  // With ffAcceptLastFrame a frame may be accepted although its end is not in the buffer yet;
  // copying it then would read past the end.
  if (offset >= 0 && (info.Flags & ffKeepHeader) && buffer.size() - size_t(offset) >= size_t(info.FrameSize))
    info.SequenceData.assign(buffer.begin() + offset, buffer.begin() + offset + info.FrameSize);
  return offset;
}

}  // namespace

ptrdiff_t FindLatmFormat(std::span<const uint8_t> buffer, TFormatInfo& info) {
  return SearchLatmFormat(buffer, info, nullptr);
}

ptrdiff_t FindLatmFormat(std::span<const uint8_t> buffer, TFormatInfo& info, TScanResume& resume) {
  return SearchLatmFormat(buffer, info, &resume);
}

bool ParseAdtsFormat(std::span<const uint8_t> frame, TFormatInfo& info) {
  const auto h = DecodeAdtsHeader(frame);
  if (!h) return false;
  info.AudioSub = h->Profile;
  info.AudioMode = h->FrequencyIndex;
  info.DualChannel = h->ChannelConfig == 0;
  SetAacChannels(info, h->ChannelConfig);
  // Has to follow SetAacChannels, which stores 0 channels for configuration 0. Such a frame is
  // reported as dual channel with two channels.
  if (h->ChannelConfig == 0) info.Channels = 2;
  info.SampleRate = h->SampleRate;
  info.FrameSize = h->FrameLength;
  info.ByteRate = AacByteRate(h->FrameLength, h->SampleRate);
  info.Kind = skAacAudio;
  info.AudioId = 1;
  return true;
}

namespace {

ptrdiff_t SearchAdtsFormat(std::span<const uint8_t> buffer, TFormatInfo& info, TScanResume* resume) {
  return FindFrameInto(buffer, info, 0xFF, kAdtsHeaderBytes, info.Flags & ffAcceptLastFrame, ParseAdtsFormat,
                       [](std::span<const uint8_t> next, const TFormatInfo& found) {
                         // The following frame is parsed into a scratch record, so the candidate's
                         // values stay intact while rate and channel count are compared.
                         TFormatInfo second;
                         return ParseAdtsFormat(next, second) && second.SampleRate == found.SampleRate &&
                                second.Channels == found.Channels;
                       },
                       resume);
}

}  // namespace

ptrdiff_t FindAdtsFormat(std::span<const uint8_t> buffer, TFormatInfo& info) {
  return SearchAdtsFormat(buffer, info, nullptr);
}

ptrdiff_t FindAdtsFormat(std::span<const uint8_t> buffer, TFormatInfo& info, TScanResume& resume) {
  return SearchAdtsFormat(buffer, info, &resume);
}

// Needs a frame with its own configuration. If the mux version is unknown, the defaults of 48000
// Hz and two channels stand; otherwise the header's values replace them.
bool MpgParseLatmHeader(std::span<const uint8_t> frame, TMpgInfo& info) {
  const auto h = DecodeLatmHeader(frame);
  if (!h || h->SameStreamMux) return false;
  info.FrameSize = h->FrameLength;
  info.SampleRate = 48000;
  info.AudioBitRate = 64;
  info.AudioMode = kMpgAudioModeAac;
  info.Channels = 2;
  if (h->UnknownMuxVersion) return true;
  info.SampleRate = h->SampleRate;
  info.Channels = h->ChannelConfig;
  return true;
}

ptrdiff_t MpgFindLatmFrame(std::span<const uint8_t> buffer, TMpgInfo& info) {
  // The next frame's sync must lie inside the buffer, so the frame found is whole.
  const ptrdiff_t offset = FindFrameInto(buffer, info, 0x56, 2, false, MpgParseLatmHeader,
                                         [](std::span<const uint8_t> next, const TMpgInfo&) { return IsLatmStart(next); });
  if (offset >= 0) info.AudioConfig.assign(buffer.begin() + offset, buffer.begin() + offset + info.FrameSize);
  return offset;
}

}  // namespace streamengine
