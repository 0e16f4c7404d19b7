// libavformat/libavcodec as the oracle for the stream header readers, on
// elementary streams made by ffmpeg's encoders (tools/make_stream_header_fixtures.sh).
// Video: every field the readers fill against the demuxer's stream parameters
// and a decoder's view of the first picture (uncropped). Audio: every frame's
// length against the demuxer's packets, and the stream parameters.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/Files.h"
#include "streamengine/headers/AacHeader.h"
#include "streamengine/headers/Ac3Header.h"
#include "streamengine/headers/FormatAspect.h"
#include "streamengine/headers/H264Sps.h"
#include "streamengine/headers/Mpeg2VideoHeader.h"
#include "streamengine/headers/MpegAudioHeader.h"

// A namespace of its own: the cross-checks of a folder share unity units.
namespace stream_headers_crosscheck {

using namespace streamengine;

namespace {

std::string Fixture(const std::string& name) { return std::string(HEADER_FIXTURES) + "/" + name; }

std::vector<uint8_t> ReadFixture(const std::string& name) {
  std::string bytes;
  // ASSERT_TRUE cannot be used in a function that returns a value, so a failed read is recorded
  // and the caller carries on with the bytes it gets.
  EXPECT_TRUE(rtl::ReadFileBytes(Fixture(name), bytes)) << name;
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

struct TPacket {
  // Byte offset of the packet in the file; libav gives -1 when it does not know it, which the
  // audio test checks before using it.
  int64_t pos;
  int size;
};

// What libav makes of a file: stream parameters, packets and the first decoded frame.
struct TOracle {
  // These defaults are also what a failed open returns, so the tests' first assertion on the codec
  // or the packet count stops them there.
  AVCodecID codec = AV_CODEC_ID_NONE;
  int width = 0, height = 0;                // decoded picture, cropping not applied
  int shownWidth = 0, shownHeight = 0;      // the same, cropped
  AVRational sar{0, 1}, frameRate{0, 1};
  AVFieldOrder fieldOrder = AV_FIELD_UNKNOWN;
  int profile = 0, level = 0;
  int64_t bitRate = 0;
  int64_t maxRate = 0;  // MPEG-2 video: the sequence header's bit rate, as the decoder keeps it
  int sampleRate = 0, channels = 0;
  // Stays 0 when libav describes the layout in another way than by a native channel mask.
  uint64_t channelMask = 0;
  bool dolbySurround = false;
  std::vector<TPacket> packets;
};

// The libav free functions take the address of a pointer and set it to null. Here that is the
// deleter's own parameter, so the unique_ptr's copy is not touched.
struct FormatCloser {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecCloser {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct FrameFree {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// Collects the oracle in one pass: stream parameters from the demuxer, then all packets, of which
// only as many go to the decoder as the first picture or audio frame needs.
TOracle Probe(const std::string& name) {
  av_log_set_level(AV_LOG_ERROR);
  TOracle o;
  AVFormatContext* raw = nullptr;
  // On failure libav frees the context itself and leaves the pointer null, so ownership is taken
  // only after success.
  if (avformat_open_input(&raw, Fixture(name).c_str(), nullptr, nullptr) != 0) {
    ADD_FAILURE() << "libavformat cannot open " << name;
    return o;
  }
  std::unique_ptr<AVFormatContext, FormatCloser> fmt(raw);
  // Elementary streams have little or no container data, so the parameters have to be found by
  // reading ahead. The packets read here are still delivered by av_read_frame below.
  avformat_find_stream_info(fmt.get(), nullptr);
  const AVCodecParameters* par = fmt->streams[0]->codecpar;
  o.codec = par->codec_id;
  o.profile = par->profile;
  o.level = par->level;
  o.bitRate = par->bit_rate;
  o.sampleRate = par->sample_rate;
  o.channels = par->ch_layout.nb_channels;
  // The union member u.mask has a meaning only for the native order.
  o.channelMask = par->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? par->ch_layout.u.mask : 0;
  o.fieldOrder = par->field_order;

  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  std::unique_ptr<AVCodecContext, CodecCloser> ctx(avcodec_alloc_context3(codec));
  avcodec_parameters_to_context(ctx.get(), par);
  // Has to be set before frames are decoded. The frame then keeps its coded size and the crop
  // fields tell what to hide: a 1080-line picture coded in 16-line macroblocks has height 1088 and
  // crop_bottom 8.
  ctx->apply_cropping = 0;
  if (avcodec_open2(ctx.get(), codec, nullptr) != 0) ADD_FAILURE() << "no decoder for " << name;

  std::unique_ptr<AVPacket, PacketFree> pkt(av_packet_alloc());
  std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
  bool decoded = false;
  // Runs at most once, guarded by the decoded flag. The aspect, frame rate and maximum rate come
  // from the decoder context, which holds them once it has read the stream's headers.
  auto takeFrame = [&] {
    decoded = true;
    o.width = frame->width;
    o.height = frame->height;
    o.shownWidth = frame->width - int(frame->crop_left + frame->crop_right);
    o.shownHeight = frame->height - int(frame->crop_top + frame->crop_bottom);
    o.sar = ctx->sample_aspect_ratio;
    o.frameRate = ctx->framerate;
    o.maxRate = ctx->rc_max_rate;
    const AVFrameSideData* m = av_frame_get_side_data(frame.get(), AV_FRAME_DATA_MATRIXENCODING);
    // The side data is a single 32-bit enum value. It is absent in streams without matrix
    // information, which counts as no Dolby Surround.
    o.dolbySurround = m && m->size >= 4 && *reinterpret_cast<const int32_t*>(m->data) == AV_MATRIX_ENCODING_DOLBY;
  };
  // Reads on to the end of the file after the first frame is decoded, because the audio test needs
  // the position and size of every packet.
  while (av_read_frame(fmt.get(), pkt.get()) == 0) {
    o.packets.push_back({pkt->pos, pkt->size});
    // A decoder that needs more input returns an error from avcodec_receive_frame, and the next
    // packet is tried. Once a frame is taken, nothing more is sent.
    if (!decoded && avcodec_send_packet(ctx.get(), pkt.get()) == 0 && avcodec_receive_frame(ctx.get(), frame.get()) == 0)
      takeFrame();
    // Each read hands over a new reference, which must be released before the packet is used
    // again; position and size were copied above.
    av_packet_unref(pkt.get());
  }
  // Video decoders may hold the first picture back until the end.
  if (!decoded && avcodec_send_packet(ctx.get(), nullptr) == 0 && avcodec_receive_frame(ctx.get(), frame.get()) == 0)
    takeFrame();
  EXPECT_TRUE(decoded) << name;
  return o;
}

// Thousandths of a frame per second, rounded as the readers store them: 30000/1001 becomes 29970.
int32_t Rate1000(AVRational r) { return int32_t(std::llround(double(r.num) * 1000.0 / double(r.den))); }

// Cross-multiplies, so ratios need not be reduced: 16:12 equals 4:3 because both products are 48.
// The 64-bit operands leave room for aspects already multiplied by picture sizes.
bool SameRatio(int64_t x1, int64_t y1, int64_t x2, int64_t y2) { return x1 * y2 == x2 * y1; }

// H.264 aspects are the sample aspect times the shown (cropped) picture size.
TFormatInfo SampleAspectTimesSize(const TOracle& o) {
  TFormatInfo a;
  // libav reports an unknown sample aspect with a zero numerator; such samples are taken as
  // square.
  const AVRational sar = o.sar.num > 0 ? o.sar : AVRational{1, 1};
  // The product is not reduced: 64:45 samples on a 720x576 picture give 46080:25920, which is
  // 16:9.
  a.AspectX = sar.num * o.shownWidth;
  a.AspectY = sar.den * o.shownHeight;
  return a;
}

}  // namespace

// The parameter is the name of a fixture file.
class Mpeg2VideoCrosscheck : public ::testing::TestWithParam<const char*> {};

TEST_P(Mpeg2VideoCrosscheck, SequenceHeaderAgreesWithLibav) {
  const std::vector<uint8_t> data = ReadFixture(GetParam());
  const TOracle o = Probe(GetParam());
  ASSERT_EQ(o.codec, AV_CODEC_ID_MPEG2VIDEO);
  TFormatInfo f;
  // Without this flag the sequence extension is not read, and profile, level, scan type and
  // extended rates would be the header's defaults.
  f.Flags = ffKeepHeader;
  // The fixtures must begin with a sequence header, hence offset 0 and not just any match.
  ASSERT_EQ(FindMpeg2SequenceHeader(data, f), 0);
  EXPECT_EQ(f.Width, o.width);
  EXPECT_EQ(f.Height, o.height);
  EXPECT_EQ(f.FrameRate, Rate1000(o.frameRate));
  EXPECT_EQ(f.Interlaced, o.fieldOrder != AV_FIELD_PROGRESSIVE);
  // The readers count the other way round, so Main, code 4 in libav, is expected as 2.
  EXPECT_EQ(f.Profile, 6 - o.profile);  // libav keeps the profile code, 1 High ... 5 Simple
  // Indexed by libav's level code, where lower codes are higher levels: 4 High, 6 High 1440, 8
  // Main, 10 Low. The check after it keeps the index inside the eleven entries.
  const int32_t levels[] = {0, 0, 0, 0, mlHigh, 0, mlHigh1440, 0, mlMain, 0, mlLow};
  ASSERT_LT(o.level, 11);
  EXPECT_EQ(f.Level, levels[o.level]);
  EXPECT_EQ(f.BitRate, o.maxRate);
  // MPEG-2 gives the display aspect: the picture's own for square samples.
  const double dar = double(o.sar.num) * o.width / (double(o.sar.den) * o.height);
  // Both sides are quotients of doubles, so they are compared with a small tolerance.
  EXPECT_NEAR(DisplayAspectRatio(f), dar, 1e-9);

  // The probes' reader is held against the record just checked, which ties it to libav as well.
  TMpgInfo m;
  m.KeepSequenceHeader = true;
  ASSERT_EQ(MpgFindMpeg2SequenceHeader(data, m), 0);
  EXPECT_EQ(m.Width, f.Width);
  EXPECT_EQ(m.FrameRate, f.FrameRate);
  EXPECT_EQ(m.Interlaced, f.Interlaced);
  EXPECT_EQ(m.SequenceHeader, f.SequenceData);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Mpeg2VideoCrosscheck,
                         ::testing::Values("pal_16x9_interlaced.m2v", "ntsc_4x3_progressive.m2v", "hd_422_high.m2v",
                                           "rate_extension_221.m2v", "cif_square_pixels.m2v"));

class H264Crosscheck : public ::testing::TestWithParam<const char*> {};

TEST_P(H264Crosscheck, SpsAgreesWithLibav) {
  const std::vector<uint8_t> data = ReadFixture(GetParam());
  const TOracle o = Probe(GetParam());
  ASSERT_EQ(o.codec, AV_CODEC_ID_H264);
  TFormatInfo f;
  // Other NAL units may come before the parameter set, so any offset will do.
  ASSERT_GE(FindH264Sps(data, f), 0);
  EXPECT_EQ(f.Width, o.width);
  EXPECT_EQ(f.Height, o.height);
  EXPECT_EQ(f.FrameRate, Rate1000(o.frameRate));
  // A field order that libav leaves unknown counts as interlaced here.
  EXPECT_EQ(f.Interlaced, o.fieldOrder != AV_FIELD_PROGRESSIVE);
  // The flags lie above the low byte: constrained baseline is 66 + 512 = 578, and the mask brings
  // back 66.
  EXPECT_EQ(f.Profile, o.profile & 0xFF);  // without libav's constraint flags
  EXPECT_EQ(f.Level, o.level);
  TFormatInfo expected = SampleAspectTimesSize(o);
  // The main reader is compared with the normalised aspect, the probes' reader further down with
  // the plain product.
  NormalizeAspect(expected);
  EXPECT_TRUE(SameRatio(f.AspectX, f.AspectY, expected.AspectX, expected.AspectY)) << f.AspectX << ":" << f.AspectY;

  // The probes' reader takes the field rate, halved only above 60 fields for
  // interlaced and above 40 for progressive streams, and knows the sample
  // aspects up to 160:99 (table entries 1..13) only.
  TMpgInfo m;
  ASSERT_GE(MpgFindH264Sps(data, m), 0);
  EXPECT_EQ(m.Width, o.width);
  EXPECT_EQ(m.Height, o.height);
  const int32_t fieldRate = 2 * Rate1000(o.frameRate);
  // Interlaced at 25 frames gives 50000 fields, which is not above the limit and stays 50000.
  // Progressive at 50 frames gives 100000 and is halved to 50000. The limit 39999 means that
  // exactly 40000 is halved too.
  EXPECT_EQ(m.FrameRate, fieldRate > (m.Interlaced ? 60000 : 39999) ? fieldRate / 2 : fieldRate);
  // These are the last three table entries, 14 to 16. They are recognised by ratio alone, so a new
  // fixture that spells out one of these ratios as an extended aspect would also be expected as
  // unknown.
  const bool lateTableEntry = SameRatio(o.sar.num, o.sar.den, 4, 3) || SameRatio(o.sar.num, o.sar.den, 3, 2) ||
                              SameRatio(o.sar.num, o.sar.den, 2, 1);
  // An unknown entry keeps the shape of the shown picture (1:1 when nothing is cropped).
  const bool cropped = o.shownWidth != o.width || o.shownHeight != o.height;
  // With 4:3 samples, a 1440x1088 picture shown as 1440x1080 is expected as 1440:1080, thus 4:3
  // and not the true 16:9.
  const TFormatInfo raw = !lateTableEntry ? SampleAspectTimesSize(o)
                          : cropped       ? TFormatInfo{.AspectX = o.shownWidth, .AspectY = o.shownHeight}
                                          : TFormatInfo{.AspectX = 1, .AspectY = 1};
  EXPECT_TRUE(SameRatio(m.AspectX, m.AspectY, raw.AspectX, raw.AspectY)) << m.AspectX << ":" << m.AspectY;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, H264Crosscheck,
                         ::testing::Values("hd_1080i.h264", "hd_720p50.h264", "pal_16x9_sar_extended.h264",
                                           "pal_16x9_sar_table.h264", "vga_baseline.h264",
                                           "hdv_sar_4x3.h264"));

// Audio: each packet libav cuts is one frame whose header gives that length.
struct TAudioCase {
  const char* file;
  // Finds the first frame and returns its offset; parse reads only the header at the front of its
  // span. Passing both as pointers lets one test body serve all audio formats.
  ptrdiff_t (*find)(std::span<const uint8_t>, TFormatInfo&);
  bool (*parse)(std::span<const uint8_t>, TFormatInfo&);
  // Set in the record before the search; it widens which MPEG audio layers and versions are
  // accepted.
  uint8_t flags;
};

class AudioCrosscheck : public ::testing::TestWithParam<TAudioCase> {};

TEST_P(AudioCrosscheck, FramesAndParametersAgreeWithLibav) {
  const TAudioCase& c = GetParam();
  const std::vector<uint8_t> data = ReadFixture(c.file);
  const TOracle o = Probe(c.file);
  // Stops when the probe failed, and makes sure the packet loop at the end has several frames to
  // compare.
  ASSERT_GE(o.packets.size(), 5u);
  TFormatInfo f;
  f.Flags = c.flags;
  ASSERT_EQ(c.find(data, f), 0);
  EXPECT_EQ(f.SampleRate, o.sampleRate);
  EXPECT_EQ(f.Channels, o.channels);
  // Only the low-frequency bit is compared; it has the value 8 in both masks.
  EXPECT_EQ((f.ChannelMask & 8) != 0, (o.channelMask & AV_CH_LOW_FREQUENCY) != 0);
  EXPECT_EQ(f.Surround, o.dolbySurround);
  // AAC frames vary in size, so no fixed byte rate is expected of them.
  const bool constantRate = f.Kind != skAacAudio;
  if (constantRate) EXPECT_EQ(int64_t(f.ByteRate) * 8, o.bitRate);
  switch (o.codec) {
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3:
      EXPECT_EQ(f.AudioSub, o.codec == AV_CODEC_ID_MP2 ? 2 : 3);
      // The sample rate alone tells the version: MPEG-1 starts at 32000, MPEG-2 covers 16000 to
      // 24000 and MPEG-2.5 lies below. So 24000 gives 2 and 8000 gives 3.
      EXPECT_EQ(f.AudioId, o.sampleRate >= 32000 ? 1 : o.sampleRate >= 16000 ? 2 : 3);
      break;
    case AV_CODEC_ID_AAC:
      EXPECT_EQ(f.AudioSub, o.profile);  // ADTS profile: object type - 1
      break;
    case AV_CODEC_ID_AAC_LATM:
      // Here the reader keeps the object type itself, one more than libav's profile: AAC LC is 2
      // against 1.
      EXPECT_EQ(f.AudioSub, o.profile + 1);
      break;
    default:
      break;
  }
  for (const TPacket& p : o.packets) {
    // Must come before the cast below, which would turn a position of -1 into a huge offset.
    ASSERT_GE(p.pos, 0);
    ASSERT_LE(size_t(p.pos) + size_t(p.size), data.size());
    // The span runs on to the end of the file, so the reader is not told where the packet ends and
    // the length has to come from the header. The record is reused, with its flags still in force.
    ASSERT_TRUE(c.parse(std::span(data).subspan(size_t(p.pos)), f)) << c.file << " at " << p.pos;
    // Compared for every packet because padding can change the length from one frame to the next,
    // as at 44.1 kHz.
    EXPECT_EQ(f.FrameSize, p.size) << c.file << " at " << p.pos;
    EXPECT_EQ(f.SampleRate, o.sampleRate);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, AudioCrosscheck,
    ::testing::Values(TAudioCase{"mp2_48k_stereo_256.mp2", FindMpegAudioFormat, ParseMpegAudioFormat, 0},
                      TAudioCase{"mp2_44k_mono_96.mp2", FindMpegAudioFormat, ParseMpegAudioFormat, 0},
                      TAudioCase{"mp2_24k_lsf_64.mp2", FindMpegAudioFormat, ParseMpegAudioFormat, ffAnyMpegAudio},
                      TAudioCase{"mp3_44k_128.mp3", FindMpegAudioFormat, ParseMpegAudioFormat, ffAcceptLayer3},
                      TAudioCase{"mp3_22k_joint.mp3", FindMpegAudioFormat, ParseMpegAudioFormat, ffAcceptLayer3},
                      TAudioCase{"mp3_8k_mono.mp3", FindMpegAudioFormat, ParseMpegAudioFormat, ffAcceptLayer3},
                      TAudioCase{"ac3_48k_51_448.ac3", FindAc3Format, ParseAc3Format, 0},
                      TAudioCase{"ac3_44k_surround_192.ac3", FindAc3Format, ParseAc3Format, 0},
                      TAudioCase{"ac3_32k_mono_96.ac3", FindAc3Format, ParseAc3Format, 0},
                      TAudioCase{"eac3_48k_51_384.eac3", FindAc3Format, ParseAc3Format, 0},
                      TAudioCase{"adts_48k_stereo.aac", FindAdtsFormat, ParseAdtsFormat, 0},
                      TAudioCase{"adts_44k_mono.aac", FindAdtsFormat, ParseAdtsFormat, 0},
                      TAudioCase{"adts_48k_51.aac", FindAdtsFormat, ParseAdtsFormat, 0},
                      TAudioCase{"latm_48k_stereo.latm", FindLatmFormat, ParseLatmFormat, 0},
                      TAudioCase{"latm_22k_mono.latm", FindLatmFormat, ParseLatmFormat, 0},
                      TAudioCase{"latm_48k_51.latm", FindLatmFormat, ParseLatmFormat, 0}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in a test name, so the dot is
      // replaced: mp3_8k_mono.mp3 becomes mp3_8k_mono_mp3. Keeping the extension helps to keep the
      // names distinct, which is also required.
      std::string name = info.param.file;
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// The probes' readers, where they apply, against the same oracle.
TEST(AudioCrosscheck, ProbeRecordsAgreeWithLibav) {
  for (const char* file : {"mp2_48k_stereo_256.mp2", "mp2_44k_mono_96.mp2"}) {
    const std::vector<uint8_t> data = ReadFixture(file);
    const TOracle o = Probe(file);
    TMpgInfo m;
    ASSERT_EQ(MpgFindMpegAudioFrame(data, m), 0) << file;
    EXPECT_EQ(m.SampleRate, o.sampleRate);
    EXPECT_EQ(m.Channels, o.channels);
    EXPECT_EQ(int64_t(m.AudioBitRate) * 1000, o.bitRate);
    // The nominal length without padding, with 125 turning kbit/s into bytes per second: 1152 *
    // 256 * 125 / 48000 = 768. At 96 kbit/s and 44100 Hz the integer division gives 313.
    EXPECT_EQ(m.FrameSize, 1152 * m.AudioBitRate * 125 / m.SampleRate);
  }
  for (const char* file : {"ac3_48k_51_448.ac3", "ac3_44k_surround_192.ac3", "ac3_32k_mono_96.ac3"}) {
    const std::vector<uint8_t> data = ReadFixture(file);
    const TOracle o = Probe(file);
    TMpgInfo m;
    ASSERT_EQ(MpgFindAc3Frame(data, m), 0) << file;
    EXPECT_EQ(m.SampleRate, o.sampleRate);
    // For AC-3 this record leaves the low-frequency channel out of its count, so 5.1 is 5 here and
    // 6 in libav.
    EXPECT_EQ(m.Channels + ((o.channelMask & AV_CH_LOW_FREQUENCY) ? 1 : 0), o.channels);
    EXPECT_EQ(int64_t(m.AudioBitRate) * 1000, o.bitRate);
    EXPECT_EQ(m.FrameSize, o.packets[0].size);
    EXPECT_EQ((m.AudioFlags & 0x80) != 0, o.dolbySurround);
    // Checks the oracle itself: only the file named for surround may report it. Otherwise the line
    // above could pass with both sides false for every file.
    EXPECT_EQ(o.dolbySurround, std::string(file).find("surround") != std::string::npos);
  }
  for (const char* file : {"latm_48k_stereo.latm", "latm_22k_mono.latm", "latm_48k_51.latm"}) {
    const std::vector<uint8_t> data = ReadFixture(file);
    const TOracle o = Probe(file);
    TMpgInfo m;
    ASSERT_EQ(MpgFindLatmFrame(data, m), 0) << file;
    EXPECT_EQ(m.SampleRate, o.sampleRate);
    EXPECT_EQ(m.Channels, o.channels);
    EXPECT_EQ(m.FrameSize, o.packets[0].size);
    // The kept configuration is as long as the whole first frame, not just its header.
    EXPECT_EQ(m.AudioConfig.size(), size_t(o.packets[0].size));
  }
}

}  // namespace stream_headers_crosscheck
