// Each decoder against ffmpeg's own decode of the same stream: the same
// number of pictures or sound blocks, each with the same checksum.
#include "platform/media/tests/MediaTestSupport.h"

// A namespace of its own: the cross-checks of a folder share unity units.
namespace decoders_crosscheck {

namespace {

using namespace media::testing;

// Type is a function, not a value, because the table is built when the tests are registered. A
// type that needs a fixture file, as Mpeg2Type does, is thus read only when its test runs.
struct TCase {
  const char* Name;
  const char* Fixture;
  const char* Expected;  // the .md5 fixture
  std::function<MediaType()> Type;
  GUID OutputSubtype;
  const char16_t* Decoder;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of its raw bytes.
void PrintTo(const TCase& c, std::ostream* os) { *os << c.Name; }

// Serves both the parameterized test and the plain ones below; the plain ones have no parameter
// and must not call GetParam. The clock is declared before the scope that refers to it, so it also
// outlives it.
class Decoders : public ::testing::TestWithParam<TCase> {
protected:
  rtl::VirtualClock time_{46000.0, true};
  rtl::ScopedClock scoped_{time_};
};

TEST_P(Decoders, MatchFFmpegFrameByFrame) {
  const TCase& c = GetParam();
  // The recorder's choice steers the decoder's output: it takes just the case's subtype, and for
  // video only with a VIDEOINFOHEADER2 block. This is how one MPEG-2 stream is checked in three
  // pixel layouts.
  const auto accept = [sub = c.OutputSubtype](const MediaType& mt) {
    return mt.subtype == sub && (mt.formattype == FORMAT_VideoInfo2 || mt.majortype == MEDIATYPE_Audio);
  };
  TDecodeGraph graph(LoadPes(c.Fixture), c.Type(), accept);
  ASSERT_EQ(com::S_OK, graph.Connect());
  EXPECT_EQ(std::u16string(c.Decoder), graph.DecoderName());
  const auto samples = graph.RunToEnd();
  // Comparing the whole lists checks the count and the order along with each checksum.
  EXPECT_EQ(LoadMd5(c.Expected), Md5s(samples));
}

TEST_F(Decoders, Avc1AccessUnitsMatchTheAnnexBDecode) {
  auto pes = LoadPes("h264");
  // Must run before the graph is given the samples, as the type and the samples have to agree. The
  // expected sums are those of the H264Nv12 case, so the framing must make no difference to the
  // pictures.
  const MediaType type = ToAvc1(pes, 176, 144);
  TDecodeGraph graph(pes, type);
  ASSERT_EQ(com::S_OK, graph.Connect());
  EXPECT_EQ(u"H.264 Video Decoder", graph.DecoderName());
  EXPECT_EQ(LoadMd5("h264.nv12"), Md5s(graph.RunToEnd()));
}

TEST_F(Decoders, RawAacFramesWithTheirConfigMatchTheAdtsDecode) {
  auto pes = LoadPes("adts");
  const auto config = AdtsToRaw(pes);
  ASSERT_TRUE(config);
  WaveFormatEx wfx = Wave(0xFF, 48000, 2);
  // The size has to match the config bytes that BuildWaveFormatEx is given with the structure,
  // since a reader finds their end by it. The sums are again those of the ADTS case.
  wfx.ExtraSize = uint16_t(config->size());
  const MediaType type(MEDIATYPE_Audio, com::FourCCGUID(0xFF), FORMAT_WaveFormatEx, BuildWaveFormatEx(wfx, *config));
  TDecodeGraph graph(pes, type);
  ASSERT_EQ(com::S_OK, graph.Connect());
  EXPECT_EQ(LoadMd5("adts"), Md5s(graph.RunToEnd()));
}

// The type carries the stream's own sequence header, so the first sample of the fixture has to
// contain one.
MediaType Mpeg2Type() {
  const auto pes = LoadPes("mpeg2");
  return Mpeg2VideoType(176, 144, 16, 9, SequenceHeaderOf(pes.at(0).Data));
}

// The last argument makes each Name part of the test's name, so names must be unique and made of
// letters and digits only.
INSTANTIATE_TEST_SUITE_P(
    Streams, Decoders,
    ::testing::Values(
        TCase{"Mpeg2Nv12", "mpeg2", "mpeg2.nv12", Mpeg2Type, MEDIASUBTYPE_NV12, u"MPEG-2 Video Decoder"},
        TCase{"Mpeg2Yuy2", "mpeg2", "mpeg2.yuy2", Mpeg2Type, MEDIASUBTYPE_YUY2, u"MPEG-2 Video Decoder"},
        TCase{"Mpeg2Rgb32BottomUp", "mpeg2", "mpeg2.rgb32", Mpeg2Type, MEDIASUBTYPE_RGB32, u"MPEG-2 Video Decoder"},
        TCase{"H264Nv12", "h264", "h264.nv12", [] { return H264VideoType(176, 144); }, MEDIASUBTYPE_NV12,
              u"H.264 Video Decoder"},
        TCase{"MpegLayer2", "mp2", "mp2", [] { return MpegAudioType(48000, 2); }, MEDIASUBTYPE_PCM,
              u"MPEG Audio Decoder"},
        TCase{"Ac3FivePointOne", "ac3", "ac3", [] { return Ac3Type(48000, 6); }, MEDIASUBTYPE_PCM,
              u"AC-3 Audio Decoder"},
        TCase{"AacAdts", "adts", "adts", [] { return WaveType(com::FourCCGUID(0xFF), 0xFF, 48000, 2); },
              MEDIASUBTYPE_PCM, u"AAC Audio Decoder"},
        TCase{"AacLatm", "latm", "latm", [] { return WaveType(com::FourCCGUID(0x1FF), 0x1FF, 48000, 2); },
              MEDIASUBTYPE_PCM, u"AAC Audio Decoder"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace

}  // namespace decoders_crosscheck
