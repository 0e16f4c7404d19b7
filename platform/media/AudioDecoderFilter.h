#pragma once
// TAudioDecoderFilter: what the audio decoders share. It offers 16-bit PCM
// in the rate and channels of the stream, follows a change of either with a
// new media type on the next sample when the renderer takes it (else
// resamples to the connected format), and times every block: its own time
// stamp when it has one, else the previous block's end.
#include "platform/media/AudioConverter.h"
#include "platform/media/AudioFormat.h"
#include "platform/media/DecoderFilter.h"

namespace media {

class TAudioDecoderFilter : public TDecoderFilter {
protected:
  using TDecoderFilter::TDecoderFilter;

  // Checks an input type: audio, one of the subtypes, a readable block.
  static HRESULT CheckAudioInput(const MediaType& mt, std::span<const GUID> subtypes);
  void SetInputType(const MediaType& mt) override;
  HRESULT GetOutputType(int position, MediaType* mt) override;
  HRESULT CheckOutputType(const MediaType& mt) override;
  void SetOutputType(const MediaType& mt) override;
  dshow::ALLOCATOR_PROPERTIES OutputBuffers() override;
  void DeliverFrame(AVFrame& frame) override;
  void ResetTimes() override;

private:
  TAudioFormat FormatOf(const AVFrame& frame) const;

  TAudioFormat format_;  // of the stream now
  TAudioFormat target_;  // the connected output
  bool connectedExtensible_ = false;
  TAudioConverter converter_;
  bool haveNext_ = false;
  REFERENCE_TIME next_ = 0;
};

}  // namespace media
