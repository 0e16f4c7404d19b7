#pragma once
// The stream formats of the DVB Source's pins as DirectShow media types:
// subtype to stream kind, a format record into a pin's format block and a
// connected media type back into a format record.
#include <cstdint>

#include "platform/dshow/MediaType.h"
#include "streamengine/headers/FormatInfo.h"

namespace streamengine {

// The stream kind of a media subtype: an unknown video subtype is skVideo,
// an unknown audio subtype skAudio.
uint8_t VideoSubtypeKind(const dshow::AM_MEDIA_TYPE& mt);
uint8_t AudioSubtypeKind(const dshow::AM_MEDIA_TYPE& mt);

// WAVEFORMATEXTENSIBLE speaker bits for 0..7 channels.
int32_t DefaultChannelMask(int32_t channels);

// Fill the format block of a type whose major type, subtype and format type
// are set (FORMAT_MPEG2Video or FORMAT_VideoInfo2 for video,
// FORMAT_WaveFormatEx for audio); fields of the block the record does not
// speak for keep their values. False when the type has no block, the record
// is not of a usable video (audio) kind, or the format type has another layout.
bool FormatInfoToVideoType(const TFormatInfo& info, dshow::MediaType& mt);
bool FormatInfoToAudioType(const TFormatInfo& info, dshow::MediaType& mt);

// Read a media type back; a record whose kind is not a video (audio) kind yet
// takes the subtype's kind. False, with the record unchanged, without a format
// block, for another format type or for a block too short for what is read.
bool VideoTypeToFormatInfo(const dshow::AM_MEDIA_TYPE& mt, TFormatInfo& info);
bool AudioTypeToFormatInfo(const dshow::AM_MEDIA_TYPE& mt, TFormatInfo& info);

}  // namespace streamengine
