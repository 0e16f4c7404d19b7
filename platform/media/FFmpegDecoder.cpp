/*
 * Feeds compressed bytes to libavcodec and hands each decoded frame to a callback. Decode cuts the
 * input into frames with a parser when the setup asks for one, Send passes each to the codec, and
 * Receive collects what is ready. Input bytes, packet and frame are reused from call to call, so
 * calls must not overlap. Open has to succeed first; without a codec context the decoding calls do
 * nothing.
 */
#include "platform/media/FFmpegDecoder.h"

#include <climits>
#include <string>

#include "platform/media/MediaLog.h"

namespace media {

namespace {

// Time stamps travel in the graph's unit.
constexpr AVRational kTimeBase = {1, 10000000};

}  // namespace

bool TFFmpegDecoder::Open(const TCodecSetup& setup) {
  Close();
  RouteFFmpegLog();
  setup_ = setup;
  const AVCodec* codec = avcodec_find_decoder(setup.Codec);
  if (!codec) {
    MediaLog(std::string("no decoder for ") + avcodec_get_name(setup.Codec));
    return false;
  }
  // Held locally until avcodec_open2 succeeds, so a failure on the way leaves ctx_ empty and the
  // half-built context is released.
  TCodecContextPtr ctx(avcodec_alloc_context3(codec));
  packet_.reset(av_packet_alloc());
  frame_.reset(av_frame_alloc());
  if (!ctx || !packet_ || !frame_) return false;
  // Time stamps go in and come out in units of 100 ns: one second is 10000000.
  ctx->pkt_timebase = kTimeBase;
  ctx->thread_count = setup.Threads;
  if (!setup.ExtraData.empty()) {
    // The context owns this memory and libavcodec frees it, hence its own allocator. The zeroed
    // padding is required because bit readers may run past the end.
    ctx->extradata = static_cast<uint8_t*>(av_mallocz(setup.ExtraData.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!ctx->extradata) return false;
    std::copy(setup.ExtraData.begin(), setup.ExtraData.end(), ctx->extradata);
    ctx->extradata_size = int(setup.ExtraData.size());
  }
  if (setup.Width > 0 && setup.Height > 0) {
    ctx->width = setup.Width;
    ctx->height = setup.Height;
  }
  if (setup.SampleRate > 0) ctx->sample_rate = setup.SampleRate;
  if (setup.Channels > 0) av_channel_layout_default(&ctx->ch_layout, setup.Channels);
  if (setup.BlockAlign > 0) ctx->block_align = setup.BlockAlign;
  if (setup.BitsPerSample > 0) ctx->bits_per_coded_sample = setup.BitsPerSample;
  if (setup.BitRate > 0) ctx->bit_rate = setup.BitRate;
  const int rc = avcodec_open2(ctx.get(), codec, nullptr);
  if (rc < 0) {
    char text[128];
    MediaLog(std::string("cannot open ") + codec->name + ": " + std::string(FFmpegError(rc, text)));
    return false;
  }
  ctx_ = std::move(ctx);
  // Has to follow the move, since ResetParser does nothing while ctx_ is empty.
  ResetParser();
  return true;
}

void TFFmpegDecoder::Close() {
  parser_.reset();
  parserCtx_.reset();
  ctx_.reset();
}

// Starts the parser afresh, dropping any partly gathered frame. Parser and parser context exist
// together or not at all, so other methods test parser_ alone.
void TFFmpegDecoder::ResetParser() {
  parser_.reset();
  parserCtx_.reset();
  if (!ctx_ || !setup_.Parse) return;
  parser_.reset(av_parser_init(setup_.Codec));
  if (!parser_) return;  // no parser for this codec: samples are taken as frames
  // Parsers may write stream properties into the context they are given, so this one gets its own
  // and the open decoder's stays untouched.
  parserCtx_.reset(avcodec_alloc_context3(ctx_->codec));
  if (!parserCtx_) {
    parser_.reset();
    return;
  }
  parserCtx_->pkt_timebase = kTimeBase;
}

void TFFmpegDecoder::Decode(std::span<const uint8_t> data, int64_t pts, const TFrameSink& sink) {
  if (!ctx_ || data.empty() || data.size() > size_t(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE)) return;
  // Copied because the parser and the codec may read beyond the data, and the caller's buffer need
  // not have zeroed padding.
  input_.assign(data.begin(), data.end());
  input_.resize(data.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  const uint8_t* p = input_.data();
  int left = int(data.size());
  if (!parser_) {
    Send(p, left, pts, sink);
    return;
  }
  // As a demuxer does: the time goes with the first call, the parser hands it
  // to the frame that starts in this sample.
  while (left > 0) {
    uint8_t* frame = nullptr;
    int frameSize = 0;
    const int used =
        av_parser_parse2(parser_.get(), parserCtx_.get(), &frame, &frameSize, p, left, pts, AV_NOPTS_VALUE, 0);
    pts = AV_NOPTS_VALUE;
    if (used < 0) {
      Fail("parser", used);
      ResetParser();
      return;
    }
    // With 1000 bytes holding a 600-byte frame and the start of another, the first call may use
    // 600 and return the frame. The second then uses 400 and returns none; the parser keeps those
    // until the next sample.
    p += used;
    left -= used;
    if (frameSize > 0) Send(frame, frameSize, parser_->pts, sink);
    if (used == 0 && frameSize == 0) break;  // no progress: never spin
  }
}

void TFFmpegDecoder::FlushParser(const TFrameSink& sink) {
  if (!parser_) return;
  for (;;) {
    uint8_t* frame = nullptr;
    int frameSize = 0;
    // Empty input tells the parser that no more bytes follow, so it gives up what it has gathered.
    av_parser_parse2(parser_.get(), parserCtx_.get(), &frame, &frameSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE,
                     0);
    if (frameSize <= 0) break;
    Send(frame, frameSize, parser_->pts, sink);
  }
}

// Unlike Flush, this restarts only the parser; the codec keeps its reference frames and any output
// still waiting.
void TFFmpegDecoder::Resync(const TFrameSink& sink) {
  if (!ctx_) return;
  FlushParser(sink);
  ResetParser();
}

void TFFmpegDecoder::Drain(const TFrameSink& sink) {
  if (!ctx_) return;
  FlushParser(sink);
  // A null packet makes the codec release its delayed frames. After that it takes no more packets
  // until it is flushed, which the Flush below does.
  const int rc = avcodec_send_packet(ctx_.get(), nullptr);
  if (rc >= 0) Receive(sink);
  Flush();
}

void TFFmpegDecoder::Flush() {
  if (!ctx_) return;
  avcodec_flush_buffers(ctx_.get());
  ResetParser();
}

void TFFmpegDecoder::Send(const uint8_t* data, int size, int64_t pts, const TFrameSink& sink) {
  av_packet_unref(packet_.get());
  // The packet only borrows the bytes, so its pointer is cleared after sending, before input_ is
  // refilled.
  packet_->data = const_cast<uint8_t*>(data);
  packet_->size = size;
  packet_->pts = pts;
  packet_->dts = AV_NOPTS_VALUE;
  int rc = avcodec_send_packet(ctx_.get(), packet_.get());
  if (rc == AVERROR(EAGAIN)) {
    // Frames are waiting: take them, then the packet goes in.
    Receive(sink);
    rc = avcodec_send_packet(ctx_.get(), packet_.get());
  }
  packet_->data = nullptr;
  packet_->size = 0;
  // A refused packet is counted and logged, yet frames from earlier packets are still collected.
  if (rc < 0) Fail("frame dropped", rc);
  Receive(sink);
}

void TFFmpegDecoder::Receive(const TFrameSink& sink) {
  for (;;) {
    const int rc = avcodec_receive_frame(ctx_.get(), frame_.get());
    // EAGAIN means the codec wants more input and EOF that it is drained; neither is an error.
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
    if (rc < 0) {
      Fail("frame dropped", rc);
      return;
    }
    // The frame is lent for the length of the call: it is emptied right after, so a sink has to
    // copy or reference what it keeps.
    sink(*frame_);
    av_frame_unref(frame_.get());
  }
}

void TFFmpegDecoder::Fail(const char* what, int code) {
  ++errors_;
  char text[128];
  MediaLog(std::string(avcodec_get_name(setup_.Codec)) + ": " + what + ": " + std::string(FFmpegError(code, text)));
}

}  // namespace media
