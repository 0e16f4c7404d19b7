#pragma once
// AC-3 and Enhanced AC-3 sync frame headers.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "streamengine/headers/FormatInfo.h"
#include "streamengine/headers/HeaderSearch.h"
#include "streamengine/headers/MpgInfo.h"

namespace streamengine {

struct TAc3Header {
  bool Enhanced = false;  // E-AC-3 (bsid 11..16)
  uint8_t Bsid = 0;
  uint8_t Bsmod = 0;  // 0 for E-AC-3
  uint8_t Acmod = 0;
  bool Lfe = false;
  bool DolbySurround = false;  // stereo AC-3 with dsurmod 2
  uint8_t StreamType = 0;      // E-AC-3 strmtyp
  uint8_t SubstreamId = 0;
  int32_t SampleRate = 0;
  int32_t FrameLength = 0;  // bytes
  int32_t Blocks = 6;       // audio blocks per frame
  int32_t NominalBitRate = 0;  // AC-3 only: kbit/s of frmsizecod
  uint8_t BsidByte = 0;        // byte 5 as it stands
};

// At least 8 bytes; bsid 0..8 is AC-3, 11..16 E-AC-3, others fail.
std::optional<TAc3Header> DecodeAc3Header(std::span<const uint8_t> frame);

// TFormatInfo::Flags bit 4 refuses E-AC-3 dependent streams and substreams
// other than 0. On failure the record is left as it was.
bool ParseAc3Format(std::span<const uint8_t> frame, TFormatInfo& info);
ptrdiff_t FindAc3Format(std::span<const uint8_t> buffer, TFormatInfo& info);
// The same search going on where the last one on this growing buffer left off.
ptrdiff_t FindAc3Format(std::span<const uint8_t> buffer, TFormatInfo& info, TScanResume& resume);

// AC-3 only.
bool MpgParseAc3Header(std::span<const uint8_t> frame, TMpgInfo& info);
ptrdiff_t MpgFindAc3Frame(std::span<const uint8_t> buffer, TMpgInfo& info);

}  // namespace streamengine
