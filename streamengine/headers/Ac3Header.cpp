/*
 * Decodes AC-3 and Enhanced AC-3 sync frames into one TAc3Header, from which the parsers fill
 * TFormatInfo or TMpgInfo. DecodeAc3Header picks the layout by the stream id in byte 5, because
 * the two formats order their fields differently. The searches give FindFrameInto a parser and a
 * test that the next frame agrees with the candidate. The Mpg functions refuse Enhanced AC-3.
 */
#include "streamengine/headers/Ac3Header.h"

#include "streamengine/headers/HeaderSearch.h"
#include "streamengine/headers/BitReader.h"

namespace streamengine {

namespace {

constexpr size_t kHeaderBytes = 8;

constexpr int32_t kSampleRates[3] = {48000, 44100, 32000};
// kbit/s of frmsizecod / 2.
constexpr int16_t kBitRates[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
// 16-bit words per frame at 44.1 kHz (one more for an odd frmsizecod).
constexpr int16_t kWords44k[19] = {69, 87, 104, 121, 139, 174, 208, 243, 278, 348, 417, 487, 557, 696, 835, 975, 1114, 1253, 1393};

// Indexed by acmod and without the LFE channel, which callers add themselves. The masks below have
// the same number of bits set as the count here.
constexpr int32_t kChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
constexpr int32_t kChannelMasks[8] = {3, 4, 3, 7, 0x103, 0x107, 0x33, 0x37};
constexpr int32_t kLfeBit = 8;

// Bytes in a frame of 1536 samples. At 448 kbit/s that is 1792 bytes at 48 kHz and 2688 at 32 kHz.
// At 44.1 kHz the size is not whole, so code 30 gives 975 words or 1950 bytes, and code 31 gives
// 1952.
int32_t Ac3FrameLength(int fscod, int frmsizecod) {
  const int kbps = kBitRates[frmsizecod / 2];
  switch (fscod) {
    case 0: return kbps * 4;
    case 1: return (kWords44k[frmsizecod / 2] + (frmsizecod & 1)) * 2;
    default: return kbps * 6;
  }
}

bool DecodeAc3(TBitReader& r, TAc3Header& h) {
  r.SkipBits(16);  // crc1
  const int fscod = int(r.ReadBits(2));
  const int frmsizecod = int(r.ReadBits(6));
  // Code 37 is the last that fits the tables: 37 / 2 is index 18. Sample rate code 3 has no entry.
  if (fscod == 3 || frmsizecod > 37) return false;
  h.SampleRate = kSampleRates[fscod];
  h.FrameLength = Ac3FrameLength(fscod, frmsizecod);
  h.NominalBitRate = kBitRates[frmsizecod / 2];
  r.SkipBits(5);  // bsid
  h.Bsmod = uint8_t(r.ReadBits(3));
  h.Acmod = uint8_t(r.ReadBits(3));
  // These optional fields lie ahead of the LFE bit, so each must be skipped exactly when present
  // or the wrong bit is read. Acmod 7 has both, four bits in all; acmod 2 has dsurmod instead.
  if ((h.Acmod & 1) && h.Acmod != 1) r.SkipBits(2);  // cmixlev
  if (h.Acmod & 4) r.SkipBits(2);                    // surmixlev
  if (h.Acmod == 2) h.DolbySurround = r.ReadBits(2) == 2;
  return true;
}

bool DecodeEac3(TBitReader& r, TAc3Header& h) {
  h.Enhanced = true;
  h.StreamType = uint8_t(r.ReadBits(2));
  h.SubstreamId = uint8_t(r.ReadBits(3));
  // The field holds the frame size in 16-bit words less one: 767 gives 1536 bytes.
  h.FrameLength = (int32_t(r.ReadBits(11)) + 1) * 2;
  const int fscod = int(r.ReadBits(2));
  const int numblkscod = int(r.ReadBits(2));
  // Code 3 means a halved rate: the next two bits then choose the rate instead of the block count,
  // which is fixed at 6. Value 0 there gives 24000 Hz.
  if (fscod == 3) {
    if (numblkscod == 3) return false;  // fscod2 reserved
    h.SampleRate = kSampleRates[numblkscod] / 2;
    h.Blocks = 6;
  } else {
    static constexpr int32_t kBlocks[4] = {1, 2, 3, 6};
    h.SampleRate = kSampleRates[fscod];
    h.Blocks = kBlocks[numblkscod];
  }
  h.Acmod = uint8_t(r.ReadBits(3));
  return true;
}

bool IsFrameStart(std::span<const uint8_t> b) { return b.size() >= 2 && b[0] == 0x0B && b[1] == 0x77; }

}  // namespace

std::optional<TAc3Header> DecodeAc3Header(std::span<const uint8_t> b) {
  if (b.size() < kHeaderBytes || !IsFrameStart(b)) return std::nullopt;
  TAc3Header h;
  h.BsidByte = b[5];
  h.Bsid = b[5] >> 3;
  TBitReader r(b.subspan(2), false);
  bool ok;
  if (h.Bsid <= 8) ok = DecodeAc3(r, h);
  else if (h.Bsid >= 11 && h.Bsid <= 16) ok = DecodeEac3(r, h);
  else ok = false;
  // In both layouts the LFE bit is the next one after the fields read so far. After a failed
  // decode its value does not matter, as the header is dropped below.
  h.Lfe = r.ReadBit();
  if (!ok || !r.ok()) return std::nullopt;
  return h;
}

bool ParseAc3Format(std::span<const uint8_t> frame, TFormatInfo& info) {
  const auto h = DecodeAc3Header(frame);
  if (!h) return false;
  // Odd stream types, which include the dependent one, and nonzero substreams are refused before
  // the record is touched.
  if (h->Enhanced && (info.Flags & ffIndependentAc3) && ((h->StreamType & 1) || h->SubstreamId != 0)) return false;
  info.AudioId = h->Bsid;
  info.AudioSub = h->Bsmod;
  info.AudioMode = h->Acmod;
  info.Surround = h->DolbySurround;
  info.FrameSize = h->FrameLength;
  info.SampleRate = h->SampleRate;
  const int64_t perBlocks = int64_t(h->Blocks) * 32000;
  // Rounds to whole kbit/s, then multiplies by 125 to get bytes per second. 1950 and 1952 byte
  // frames at 44100 Hz come to 447.9 and 448.4, so both give 448 and 56000, and the rate does not
  // flicker between them.
  info.ByteRate = int32_t((int64_t(h->FrameLength) * h->SampleRate * 2 + perBlocks) / (2 * perBlocks) * 125);
  info.Channels = kChannels[h->Acmod] + h->Lfe;
  info.ChannelMask = kChannelMasks[h->Acmod] | (h->Lfe ? kLfeBit : 0);
  info.DualChannel = h->Acmod == 0;
  info.Kind = skAc3Audio;
  return true;
}

namespace {

// Works on a copy so that ffIndependentAc3 applies during the search without showing in the
// caller's Flags. The caller's record is replaced only when a frame is found.
ptrdiff_t SearchAc3Format(std::span<const uint8_t> buffer, TFormatInfo& info, TScanResume* resume) {
  TFormatInfo work = info;
  work.Flags |= ffIndependentAc3;
  const ptrdiff_t offset = FindFrameInto(
      buffer, work, 0x0B, kHeaderBytes, info.Flags & ffAcceptLastFrame, ParseAc3Format,
      [](std::span<const uint8_t> next, const TFormatInfo& found) {
        // The frame behind may be a dependent substream of the one found.
        const auto second = DecodeAc3Header(next);
        // AudioId holds the bsid that ParseAc3Format stored for the candidate.
        return second && second->SampleRate == found.SampleRate && second->Bsid == found.AudioId;
      },
      resume);
  if (offset < 0) return offset;
  work.Flags = info.Flags;
  info = std::move(work);
  return offset;
}

}  // namespace

ptrdiff_t FindAc3Format(std::span<const uint8_t> buffer, TFormatInfo& info) {
  return SearchAc3Format(buffer, info, nullptr);
}

ptrdiff_t FindAc3Format(std::span<const uint8_t> buffer, TFormatInfo& info, TScanResume& resume) {
  return SearchAc3Format(buffer, info, &resume);
}

bool MpgParseAc3Header(std::span<const uint8_t> frame, TMpgInfo& info) {
  const auto h = DecodeAc3Header(frame);
  if (!h || h->Enhanced) return false;
  info.AudioMode = kMpgAudioModeAc3;
  info.SampleRate = h->SampleRate;
  info.AudioBitRate = h->NominalBitRate;
  info.FrameSize = h->FrameLength;
  info.AudioVersion = h->BsidByte;
  info.Channels = kChannels[h->Acmod];
  // Low three bits are acmod; 0x80 marks Dolby Surround and wins over 0x40 for LFE. A 5.1 frame
  // gives 0x47, while Channels stays 5.
  info.AudioFlags = uint8_t(h->Acmod | (h->DolbySurround ? 0x80 : h->Lfe ? 0x40 : 0));
  return true;
}

ptrdiff_t MpgFindAc3Frame(std::span<const uint8_t> buffer, TMpgInfo& info) {
  return FindFrameInto(buffer, info, 0x0B, kHeaderBytes, false, MpgParseAc3Header,
                       [](std::span<const uint8_t> next, const TMpgInfo& found) {
                         TMpgInfo second;
                         // Frame sizes are not compared, since at 44.1 kHz they can differ by one
                         // word at the same bit rate.
                         return MpgParseAc3Header(next, second) && second.SampleRate == found.SampleRate &&
                                second.AudioBitRate == found.AudioBitRate;
                       });
}

}  // namespace streamengine
