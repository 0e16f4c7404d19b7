/*
 * Runs the audio stream finders and header parsers over recorded fixtures and hand-built byte
 * arrays, then checks the media types built from their results. A finder scans a byte span,
 * returns the offset of the first frame or -1, and fills a TAudioInfo; a parser reads one header
 * at the start of its span. BuildAudioMediaType turns that TAudioInfo into a DirectShow format
 * block. Fixture tests take their expected values from ffprobe answers stored beside the streams,
 * while the edge cases spell out single header bytes. The same TAudioInfo fields change unit and
 * meaning with Format, which several expectations depend on.
 */
#include "playback/audio/UAudioProbes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/MediaGuids.h"

using namespace playback;

namespace {

using ProbeBytes = std::vector<uint8_t>;

// Reads the whole file in binary mode. A file that can't be opened gives an empty vector, not an
// error, so callers notice it through a failed assertion on the data or on the offset found.
ProbeBytes ReadProbeFixture(const std::string& name) {
  std::ifstream in(std::string(ORV_PLAYBACK_AUDIO_FIXTURES) + "/" + name, std::ios::binary);
  return ProbeBytes((std::istreambuf_iterator<char>(in)), {});
}

// ffprobe's answers beside each fixture: "key=value" lines.
std::map<std::string, std::string> ReadProbeAnswers(const std::string& name) {
  std::ifstream in(std::string(ORV_PLAYBACK_AUDIO_FIXTURES) + "/" + name + ".ffprobe");
  std::map<std::string, std::string> out;
  // Splits at the first '=', so a value may itself contain one. Lines without '=' are skipped, and
  // a repeated key keeps its last value.
  for (std::string line; std::getline(in, line);)
    if (const size_t eq = line.find('='); eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  return out;
}

using ProbeFinder = std::function<ptrdiff_t(std::span<const uint8_t>, TAudioInfo&)>;

// The bit rate as ffprobe counts it (bit/s).
int64_t ProbeBitsPerSecond(const TAudioInfo& info) {
  // BitRate has no common unit: MPEG audio stores kbit/s, wave stores bytes/s, and the remaining
  // formats tested here store bit/s. 192 for MPEG becomes 192000, and 88200 for wave becomes
  // 705600.
  switch (info.Format) {
    case afMpegAudio: return int64_t(info.BitRate) * 1000;
    case afPcmWave: return int64_t(info.BitRate) * 8;
    default: return info.BitRate;
  }
}

TEST(AudioProbes, FindersAgreeWithFfprobeOnEncodedStreams) {
  struct Case {
    const char* file;
    ProbeFinder find;
    uint8_t format;
    bool compareOffset;   // wave: ffprobe's first packet is the data chunk, the finder gives the header
    bool compareBitRate;  // AAC: ffprobe gives the file's mean (or nothing), the probe one frame's
    uint8_t layer;
  } cases[] = {
      {"layer1_48k.mp1", FindMpegAudioFrame, afMpegAudio, true, true, 1},
      {"mp2_48k.mp2", FindMpegAudioFrame, afMpegAudio, true, true, 2},
      {"mp2_44k.mp2", FindMpegAudioFrame, afMpegAudio, true, true, 2},
      {"mp2_32k.mp2", FindMpegAudioFrame, afMpegAudio, true, true, 2},
      {"mp2_24k.mp2", FindMpegAudioFrame, afMpegAudio, true, true, 2},
      {"mp2_22k.mp2", FindMpegAudioFrame, afMpegAudio, true, true, 2},
      {"mp2_16k.mp2", FindMpegAudioFrame, afMpegAudio, true, true, 2},
      {"mp3_cbr.mp3", FindMpegAudioFrame, afMpegAudio, true, true, 3},
      {"ac3_48k.ac3", FindAc3Frame, afAc3, true, true, 0},
      {"ac3_44k.ac3", FindAc3Frame, afAc3, true, true, 0},
      {"aac_48k.adts", FindAdtsFrame, afAacAdts, true, false, 0},
      {"aac_44k.latm", FindLatmFrame, afAacLatm, true, false, 0},
      {"pcm_22k.wav", FindWaveHeader, afPcmWave, false, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const ProbeBytes data = ReadProbeFixture(c.file);
    auto want = ReadProbeAnswers(c.file);
    ASSERT_FALSE(data.empty());
    // These three keys are needed for every fixture, so a missing answer file stops here. bit_rate
    // is left out because the AAC cases may have none and don't read it.
    ASSERT_TRUE(want.count("pos") && want.count("sample_rate") && want.count("channels"));
    TAudioInfo info;
    // 99 is none of the formats in the table, so the Format check below passes only if the finder
    // really writes the field.
    info.Format = 99;
    const ptrdiff_t at = c.find(data, info);
    EXPECT_EQ(at, c.compareOffset ? std::stoll(want["pos"]) : 0);
    EXPECT_EQ(info.Format, c.format);
    EXPECT_EQ(info.SampleRate, std::stoi(want["sample_rate"]));
    EXPECT_EQ(info.Channels, std::stoi(want["channels"]));
    if (c.compareBitRate) {
      EXPECT_EQ(ProbeBitsPerSecond(info), std::stoll(want["bit_rate"]));
    }
    EXPECT_TRUE(AudioInfoValid(info));
    if (c.layer) {
      EXPECT_EQ(info.Layer, c.layer);
    }
    // The frame length found leads to the next frame.
    if (c.format != afPcmWave && c.format != afAacLatm) {  // LATM repeats its configuration only now and then
      TAudioInfo next;
      // Searching from the end of the first frame must give offset 0. A FrameLength wrong by even
      // one byte would move the hit or lose it.
      EXPECT_EQ(c.find(std::span(data).subspan(size_t(at) + size_t(info.FrameLength)), next), 0);
    }
  }
}

// Frame lengths are the standard ones, padding included: a finder that needs
// the next header exactly one frame on must land on it.
TEST(AudioProbes, MpegFrameLengthsFollowVersionLayerAndPadding) {
  struct Case {
    const char* what;
    uint8_t b1, b2, b3;
    int32_t length;
  } cases[] = {
      {"MPEG-1 layer I 48 kHz 128k", 0xFF, 0x44, 0xC0, 128},
      {"MPEG-1 layer I 44.1 kHz 128k padded", 0xFF, 0x42, 0x00, 140},
      {"MPEG-1 layer II 44.1 kHz 128k padded", 0xFD, 0x82, 0x00, 418},
      {"MPEG-1 layer II 48 kHz 192k", 0xFD, 0xA4, 0x00, 576},
      {"MPEG-2 layer II 24 kHz 64k", 0xF5, 0x84, 0x00, 384},
      {"MPEG-2 layer III 22.05 kHz 64k padded", 0xF3, 0x82, 0x00, 209},
      {"MPEG-2.5 layer III 8 kHz 8k", 0xE3, 0x18, 0xC0, 72},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ProbeBytes stream(7);  // junk ahead
    for (int frame = 0; frame < 3; ++frame) {
      const size_t at = stream.size();
      // resize fills the frame body with zeros, so the only 0xFF sync bytes are the ones written
      // at each frame start.
      stream.resize(at + size_t(c.length));
      stream[at] = 0xFF, stream[at + 1] = c.b1, stream[at + 2] = c.b2, stream[at + 3] = c.b3;
    }
    TAudioInfo info;
    ASSERT_TRUE(ParseMpegAudioHeader(std::span(stream).subspan(7), info));
    EXPECT_EQ(info.FrameLength, c.length);
    // 7 is the length of the junk. The finder must step over it and then confirm the hit with the
    // header c.length bytes further on.
    EXPECT_EQ(FindMpegAudioFrame(stream, info), 7);
  }
}

TEST(AudioProbes, EdgeCases) {
  // A lone valid header at the end: the next frame must be there too.
  {
    ProbeBytes b(100);
    // These four bytes describe a 576-byte frame, so the following header would have to start at
    // 672, far beyond the 100 bytes present.
    b[96] = 0xFF, b[97] = 0xFD, b[98] = 0xA4, b[99] = 0x00;
    TAudioInfo info;
    EXPECT_EQ(FindMpegAudioFrame(b, info), -1);
    // The rejected candidate would have set 192 here. Zero shows that a failed search leaves none
    // of its trial values in the caller's struct.
    EXPECT_EQ(info.BitRate, 0);
    // The parser accepts the same four bytes on its own, so the -1 above comes from the absent
    // second frame and not from a bad header.
    EXPECT_TRUE(ParseMpegAudioHeader(std::span(b).subspan(96), info));
  }
  // AC-3 at 44.1 kHz with an odd frame-size code is 2 bytes longer.
  {
    const uint8_t even[8] = {0x0B, 0x77, 0, 0, 0x4C, 0x40, 0x40, 0x00};  // code 12, 96k
    const uint8_t odd[8] = {0x0B, 0x77, 0, 0, 0x4D, 0x40, 0x40, 0x00};
    TAudioInfo a, b;
    // In byte 4 the top two bits select 44.1 kHz and the low six are the frame-size code: 0x4C
    // holds 12 and 0x4D holds 13. Both mean 96 kbit/s, but the lengths are 208 and 209 words of 16
    // bits, hence 416 and 418 bytes.
    ASSERT_TRUE(ParseAc3Header(even, a));
    ASSERT_TRUE(ParseAc3Header(odd, b));
    EXPECT_EQ(a.FrameLength, 416);
    EXPECT_EQ(b.FrameLength, 418);
    EXPECT_EQ(b.BitRate, 96000);
    EXPECT_EQ(b.SampleRate, 44100);
    EXPECT_EQ(b.Mode, 0x40);
    EXPECT_EQ(b.Channels, 2);
    // The 44.1 kHz fixture's second frame has an odd code: found from there on.
    const ProbeBytes data = ReadProbeFixture("ac3_44k.ac3");
    TAudioInfo found;
    // 416 is the length of an even-coded first frame, so offset 0 here means the second frame
    // starts exactly behind it.
    ASSERT_EQ(FindAc3Frame(std::span(data).subspan(416), found), 0);
    EXPECT_EQ(found.FrameLength, 418);
  }
  // ADTS with channel configuration 0 is rejected.
  {
    // The two arrays differ only in byte 3, whose top two bits are the low bits of the channel
    // configuration: 0x00 gives 0 and 0x80 gives 2. The frame length comes from byte 4 shifted
    // left by 3: 0x20 * 8 = 256.
    const uint8_t zero[7] = {0xFF, 0xF1, 0x4C, 0x00, 0x20, 0x1F, 0xFC};
    const uint8_t stereo[7] = {0xFF, 0xF1, 0x4C, 0x80, 0x20, 0x1F, 0xFC};
    TAudioInfo info;
    EXPECT_FALSE(ParseAdtsHeader(zero, info));
    EXPECT_TRUE(ParseAdtsHeader(stereo, info));
    EXPECT_EQ(info.Channels, 2);
    EXPECT_EQ(info.FrameLength, 256);
    EXPECT_EQ(info.BitRate, 96000);  // 256 * 48000 / 128
  }
  // LATM whose first payload bit is 1 keeps rate and channels.
  {
    // The 11-bit sync is followed by a 13-bit payload length, here 0x40. FrameLength also counts
    // the 3 header bytes, so 0x40 + 3 = 0x43. The 0x80 sets the first payload bit, meaning that no
    // new configuration follows.
    const uint8_t same[4] = {0x56, 0xE0, 0x40, 0x80};
    TAudioInfo info;
    // Unlikely values, so that a parser writing zeros or defaults into these fields would be
    // noticed.
    info.SampleRate = 11, info.BitRate = 22, info.Channels = 33;
    EXPECT_TRUE(ParseLatmHeader(same, info));
    EXPECT_EQ(info.Format, afAacLatm);
    EXPECT_EQ(info.FrameLength, 0x43);
    EXPECT_EQ(info.SampleRate, 11);
    EXPECT_EQ(info.BitRate, 22);
    EXPECT_EQ(info.Channels, 33);
  }
  // A wave header with sample rate 0: found with only format and rate set.
  {
    ProbeBytes b(50);
    // The explicit length of 16 is needed because the literal holds zero bytes, at which a string
    // copy would stop.
    std::memcpy(b.data() + 3, "RIFF\0\0\0\0WAVEfmt ", 16);
    // Offset 22 of the header is the channel count. It says 2, yet Channels must stay 7 below,
    // because the fields after the rate check are not taken over when the rate is 0.
    b[3 + 22] = 2;
    TAudioInfo info;
    info.Channels = 7;
    EXPECT_EQ(FindWaveHeader(b, info), 3);
    EXPECT_EQ(info.Format, afPcmWave);
    EXPECT_EQ(info.SampleRate, 0);
    EXPECT_EQ(info.Channels, 7);
    // Cutting to 46 bytes leaves 43 behind offset 3, one short of the 44-byte header.
    EXPECT_EQ(FindWaveHeader(std::span(b).first(46), info), -1);  // 44 bytes do not fit behind offset 3
  }
}

TEST(AudioProbes, HeadersCutAtTheBufferEndAreNotFound) {
  const ProbeBytes mp2 = ReadProbeFixture("mp2_48k.mp2");
  const ProbeBytes ac3 = ReadProbeFixture("ac3_48k.ac3");
  const ProbeBytes adts = ReadProbeFixture("aac_48k.adts");
  const ProbeBytes latm = ReadProbeFixture("aac_44k.latm");
  struct Case {
    const char* what;
    const ProbeBytes* data;
    ProbeFinder find;
    // Equals the size of header each finder has to read at the start of the second frame.
    size_t behind;  // bytes the finder needs after the first frame
  } cases[] = {{"mpeg", &mp2, FindMpegAudioFrame, 4},
               {"ac3", &ac3, FindAc3Frame, 8},
               {"adts", &adts, FindAdtsFrame, 7},
               {"latm", &latm, FindLatmFrame, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TAudioInfo first;
    ASSERT_EQ(c.find(*c.data, first), 0);
    // Every cut of the first two frames: found only once the second header is whole.
    for (size_t cut = 0; cut < size_t(first.FrameLength) + 12; ++cut) {
      const ProbeBytes piece(c.data->begin(), c.data->begin() + ptrdiff_t(cut));  // exact size: ASan sees overreads
      TAudioInfo info;
      EXPECT_EQ(c.find(piece, info), cut >= size_t(first.FrameLength) + c.behind ? 0 : -1) << cut;
    }
  }
}

TEST(AudioProbes, LatmCaptureConfigKeepsTheFrame) {
  const ProbeBytes latm = ReadProbeFixture("aac_44k.latm");
  TAudioInfo info;
  // CaptureConfig is an input carried in the result struct: it has to be set before the search and
  // asks for a copy of the frame in SequenceData.
  info.CaptureConfig = 1;
  ASSERT_EQ(FindLatmFrame(latm, info), 0);
  EXPECT_EQ(info.Mode, 2);
  // The size is asserted first because std::equal reads as many bytes from latm as SequenceData
  // holds. The copy includes the 3 header bytes, as FrameLength does.
  ASSERT_EQ(info.SequenceData.size(), size_t(info.FrameLength));
  EXPECT_TRUE(std::equal(info.SequenceData.begin(), info.SequenceData.end(), latm.begin()));
  TAudioInfo plain;
  ASSERT_EQ(FindLatmFrame(latm, plain), 0);
  EXPECT_TRUE(plain.SequenceData.empty());
}

TEST(AudioProbes, MediaTypesCarryTheFormatBlocks) {
  // One MediaType is reused for every format below, so each build also has to replace what the
  // previous one left behind.
  dshow::MediaType mt;
  // MPEG-1 layer II, 192 kbit/s, 48 kHz, joint stereo, emphasis 1.
  TAudioInfo mpeg;
  mpeg.Format = afMpegAudio, mpeg.BitRate = 192, mpeg.SampleRate = 48000, mpeg.Channels = 2, mpeg.Layer = 2,
  mpeg.Mode = 1, mpeg.Extra = 1;
  BuildAudioMediaType(mpeg, mt);
  dshow::Mpeg1WaveFormat m;
  // 192 kbit/s * 1000 / 8 gives the 24000 bytes per second. The last value, 22, is the size of the
  // MPEG fields behind the 18-byte base structure, which makes the 40 bytes checked below.
  m.Wfx = {0x0055, 2, 48000, 24000, 1, 0, 22};
  m.HeadLayer = 2, m.HeadBitrate = 192000, m.HeadMode = 3, m.HeadEmphasis = 1;
  EXPECT_EQ(mt.majortype, dshow::MEDIATYPE_Audio);
  EXPECT_EQ(mt.subtype, com::FourCCGUID(0x0055));
  EXPECT_EQ(mt.formattype, dshow::FORMAT_WaveFormatEx);
  EXPECT_EQ(mt.bFixedSizeSamples, 1);
  EXPECT_EQ(mt.bTemporalCompression, 0);
  EXPECT_EQ(mt.lSampleSize, 0u);
  const auto mpegBlock = dshow::BuildMpeg1WaveFormat(m);
  EXPECT_EQ(ProbeBytes(mt.Format().begin(), mt.Format().end()), mpegBlock);
  EXPECT_EQ(mt.Format().size(), 40u);

  TAudioInfo pcm;
  // For wave, BitRate is already in bytes per second (22050 * 4 = 88200) and goes into the block
  // undivided. Extra carries the bits per sample here, where MPEG uses it for the emphasis.
  pcm.Format = afPcmWave, pcm.BitRate = 88200, pcm.SampleRate = 22050, pcm.Channels = 2, pcm.FrameLength = 4,
  pcm.Extra = 16;
  BuildAudioMediaType(pcm, mt);
  EXPECT_EQ(mt.subtype, dshow::MEDIASUBTYPE_PCM);
  const auto pcmBlock = dshow::BuildWaveFormatEx({1, 2, 22050, 88200, 4, 16, 0});
  EXPECT_EQ(ProbeBytes(mt.Format().begin(), mt.Format().end()), pcmBlock);

  TAudioInfo ac3;
  ac3.Format = afAc3, ac3.BitRate = 192000, ac3.SampleRate = 48000, ac3.Channels = 2, ac3.FrameLength = 768;
  BuildAudioMediaType(ac3, mt);
  EXPECT_EQ(mt.subtype, dshow::MEDIASUBTYPE_DOLBY_AC3);
  dshow::DolbyAc3WaveFormat a;
  a.Wfx = {0x2000, 2, 48000, 24000, 768, 0, 5};
  // The TAudioInfo fields set above hold nothing that corresponds to these two, so the builder has
  // to supply them itself. The 5 extra bytes behind the 18-byte base give the size of 23.
  a.BigEndian = 1, a.Bsid = 6;
  const auto ac3Block = dshow::BuildDolbyAc3WaveFormat(a);
  EXPECT_EQ(ProbeBytes(mt.Format().begin(), mt.Format().end()), ac3Block);
  EXPECT_EQ(mt.Format().size(), 23u);

  for (uint8_t format : {afAacLatm, afAacAdts}) {
    TAudioInfo aac;
    // Both AAC framings must yield the same block: 96000 / 8 = 12000 bytes per second, the frame
    // length as block alignment, and no extra bytes.
    aac.Format = format, aac.BitRate = 96000, aac.SampleRate = 48000, aac.Channels = 2, aac.FrameLength = 256;
    BuildAudioMediaType(aac, mt);
    EXPECT_EQ(mt.subtype, com::FourCCGUID(0x00FF));
    const auto aacBlock = dshow::BuildWaveFormatEx({0x00FF, 2, 48000, 12000, 256, 0, 0});
    EXPECT_EQ(ProbeBytes(mt.Format().begin(), mt.Format().end()), aacBlock);
  }

  TAudioInfo other;
  // A format the builder has no block for still gets the audio major type, but the AAC block left
  // from the loop must be gone.
  other.Format = 9;
  BuildAudioMediaType(other, mt);
  EXPECT_EQ(mt.majortype, dshow::MEDIATYPE_Audio);
  EXPECT_TRUE(mt.Format().empty());
}

TEST(AudioProbes, FoundStreamsDescribeThemselves) {
  // A 192 kbit/s layer II stream at 48 kHz: 24,000 bytes/s, head bit rate 192,000.
  const ProbeBytes data = ReadProbeFixture("mp2_48k.mp2");
  TAudioInfo info;
  ASSERT_EQ(FindMpegAudioFrame(data, info), 0);
  dshow::MediaType mt;
  // The finder's own result goes straight into the builder, so a disagreement between them over
  // the unit of BitRate would show up in the two rates below.
  BuildAudioMediaType(info, mt);
  const auto block = dshow::ReadMpeg1WaveFormat(mt.Format());
  ASSERT_TRUE(block);
  EXPECT_EQ(block->Wfx.AvgBytesPerSec, 24000u);
  EXPECT_EQ(block->HeadBitrate, 192000u);
  EXPECT_EQ(block->HeadLayer, dshow::ACM_MPEG_LAYER2);
}

}  // namespace
