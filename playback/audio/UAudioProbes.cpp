/*
 * Finds the first audio frame or WAVE header in a raw buffer and describes it as a DirectShow
 * media type. The Parse functions read one header into a TAudioInfo; the Find functions walk the
 * buffer through ScanProbe and return an offset or -1, writing info only when they succeed. For
 * the compressed formats a header counts only if another one, or at least its sync, follows where
 * the frame ends. Several TAudioInfo fields change their unit or meaning with Format, so
 * BuildAudioMediaType must get them together with the Format they were filled for.
 */
#include "playback/audio/UAudioProbes.h"

#include <cstring>

#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/rtl/ByteReader.h"
#include "streamengine/headers/AacHeader.h"
#include "streamengine/headers/Ac3Header.h"
#include "streamengine/headers/MpegAudioHeader.h"

namespace playback {

namespace {

constexpr size_t kMpegProbeBytes = 4;
constexpr size_t kAc3ProbeBytes = 8;
constexpr size_t kAdtsProbeBytes = 7;  // the header without CRC
constexpr size_t kLatmProbeBytes = 4;
constexpr size_t kWaveProbeBytes = 44;
// Indexed by acmod and without the LFE channel: acmod 7 gives 5.
constexpr int32_t kAc3Channels[8] = {2, 1, 2, 3, 3, 4, 4, 5};

// An AAC frame holds 1024 samples, so bits per second are length * 8 * rate / 1024, which is
// length * rate / 128; the 64 rounds to nearest. 384 bytes at 48000 Hz give 144000.
int32_t AacBitRate(int64_t frameLength, int64_t sampleRate) { return int32_t((frameLength * sampleRate + 64) / 128); }
// Configuration 7 is 7.1: eight channels.
int32_t AacChannels(uint8_t config) { return config == 7 ? 8 : config; }

bool IsMpegSync(std::span<const uint8_t> b) { return b.size() >= 2 && b[0] == 0xFF && b[1] >= 0xE0; }
bool IsAc3Sync(std::span<const uint8_t> b) { return b.size() >= 2 && b[0] == 0x0B && b[1] == 0x77; }
bool IsAdtsSync(std::span<const uint8_t> b) { return b.size() >= 2 && b[0] == 0xFF && (b[1] & 0xF6) == 0xF0; }
bool IsLatmSync(std::span<const uint8_t> b) { return b.size() >= 2 && b[0] == 0x56 && b[1] >= 0xE0; }

// Offsets holding firstByte from which minBytes remain; visit(offset) answers
// 1 found, 0 go on, -1 stop.
template <class Visit>
ptrdiff_t ScanProbe(std::span<const uint8_t> b, uint8_t firstByte, size_t minBytes, Visit visit) {
  size_t offset = 0;
  // The size test has to come first: for a buffer shorter than minBytes the subtraction would wrap
  // around.
  while (b.size() >= minBytes && offset <= b.size() - minBytes) {
    // Searches up to the last offset that still leaves minBytes: with 10 bytes and minBytes 4 the
    // offsets 0 to 6 qualify, so the first search covers 7 bytes.
    const void* hit = std::memchr(b.data() + offset, firstByte, b.size() - minBytes - offset + 1);
    if (hit == nullptr) return -1;
    offset = size_t(static_cast<const uint8_t*>(hit) - b.data());
    const int verdict = visit(offset);
    if (verdict > 0) return ptrdiff_t(offset);
    if (verdict < 0) return -1;
    // A rejected candidate advances the scan by one byte only, as a real header may begin inside
    // it.
    ++offset;
  }
  return -1;
}

// Where the frame at offset ends, when a header of headerBytes fits behind it.
bool NextHeaderFits(std::span<const uint8_t> b, size_t offset, int32_t frameLength, size_t headerBytes, size_t& next) {
  if (frameLength <= 0) return false;
  next = offset + size_t(frameLength);
  // Comparing next with the size first keeps the subtraction from wrapping when the frame runs
  // past the buffer.
  return next <= b.size() && b.size() - next >= headerBytes;
}

}  // namespace

bool ParseMpegAudioHeader(std::span<const uint8_t> header, TAudioInfo& info) {
  const auto h = streamengine::DecodeMpegAudioHeader(header);
  if (!h) return false;
  info.Format = afMpegAudio;
  info.Version = h->Version;
  info.Layer = h->Layer;
  // Stays in kbit/s, unlike the other formats; BuildAudioMediaType multiplies it by 1000.
  info.BitRate = h->BitRate;
  info.SampleRate = h->SampleRate;
  info.Mode = h->ChannelMode;
  info.Channels = h->ChannelMode == 3 ? 1 : 2;
  info.Extra = header[3] & 0x03;  // emphasis
  info.FrameLength = h->FrameLength;
  return true;
}

bool ParseAc3Header(std::span<const uint8_t> header, TAudioInfo& info) {
  const auto h = streamengine::DecodeAc3Header(header);
  // Enhanced AC-3 lays its header out differently: none of these fields would hold.
  if (!h || h->Enhanced) return false;
  info.Format = afAc3;
  info.SampleRate = h->SampleRate;
  info.BitRate = h->NominalBitRate * 1000;
  info.FrameLength = h->FrameLength;
  info.Mode = h->BsidByte;
  info.Channels = kAc3Channels[h->Acmod & 7];
  // Version packs acmod with one flag: bit 7 is Dolby Surround for plain stereo, bit 6 is LFE for
  // the other modes. Acmod 7 with LFE gives 0x47.
  if (h->Acmod == 2) info.Version = uint8_t(h->Acmod | (h->DolbySurround ? 0x80 : 0));
  else info.Version = uint8_t(h->Acmod | (h->Lfe ? 0x40 : 0));
  return true;
}

bool ParseAdtsHeader(std::span<const uint8_t> header, TAudioInfo& info) {
  const auto h = streamengine::DecodeAdtsHeader(header);
  // Channel configuration 0 means the layout is described inside the stream, so no count can be
  // given. A frame of 7 bytes or less has no payload behind its header.
  if (!h || h->ChannelConfig == 0 || h->FrameLength <= 7) return false;
  info.Format = afAacAdts;
  info.SampleRate = h->SampleRate;
  info.Channels = AacChannels(h->ChannelConfig);
  info.FrameLength = h->FrameLength;
  info.BitRate = AacBitRate(h->FrameLength, h->SampleRate);
  return true;
}

bool ParseLatmHeader(std::span<const uint8_t> frame, TAudioInfo& info) {
  const auto h = streamengine::DecodeLatmHeader(frame);
  if (!h) return false;
  info.Format = afAacLatm;
  info.FrameLength = h->FrameLength;
  // Sample rate, channels and bit rate keep whatever info held before the call.
  if (h->SameStreamMux) return true;  // no configuration in this frame
  // These defaults stand only when the mux version is unknown; otherwise the decoded values
  // replace them.
  info.SampleRate = 48000;
  info.BitRate = 64000;
  info.Channels = 2;
  if (h->UnknownMuxVersion) return true;
  info.SampleRate = h->SampleRate;
  info.Channels = AacChannels(h->ChannelConfig);
  info.BitRate = AacBitRate(h->FrameLength, h->SampleRate);
  return true;
}

ptrdiff_t FindMpegAudioFrame(std::span<const uint8_t> buffer, TAudioInfo& info) {
  // Candidates are parsed into a copy, so a rejected one leaves info alone. Starting from info
  // carries over the fields the parser does not set.
  TAudioInfo found = info;
  return ScanProbe(buffer, 0xFF, kMpegProbeBytes, [&](size_t offset) {
    if (!IsMpegSync(buffer.subspan(offset)) || !ParseMpegAudioHeader(buffer.subspan(offset), found)) return 0;
    size_t next;
    // Without room for a second header the scan goes on here, whereas the AC-3, ADTS and LATM
    // searches stop with -1.
    if (!NextHeaderFits(buffer, offset, found.FrameLength, kMpegProbeBytes, next)) return 0;
    const auto second = streamengine::DecodeMpegAudioHeader(buffer.subspan(next));
    if (!second || second->SampleRate != found.SampleRate || second->BitRate != found.BitRate) return 0;
    info = std::move(found);
    return 1;
  });
}

ptrdiff_t FindAc3Frame(std::span<const uint8_t> buffer, TAudioInfo& info) {
  TAudioInfo found = info;
  return ScanProbe(buffer, 0x0B, kAc3ProbeBytes, [&](size_t offset) {
    if (!IsAc3Sync(buffer.subspan(offset)) || !ParseAc3Header(buffer.subspan(offset), found)) return 0;
    size_t next;
    // The buffer has to hold the whole frame and 8 bytes more; if it does not, the search ends
    // instead of trying later offsets.
    if (!NextHeaderFits(buffer, offset, found.FrameLength, kAc3ProbeBytes, next)) return -1;
    TAudioInfo second;
    if (!ParseAc3Header(buffer.subspan(next), second) || second.SampleRate != found.SampleRate) return 0;
    info = std::move(found);
    return 1;
  });
}

ptrdiff_t FindAdtsFrame(std::span<const uint8_t> buffer, TAudioInfo& info) {
  TAudioInfo found = info;
  return ScanProbe(buffer, 0xFF, kAdtsProbeBytes, [&](size_t offset) {
    if (!IsAdtsSync(buffer.subspan(offset)) || !ParseAdtsHeader(buffer.subspan(offset), found)) return 0;
    size_t next;
    if (!NextHeaderFits(buffer, offset, found.FrameLength, kAdtsProbeBytes, next)) return -1;
    TAudioInfo second;
    if (!ParseAdtsHeader(buffer.subspan(next), second) || second.SampleRate != found.SampleRate ||
        second.Channels != found.Channels)
      return 0;
    // Mode tells the two AAC framings apart: 1 for ADTS, 2 for LATM.
    found.Mode = 1;
    info = std::move(found);
    return 1;
  });
}

ptrdiff_t FindLatmFrame(std::span<const uint8_t> buffer, TAudioInfo& info) {
  TAudioInfo found = info;
  return ScanProbe(buffer, 0x56, kLatmProbeBytes, [&](size_t offset) {
    // ScanProbe leaves at least four bytes from offset, so at[3] can be read. Its top bit is set
    // when the frame reuses an earlier configuration.
    const std::span<const uint8_t> at = buffer.subspan(offset);
    // Only a frame that carries its configuration can start the stream.
    if (!IsLatmSync(at) || (at[3] & 0x80) != 0 || !ParseLatmHeader(at, found)) return 0;
    // The frame and the four bytes behind it must be there.
    if (size_t(found.FrameLength) > at.size() || at.size() - size_t(found.FrameLength) < 4) return -1;
    // The sync alone is enough for the second frame: it may reuse the configuration and then has
    // no rate or channels to compare.
    if (!IsLatmSync(at.subspan(size_t(found.FrameLength)))) return 0;
    // CaptureConfig came in with the copy of info; when set, the complete frame is kept because
    // the configuration is inside it.
    if (found.CaptureConfig) found.SequenceData.assign(at.begin(), at.begin() + found.FrameLength);
    found.Mode = 2;
    info = std::move(found);
    return 1;
  });
}

ptrdiff_t FindWaveHeader(std::span<const uint8_t> buffer, TAudioInfo& info) {
  return ScanProbe(buffer, 'R', kWaveProbeBytes, [&](size_t offset) {
    const std::span<const uint8_t> at = buffer.subspan(offset, kWaveProbeBytes);
    // Bytes 4 to 7 hold the RIFF size, which varies and is not compared.
    if (std::memcmp(at.data(), "RIFF", 4) != 0 || std::memcmp(at.data() + 8, "WAVEfmt ", 8) != 0) return 0;
    rtl::ByteReader r(at);
    info.Format = afPcmWave;
    r.seek(24);
    info.SampleRate = int32_t(r.u32le());
    // A zero rate, like a zero channel count below, still counts as found but leaves the later
    // fields as they were.
    if (info.SampleRate == 0) return 1;
    r.seek(22);
    info.Channels = r.u16le();
    if (info.Channels == 0) return 1;
    // From here the reads run on in sequence: byte rate at 28, block align at 32, bits per sample
    // at 34. BitRate therefore holds bytes per second for WAVE.
    r.seek(28);
    info.BitRate = int32_t(r.u32le());
    info.FrameLength = r.u16le();
    info.Extra = uint8_t(r.u16le());
    return 1;
  });
}

bool AudioInfoValid(const TAudioInfo& info) { return info.BitRate != 0; }

void BuildAudioMediaType(const TAudioInfo& info, dshow::MediaType& out) {
  out = dshow::MediaType();
  out.majortype = dshow::MEDIATYPE_Audio;
  out.bFixedSizeSamples = 1;
  out.bTemporalCompression = 0;
  out.lSampleSize = 0;
  dshow::WaveFormatEx w;
  w.Channels = uint16_t(info.Channels);
  w.SamplesPerSec = uint32_t(info.SampleRate);
  dshow::Bytes block;
  switch (info.Format) {
    case afMpegAudio: {
      static constexpr uint16_t kHeadModes[4] = {1, 3, 5, 8};  // stereo, joint, dual, mono
      static constexpr uint16_t kHeadLayers[4] = {0, dshow::ACM_MPEG_LAYER1, dshow::ACM_MPEG_LAYER2,
                                                  dshow::ACM_MPEG_LAYER3};
      dshow::Mpeg1WaveFormat m;
      m.Wfx = w;
      m.Wfx.FormatTag = dshow::WAVE_FORMAT_MPEGLAYER3;
      // BitRate is in kbit/s here: 192 gives 24000 bytes per second.
      m.Wfx.AvgBytesPerSec = uint32_t(info.BitRate / 8 * 1000);
      m.Wfx.BlockAlign = 1;
      m.Wfx.ExtraSize = 22;
      m.HeadLayer = kHeadLayers[info.Layer & 3];
      m.HeadBitrate = uint32_t(info.BitRate) * 1000;
      m.HeadMode = kHeadModes[info.Mode & 3];
      m.HeadEmphasis = info.Extra;
      out.subtype = com::FourCCGUID(dshow::WAVE_FORMAT_MPEGLAYER3);
      block = dshow::BuildMpeg1WaveFormat(m);
      break;
    }
    case afPcmWave:
      w.FormatTag = dshow::WAVE_FORMAT_PCM;
      // Already bytes per second from the WAVE header, so it is not divided by 8 as in the AC-3
      // and AAC cases.
      w.AvgBytesPerSec = uint32_t(info.BitRate);
      w.BlockAlign = uint16_t(info.FrameLength);
      w.BitsPerSample = info.Extra;
      out.subtype = dshow::MEDIASUBTYPE_PCM;
      block = dshow::BuildWaveFormatEx(w);
      break;
    case afAc3: {
      dshow::DolbyAc3WaveFormat a;
      a.Wfx = w;
      a.Wfx.FormatTag = dshow::WAVE_FORMAT_DOLBY_AC3;
      a.Wfx.AvgBytesPerSec = uint32_t(info.BitRate / 8);
      a.Wfx.BlockAlign = uint16_t(info.FrameLength);
      a.Wfx.ExtraSize = 5;
      a.BigEndian = 1;
      a.Bsid = 6;
      out.subtype = dshow::MEDIASUBTYPE_DOLBY_AC3;
      block = dshow::BuildDolbyAc3WaveFormat(a);
      break;
    }
    case afAacLatm:
    case afAacAdts:
      w.FormatTag = 0x00FF;
      w.AvgBytesPerSec = uint32_t(info.BitRate / 8);
      w.BlockAlign = uint16_t(info.FrameLength);
      out.subtype = com::FourCCGUID(0x00FF);
      block = dshow::BuildWaveFormatEx(w);
      break;
    default:
      // For an unknown format, out keeps the audio major type but gets no subtype, format type or
      // format block.
      return;
  }
  out.formattype = dshow::FORMAT_WaveFormatEx;
  out.SetFormat(block);
}

}  // namespace playback
