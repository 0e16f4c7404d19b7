#pragma once
// The MEDIATYPE_Stream subtype of a byte stream, told by its first bytes the
// way the file source offers it: AVI, WAVE, MPEG-1 system, MPEG-2 program,
// ASF, else GUID_NULL (any subtype).
#include <cstdint>
#include <span>

#include "platform/dshow/DShowTypes.h"

namespace dshow {

inline constexpr GUID MEDIASUBTYPE_Avi = {0xE436EB88, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_WAVE = {0xE436EB8B, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_MPEG1System = {0xE436EB84, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_Asf = {0x3DB80F90, 0x9412, 0x11D1, {0xAD, 0xED, 0x00, 0x00, 0xF8, 0x75, 0x4B, 0x99}};

// How many leading bytes the sniffing looks at.
constexpr size_t kStreamSniffBytes = 16;

GUID SniffStreamSubtype(std::span<const uint8_t> head);

}  // namespace dshow
