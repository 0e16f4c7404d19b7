// The "DVB Source" in a player's graph against FFmpeg: the same transport
// stream fed through the filter into the decoders gives as many pictures, in
// the same order, and as many sound samples as FFmpeg decodes from the file.
#include "streamengine/source/tests/SourceGraphs.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace streamengine::test {
namespace {

// FFmpeg's decode of the file's first video and first audio stream.
TDecoded DecodeWithFFmpeg(const std::string& name) {
  TDecoded out;
  const std::string path = std::string(TS_FIXTURES) + "/" + name;
  AVFormatContext* fmt = nullptr;
  // A file that cannot be opened gives an empty result, which the test catches by asserting that
  // there are pictures.
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return out;
  avformat_find_stream_info(fmt, nullptr);
  AVCodecContext* ctx[2] = {};
  // A missing stream gives a negative index. Its context then stays null, and the loops below skip
  // it.
  int index[2] = {av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0),
                  av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0)};
  for (int i = 0; i < 2; ++i) {
    if (index[i] < 0) continue;
    const AVStream* st = fmt->streams[index[i]];
    ctx[i] = avcodec_alloc_context3(avcodec_find_decoder(st->codecpar->codec_id));
    avcodec_parameters_to_context(ctx[i], st->codecpar);
    avcodec_open2(ctx[i], nullptr, nullptr);
  }
  AVFrame* frame = av_frame_alloc();
  std::vector<int64_t> pts;
  // Takes frames until the decoder wants more input or has ended. Pictures arrive in output order,
  // and nb_samples counts per channel, as AudioSamples does.
  const auto drain = [&](int i) {
    while (avcodec_receive_frame(ctx[i], frame) == 0) {
      if (i == 0)
        pts.push_back(frame->best_effort_timestamp);
      else
        out.AudioSamples += frame->nb_samples;
    }
  };
  AVPacket* pkt = av_packet_alloc();
  while (av_read_frame(fmt, pkt) >= 0) {
    for (int i = 0; i < 2; ++i)
      if (ctx[i] && pkt->stream_index == index[i] && avcodec_send_packet(ctx[i], pkt) == 0) drain(i);
    // Each read hands over a new reference to the packet's data, so it is dropped before the next
    // one.
    av_packet_unref(pkt);
  }
  for (int i = 0; i < 2; ++i)
    if (ctx[i]) {
      // A null packet starts the flush. Decoders hold pictures back for reordering, and without
      // this step the last ones would be missing from the count.
      avcodec_send_packet(ctx[i], nullptr);
      drain(i);
      avcodec_free_context(&ctx[i]);
    }
  // From 90 kHz ticks to 100 ns: one picture at 25 per second is 3600 ticks, and 3600 * 1000 / 9 =
  // 400000, or 40 ms. Multiplying first keeps the fraction until the division.
  for (int64_t p : pts) out.VideoTimes.push_back((p - pts.front()) * 1000 / 9);
  if (!pts.empty()) out.FirstVideoTime = pts.front() * 1000 / 9;
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avformat_close_input(&fmt);
  return out;
}

struct TCase {
  const char* Name;
  const char* File;
  uint16_t VideoKind, AudioKind;
};

// Found by GoogleTest through its name, so a failure prints the case's name instead of its raw
// bytes.
void PrintTo(const TCase& c, std::ostream* os) { *os << c.Name; }

class SourceGraph : public ::testing::TestWithParam<TCase> {
protected:
  // Starts without advancing by itself, as Select requires; it is declared before scoped_ so that
  // it outlives it.
  rtl::VirtualClock time_{46000.0, false};
  rtl::ScopedClock scoped_{time_};
};

TEST_P(SourceGraph, PlaysAsFFmpegDecodes) {
  const TCase& c = GetParam();
  const std::vector<uint8_t> ts = ReadTs(c.File);
  ASSERT_FALSE(ts.empty());
  const TDecoded expected = DecodeWithFFmpeg(c.File);
  // Without this, two empty results would compare as equal.
  ASSERT_FALSE(expected.VideoTimes.empty());

  TSourceGraph graph;
  ASSERT_EQ(com::S_OK, graph.Select(time_, FixturePids(c.VideoKind, c.AudioKind), ts));
  // Only after Select, which moves the clock by hand while it waits for the formats.
  time_.SetAutoAdvance(true);
  ASSERT_EQ(com::S_OK, graph.Connect());
  graph.Run();
  graph.FeedToEnd(ts);
  graph.WaitForEnd();
  // The samples are stamped on the stream offset the first timed buffer fixed.
  int64_t offset = kNoTime;
  // Read before Stop, since a stopped stream gets its offset fixed afresh.
  EXPECT_EQ(com::S_OK, graph.Set()->GetTime(stStreamOffset, &offset));
  graph.Control()->Stop();
  const TDecoded got = graph.Decoded();
  ExpectSamePlay(expected, got);
  // Sample times are relative to the offset, so adding it back must give FFmpeg's first timestamp.
  EXPECT_EQ(expected.FirstVideoTime, got.FirstVideoTime + offset);
}

INSTANTIATE_TEST_SUITE_P(Files, SourceGraph,
                         ::testing::Values(TCase{"Mpeg2Mp2", "mpeg2_mp2.ts", 0, 0},
                                           TCase{"H264Aac", "h264_aac.ts", kVideoKindH264, kAudioKindAac},
                                           TCase{"Mpeg2Ac3", "mpeg2_ac3.ts", 0, kAudioKindAc3}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace streamengine::test
