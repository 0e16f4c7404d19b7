#pragma once
// TFFmpegDecoder: one libavcodec decoder, with the parser that cuts a byte
// stream (PES payloads) into frames. Samples go in with their time stamp in
// 100 ns units; decoded pictures and sound blocks come out through a sink.
// Every sample is copied into a padded buffer of ours first, because FFmpeg
// reads a little beyond the end of what it is given. What FFmpeg refuses (a
// damaged frame, an unsupported profile) is logged and dropped; the stream
// goes on.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "platform/media/FFmpegPtr.h"

namespace media {

struct TCodecSetup {
  AVCodecID Codec = AV_CODEC_ID_NONE;
  std::vector<uint8_t> ExtraData;
  // Samples are a byte stream for the parser; otherwise each is one whole frame.
  bool Parse = true;
  // FFmpeg's own threads (0: its choice) add a picture of delay each and
  // hand frames across with atomics the thread checker cannot see; one
  // thread decodes broadcast H.264 in real time.
  int Threads = 1;
  // What a container tells and some codecs cannot find in their stream
  // (picture size, block size, bit rate); 0 when unknown.
  int Width = 0, Height = 0;
  int SampleRate = 0, Channels = 0, BlockAlign = 0, BitsPerSample = 0;
  int64_t BitRate = 0;
  bool operator==(const TCodecSetup&) const = default;
};

// A decoded frame, valid during the call only.
using TFrameSink = std::function<void(AVFrame& frame)>;

class TFFmpegDecoder {
public:
  // False (and logged) when FFmpeg lacks the decoder or cannot open it.
  bool Open(const TCodecSetup& setup);
  void Close();
  bool IsOpen() const { return bool(ctx_); }
  const TCodecSetup& Setup() const { return setup_; }
  const AVCodecContext* Context() const { return ctx_.get(); }

  // One sample; pts is AV_NOPTS_VALUE when the sample has no time.
  void Decode(std::span<const uint8_t> data, int64_t pts, const TFrameSink& sink);
  // End of stream: what the parser and decoder still hold. Then ready for more.
  void Drain(const TFrameSink& sink);
  // Forgets buffered input and pictures (flush, seek).
  void Flush();
  // A gap in the input: what the parser gathered goes to the decoder as it
  // is (it may well be whole), then the parser starts afresh. The decoder
  // keeps its pictures.
  void Resync(const TFrameSink& sink);
  // Packets FFmpeg refused so far.
  uint64_t Errors() const { return errors_; }

private:
  void ResetParser();
  void FlushParser(const TFrameSink& sink);
  void Send(const uint8_t* data, int size, int64_t pts, const TFrameSink& sink);
  void Receive(const TFrameSink& sink);
  void Fail(const char* what, int code);

  TCodecSetup setup_;
  TCodecContextPtr ctx_;
  TCodecContextPtr parserCtx_;  // the parser writes what it learns here, not into the decoder
  TParserPtr parser_;
  TPacketPtr packet_;
  TFramePtr frame_;
  std::vector<uint8_t> input_;
  uint64_t errors_ = 0;
};

}  // namespace media
