#pragma once
// TVideoDecoderFilter: what the video decoders share. It offers NV12, YUY2
// and RGB32 in the size and aspect of the stream, follows a change of size
// or aspect with a new media type on the next sample when the renderer takes
// it (else scales to the connected size), and times every picture: its own
// time stamp when it has one, else the previous picture's end.
#include "platform/media/DecoderFilter.h"
#include "platform/media/VideoConverter.h"
#include "platform/media/VideoFormat.h"

namespace media {

class TVideoDecoderFilter : public TDecoderFilter {
protected:
  using TDecoderFilter::TDecoderFilter;

  void SetInputType(const MediaType& mt) override;
  HRESULT GetOutputType(int position, MediaType* mt) override;
  HRESULT CheckOutputType(const MediaType& mt) override;
  void SetOutputType(const MediaType& mt) override;
  dshow::ALLOCATOR_PROPERTIES OutputBuffers() override;
  void DeliverFrame(AVFrame& frame) override;
  void ResetTimes() override;

private:
  TVideoFormat FormatOf(const AVFrame& frame) const;
  // A new picture format: the type for the renderer, when it takes one.
  std::optional<MediaType> FollowFormat(const TVideoFormat& f);

  TVideoFormat inputFormat_;   // from the input type
  TVideoFormat format_;        // of the pictures now
  TVideoTarget target_;        // the connected output layout
  bool connectedVih2_ = true;
  TVideoConverter converter_;
  bool haveNext_ = false;
  REFERENCE_TIME next_ = 0;    // where the last picture ended
};

}  // namespace media
