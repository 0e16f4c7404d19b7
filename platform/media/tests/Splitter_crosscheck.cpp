// Media files through the file source, the splitter and the decoders against
// ffmpeg's own decode of the same file: per stream the same number of
// pictures or sound blocks, each with the same checksum.
#include "platform/media/tests/FileTestSupport.h"

// A namespace of its own: the cross-checks of a folder share unity units.
namespace splitter_crosscheck {

namespace {

using media::testing::FileMd5;
using media::testing::MediaFile;
using media::testing::SampleMd5s;
using media::testing::TFileGraph;

struct TFileCase {
  const char* File;
  const char16_t* VideoDecoder;  // null: no video stream
  const char16_t* AudioDecoder;  // empty: PCM straight from the splitter
};

void PrintTo(const TFileCase& c, std::ostream* os) { *os << c.File; }

class SplitterFiles : public ::testing::TestWithParam<TFileCase> {};

TEST_P(SplitterFiles, EveryStreamMatchesFFmpegFrameByFrame) {
  const TFileCase& c = GetParam();
  TFileGraph graph(rtl::Utf8ToUtf16(MediaFile(c.File)));
  ASSERT_EQ(com::S_OK, graph.Opened());
  ASSERT_EQ(com::S_OK, graph.FindSplitter());
  EXPECT_EQ(u"Media File Splitter", graph.SplitterName());
  media::TSampleRecorder* video = c.VideoDecoder ? graph.Record(dshow::MEDIATYPE_Video) : nullptr;
  media::TSampleRecorder* audio = graph.Record(dshow::MEDIATYPE_Audio);
  ASSERT_TRUE(audio);
  if (video) {
    EXPECT_EQ(std::u16string(c.VideoDecoder), graph.DecoderOf(video));
  }
  if (*c.AudioDecoder) {
    EXPECT_EQ(std::u16string(c.AudioDecoder), graph.DecoderOf(audio));
  }
  EXPECT_EQ(dshow::EC_COMPLETE, graph.RunToEnd());
  if (video) {
    EXPECT_EQ(FileMd5(std::string(c.File) + ".video.md5"), SampleMd5s(video->Samples()));
  }
  EXPECT_EQ(FileMd5(std::string(c.File) + ".audio.md5"), SampleMd5s(audio->Samples()));
}

INSTANTIATE_TEST_SUITE_P(
    Files, SplitterFiles,
    ::testing::Values(TFileCase{"mpeg4_mp3.avi", u"MPEG-4 Video Decoder", u"MPEG Audio Decoder"},
                      TFileCase{"h264_vorbis.mkv", u"H.264 Video Decoder", u"Vorbis Audio Decoder"},
                      TFileCase{"h264_aac.mp4", u"H.264 Video Decoder", u"AAC Audio Decoder"},
                      TFileCase{"theora_vorbis.ogg", u"Theora Video Decoder", u"Vorbis Audio Decoder"},
                      TFileCase{"wmv2_wma.wmv", u"WMVideo Decoder DMO", u"WMAudio Decoder DMO"},
                      TFileCase{"div3_wma1.avi", u"Mpeg43 Decoder DMO", u"WMAudio Decoder DMO"},
                      TFileCase{"tagged.mp3", nullptr, u"MPEG Audio Decoder"},
                      TFileCase{"tone.flac", nullptr, u"FLAC Audio Decoder"},
                      TFileCase{"tone.wav", nullptr, u""}),
    [](const auto& info) {
      std::string name = info.param.File;
      std::replace(name.begin(), name.end(), '.', '_');
      return name;
    });

}  // namespace

}  // namespace splitter_crosscheck
