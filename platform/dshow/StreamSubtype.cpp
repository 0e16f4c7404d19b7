/*
 * Recognises a container format from the first bytes of a stream by comparing them with known
 * signatures, and gives GUID_NULL when none fits.
 */
#include "platform/dshow/StreamSubtype.h"

#include <cstring>

#include "platform/dshow/MediaGuids.h"

namespace dshow {

namespace {

constexpr uint8_t kAsfHeaderObject[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                          0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

// The size is checked first, so a short head simply does not match.
bool At(std::span<const uint8_t> head, size_t offset, const char* text) {
  const size_t n = std::strlen(text);
  return head.size() >= offset + n && std::memcmp(head.data() + offset, text, n) == 0;
}

}  // namespace

GUID SniffStreamSubtype(std::span<const uint8_t> head) {
  // Bytes 4 to 7 hold the RIFF size and are skipped; 12 bytes are needed for a match.
  if (At(head, 0, "RIFF") && At(head, 8, "AVI ")) return MEDIASUBTYPE_Avi;
  if (At(head, 0, "RIFF") && At(head, 8, "WAVE")) return MEDIASUBTYPE_WAVE;
  if (head.size() >= 5 && head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == 0xBA) {
    // The pack header's first bits tell the two apart: '0010' MPEG-1, '01' MPEG-2.
    if ((head[4] & 0xC0) == 0x40) return MEDIASUBTYPE_MPEG2_PROGRAM;
    // A fifth byte of 0x44 gives 0x40 under the mask 0xC0, so MPEG-2; 0x21 gives 0x20 under 0xF0,
    // so MPEG-1.
    if ((head[4] & 0xF0) == 0x20) return MEDIASUBTYPE_MPEG1System;
  }
  if (head.size() >= sizeof kAsfHeaderObject && std::memcmp(head.data(), kAsfHeaderObject, sizeof kAsfHeaderObject) == 0)
    return MEDIASUBTYPE_Asf;
  return com::GUID_NULL;
}

}  // namespace dshow
