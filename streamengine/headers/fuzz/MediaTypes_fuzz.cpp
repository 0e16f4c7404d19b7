// Media types a connected filter hands over: arbitrary format blocks under
// each format type and subtype the readers know, read back into a format
// record and written out again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/com/Guid.h"
#include "platform/dshow/MediaGuids.h"
#include "streamengine/headers/FormatText.h"
#include "streamengine/headers/MediaTypes.h"

using namespace streamengine;
using namespace dshow;

// Each input runs through both the video and the audio reader, whatever format and subtype were
// picked, so mismatched pairs are covered too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  // Two bytes choose the format and subtype; with exactly two, the format block is empty.
  if (size < 2) return 0;
  static const com::GUID kFormats[] = {FORMAT_WaveFormatEx, FORMAT_VideoInfo, FORMAT_VideoInfo2, FORMAT_MPEG2Video,
                                       FORMAT_MPEGVideo,
                                       {0xB36E107F, 0xA938, 0x4387, {0x93, 0xC7, 0x55, 0xE9, 0x66, 0x75, 0x74, 0x73}}};
  static const com::GUID kSubtypes[] = {MEDIASUBTYPE_MPEG2_VIDEO, MEDIASUBTYPE_H264, MEDIASUBTYPE_MPEG2_AUDIO,
                                        com::FourCCGUID(0x50), MEDIASUBTYPE_DOLBY_AC3, com::FourCCGUID(0x01FF),
                                        MEDIASUBTYPE_PCM, MEDIASUBTYPE_DVD_LPCM_AUDIO};
  // The remainder keeps the index inside the table for every byte value: with six formats, byte 8
  // picks entry 2.
  const com::GUID& format = kFormats[bytes[0] % std::size(kFormats)];
  const com::GUID& subtype = kSubtypes[bytes[1] % std::size(kSubtypes)];
  const std::span<const uint8_t> block(bytes + 2, size - 2);
  MediaType connected(MEDIATYPE_Audio, subtype, format, block);

  TFormatInfo video;
  if (VideoTypeToFormatInfo(connected, video)) {
    VideoFormatText(video);
    // The target type already carries the input block, so the writer has to deal with an existing
    // format block of arbitrary size and content.
    MediaType out(MEDIATYPE_Video, subtype, FORMAT_MPEG2Video, block);
    FormatInfoToVideoType(video, out);
    MediaType out2(MEDIATYPE_Video, subtype, FORMAT_VideoInfo2, block);
    FormatInfoToVideoType(video, out2);
  }
  TFormatInfo audio;
  if (AudioTypeToFormatInfo(connected, audio)) {
    AudioFormatText(audio);
    MediaType out(MEDIATYPE_Audio, subtype, FORMAT_WaveFormatEx, block);
    // A WAVEFORMATEX takes 18 bytes, so a write that reports success with a shorter block is a
    // failure.
    if (FormatInfoToAudioType(audio, out) && out.cbFormat < 18) abort();
  }
  return 0;
}
