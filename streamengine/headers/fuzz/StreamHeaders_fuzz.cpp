// Every stream header reader and search over arbitrary bytes. The first byte
// chooses the TFormatInfo flags and whether the MPEG-2 reader keeps headers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "streamengine/headers/AacHeader.h"
#include "streamengine/headers/Ac3Header.h"
#include "streamengine/headers/FormatAspect.h"
#include "streamengine/headers/H264Sps.h"
#include "streamengine/headers/Mpeg2VideoHeader.h"
#include "streamengine/headers/MpegAudioHeader.h"
#include "streamengine/demux/TimeStamps.h"

using namespace streamengine;

namespace {

// Calls abort itself rather than using assert, so the checks also hold in builds that define
// NDEBUG.
void Check(bool condition) {
  if (!condition) abort();
}

// The record is taken by value, which keeps one search's results out of the next. An offset equal
// to the data size still passes here.
template <class Record>
void Search(ptrdiff_t (*find)(std::span<const uint8_t>, Record&), std::span<const uint8_t> data, Record record) {
  const ptrdiff_t at = find(data, record);
  Check(at >= -1 && at < ptrdiff_t(data.size()) + 1);
}

// Stricter than Search: a hit must lie inside the data, have a positive frame size, return the
// caller's flags unchanged and keep no more bytes than were supplied.
void AudioSearch(ptrdiff_t (*find)(std::span<const uint8_t>, TFormatInfo&), std::span<const uint8_t> data,
                 uint8_t flags) {
  TFormatInfo f;
  f.Flags = flags;
  const ptrdiff_t at = find(data, f);
  Check(at >= -1 && at < ptrdiff_t(data.size()));
  if (at >= 0) Check(f.FrameSize > 0 && f.Flags == flags && f.SequenceData.size() <= data.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = bytes[0];
  // The flag byte is not searched; a one-byte input therefore tests the readers on an empty span.
  const std::span<const uint8_t> data(bytes + 1, size - 1);

  TFormatInfo video;
  // Only the keep-header bit reaches the video record; the audio searches get the whole byte.
  video.Flags = flags & ffKeepHeader;
  if (FindMpeg2SequenceHeader(data, video) >= 0) Check(video.Width > 0 && video.Height > 0 && video.FrameRate > 0);
  TFormatInfo sps;
  if (FindH264Sps(data, sps) >= 0) Check(sps.Width > 0 && sps.Height > 0);
  // Both aspect helpers run even when no parameter set was found, so they also meet a record
  // without picture sizes.
  DisplayAspectRatio(sps);
  AspectClass(sps);
  TMpgInfo mpg;
  mpg.KeepSequenceHeader = flags & 1;
  Search(MpgFindMpeg2SequenceHeader, data, mpg);
  Search(MpgFindH264Sps, data, TMpgInfo{});

  AudioSearch(FindMpegAudioFormat, data, flags);
  AudioSearch(FindAc3Format, data, flags);
  AudioSearch(FindLatmFormat, data, flags);
  AudioSearch(FindAdtsFormat, data, flags);
  Search(MpgFindMpegAudioFrame, data, TMpgInfo{});
  Search(MpgFindAc3Frame, data, TMpgInfo{});
  Search(MpgFindLatmFrame, data, TMpgInfo{});

  // The results are dropped: these calls only test that decoding copes with any bytes and length.
  DecodePts(data);
  DecodePcr(data);
  DecodeScr(data);
  return 0;
}
