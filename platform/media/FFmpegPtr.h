/*
 * Pairs each FFmpeg object with the function that frees it, so that unique_ptr can own them. One
 * deleter type serves all the aliases; the pointer type picks the overload.
 */
#pragma once
// Owners for the FFmpeg objects the decoders hold.
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace media {

struct TAVDeleter {
  // FFmpeg nulls the pointer it is given by address; here that is only the parameter's copy.
  void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
  void operator()(AVCodecParserContext* p) const { av_parser_close(p); }
  void operator()(AVPacket* p) const { av_packet_free(&p); }
  void operator()(AVFrame* p) const { av_frame_free(&p); }
  void operator()(SwsContext* p) const { sws_freeContext(p); }
  void operator()(SwrContext* p) const { swr_free(&p); }
};

using TCodecContextPtr = std::unique_ptr<AVCodecContext, TAVDeleter>;
using TParserPtr = std::unique_ptr<AVCodecParserContext, TAVDeleter>;
using TPacketPtr = std::unique_ptr<AVPacket, TAVDeleter>;
using TFramePtr = std::unique_ptr<AVFrame, TAVDeleter>;
using TSwsPtr = std::unique_ptr<SwsContext, TAVDeleter>;
using TSwrPtr = std::unique_ptr<SwrContext, TAVDeleter>;

}  // namespace media
