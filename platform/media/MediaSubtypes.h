/*
 * Defines compile-time GUIDs that name a compressed format by its four-character code or its
 * 16-bit wave tag. Both kinds pass through com::FourCCGUID, so they differ just in the number they
 * start from. A constant here makes no decoder accept the format: the subtype must also stand in
 * the input list of a decoder's table.
 */
#pragma once
// The subtypes of compressed streams in media files: FOURCC GUIDs for video,
// wave-tag GUIDs for sound. The splitter gives them, the decoders take them.
#include "platform/com/Guid.h"

namespace media {

// The order and case of the characters matter. In the usual FOURCC layout the first character is
// the lowest byte, so 'X','V','I','D' gives 0x44495658 while 'x','v','i','d' gives 0x64697678.
// These are two different GUIDs, which is why many codes below are defined in both cases and a
// decoder has to list each one.
constexpr com::GUID FourCCSubtype(char a, char b, char c, char d) { return com::FourCCGUID(com::MakeFourCC(a, b, c, d)); }

// MPEG-4 part 2.
inline constexpr com::GUID MEDIASUBTYPE_XVID = FourCCSubtype('X', 'V', 'I', 'D');
inline constexpr com::GUID MEDIASUBTYPE_xvid = FourCCSubtype('x', 'v', 'i', 'd');
inline constexpr com::GUID MEDIASUBTYPE_DIVX = FourCCSubtype('D', 'I', 'V', 'X');
inline constexpr com::GUID MEDIASUBTYPE_divx = FourCCSubtype('d', 'i', 'v', 'x');
inline constexpr com::GUID MEDIASUBTYPE_DX50 = FourCCSubtype('D', 'X', '5', '0');
inline constexpr com::GUID MEDIASUBTYPE_dx50 = FourCCSubtype('d', 'x', '5', '0');
inline constexpr com::GUID MEDIASUBTYPE_FMP4 = FourCCSubtype('F', 'M', 'P', '4');
inline constexpr com::GUID MEDIASUBTYPE_MP4V = FourCCSubtype('M', 'P', '4', 'V');
inline constexpr com::GUID MEDIASUBTYPE_mp4v = FourCCSubtype('m', 'p', '4', 'v');
// MS-MPEG-4 version 3.
inline constexpr com::GUID MEDIASUBTYPE_DIV3 = FourCCSubtype('D', 'I', 'V', '3');
inline constexpr com::GUID MEDIASUBTYPE_div3 = FourCCSubtype('d', 'i', 'v', '3');
inline constexpr com::GUID MEDIASUBTYPE_MP43 = FourCCSubtype('M', 'P', '4', '3');
inline constexpr com::GUID MEDIASUBTYPE_mp43 = FourCCSubtype('m', 'p', '4', '3');
// Windows Media Video 7 and 8.
inline constexpr com::GUID MEDIASUBTYPE_WMV1 = FourCCSubtype('W', 'M', 'V', '1');
inline constexpr com::GUID MEDIASUBTYPE_wmv1 = FourCCSubtype('w', 'm', 'v', '1');
inline constexpr com::GUID MEDIASUBTYPE_WMV2 = FourCCSubtype('W', 'M', 'V', '2');
inline constexpr com::GUID MEDIASUBTYPE_wmv2 = FourCCSubtype('w', 'm', 'v', '2');
inline constexpr com::GUID MEDIASUBTYPE_THEORA = FourCCSubtype('T', 'H', 'E', 'O');
inline constexpr com::GUID MEDIASUBTYPE_theora = FourCCSubtype('t', 'h', 'e', 'o');
inline constexpr com::GUID MEDIASUBTYPE_AVC1 = FourCCSubtype('A', 'V', 'C', '1');

// Wave tags.
constexpr uint16_t WAVE_FORMAT_AAC = 0x00FF;
// A tag fills just the low 16 bits of the number made into a GUID, so 0x0160 becomes 0x00000160.
// It can't collide with a code of four printable characters, whose upper bytes are not zero.
constexpr uint16_t WAVE_FORMAT_WMAUDIO1 = 0x0160;
constexpr uint16_t WAVE_FORMAT_WMAUDIO2 = 0x0161;
constexpr uint16_t WAVE_FORMAT_FLAC = 0xF1AC;
constexpr uint16_t WAVE_FORMAT_VORBIS = 0x674F;
inline constexpr com::GUID MEDIASUBTYPE_RAW_AAC1 = com::FourCCGUID(WAVE_FORMAT_AAC);
inline constexpr com::GUID MEDIASUBTYPE_MSAUDIO1 = com::FourCCGUID(WAVE_FORMAT_WMAUDIO1);
inline constexpr com::GUID MEDIASUBTYPE_WMAUDIO2 = com::FourCCGUID(WAVE_FORMAT_WMAUDIO2);
inline constexpr com::GUID MEDIASUBTYPE_FLAC = com::FourCCGUID(WAVE_FORMAT_FLAC);
inline constexpr com::GUID MEDIASUBTYPE_VORBIS = com::FourCCGUID(WAVE_FORMAT_VORBIS);

}  // namespace media
