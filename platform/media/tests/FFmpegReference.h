#pragma once
// ffmpeg as the oracle of the picture cross-checks: its own decode of a PES
// fixture, each picture scaled to a fixed size as BGRA rows with exact
// (nearest, bit-exact) conversion. Link libavcodec, libswscale and libavutil.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/media/tests/MediaTestSupport.h"

namespace media::testing {

inline std::vector<std::vector<uint8_t>> FFmpegReferenceFrames(const std::vector<TPes>& pes, AVCodecID codecId,
                                                               int width, int height) {
  std::vector<std::vector<uint8_t>> out;
  const AVCodec* codec = avcodec_find_decoder(codecId);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  AVCodecParserContext* parser = av_parser_init(codecId);
  EXPECT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  auto drain = [&] {
    while (avcodec_receive_frame(ctx, frame) == 0) {
      std::vector<uint8_t> bgra(size_t(width) * size_t(height) * 4);
      SwsContext* sws = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format), width, height,
                                       AV_PIX_FMT_BGRA,
                                       SWS_POINT | SWS_FULL_CHR_H_INT | SWS_FULL_CHR_H_INP | SWS_ACCURATE_RND | SWS_BITEXACT,
                                       nullptr, nullptr, nullptr);
      uint8_t* dst[1] = {bgra.data()};
      const int stride[1] = {width * 4};
      sws_scale(sws, frame->data, frame->linesize, 0, frame->height, dst, stride);
      sws_freeContext(sws);
      out.push_back(std::move(bgra));
    }
  };
  auto send = [&](uint8_t* data, int size) {
    pkt->data = data;
    pkt->size = size;
    avcodec_send_packet(ctx, pkt);
    drain();
  };
  std::vector<uint8_t> es;
  for (const auto& p : pes) es.insert(es.end(), p.Data.begin(), p.Data.end());
  const uint8_t* data = es.data();
  size_t left = es.size();
  while (left > 0) {
    uint8_t* outData = nullptr;
    int outSize = 0;
    const int used = av_parser_parse2(parser, ctx, &outData, &outSize, data, int(left), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    data += used;
    left -= size_t(used);
    if (outSize > 0) send(outData, outSize);
  }
  // The parser holds the last picture until told the stream ended.
  uint8_t* outData = nullptr;
  int outSize = 0;
  av_parser_parse2(parser, ctx, &outData, &outSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
  if (outSize > 0) send(outData, outSize);
  avcodec_send_packet(ctx, nullptr);
  drain();
  av_frame_free(&frame);
  av_packet_free(&pkt);
  av_parser_close(parser);
  avcodec_free_context(&ctx);
  return out;
}

// PSNR of presented ARGB pixels against a BGRA reference frame, over the
// colour channels (99 for equal pictures, 0 when nothing overlaps).
inline double PsnrArgbVsBgra(const std::vector<uint32_t>& got, const std::vector<uint8_t>& want) {
  double sum = 0;
  size_t n = 0;
  for (size_t i = 0; i < got.size() && 4 * i + 3 < want.size(); ++i)
    for (int c = 0; c < 3; ++c) {
      const double d = double((got[i] >> (8 * c)) & 0xFF) - double(want[4 * i + c]);
      sum += d * d;
      ++n;
    }
  if (n == 0) return 0;
  const double mse = sum / double(n);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace media::testing
