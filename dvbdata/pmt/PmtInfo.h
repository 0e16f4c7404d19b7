#pragma once
// What the PMT parser learnt of one service: PIDs, audio tracks, subtitles,
// flags. A value type; it crosses threads as a copy.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "dvbdata/pmt/StreamTypes.h"

namespace dvb {

constexpr int32_t MaxAudioTracks = 24;
constexpr int32_t MaxSubtitles = 24;
constexpr int32_t MaxCarousels = 20;

// Bits of TPMTInfo::Flags.
constexpr uint8_t PmtFlagCA = 0x01;
constexpr uint8_t PmtFlagVideo = 0x08;
constexpr uint8_t PmtFlagAudio = 0x10;
constexpr uint8_t PmtFlagLanguagesDiffer = 0x20;
constexpr uint8_t PmtFlagTypesDiffer = 0x40;
constexpr uint8_t PmtFlagScan = 0x80;  // the channel scan's own

struct TPMTInfo {
  std::array<uint16_t, MaxAudioTracks> AudioPids{};
  std::array<std::string, MaxAudioTracks> AudioLanguages{};  // at most 3 characters
  std::array<uint8_t, MaxAudioTracks> AudioTypes{};
  std::array<uint8_t, MaxAudioTracks> AudioRds{};
  int32_t AudioCount = 0;
  uint16_t ServiceId = 0;
  uint16_t VideoPid = 0;
  uint16_t PmtPid = 0;
  uint16_t TeletextPid = 0;
  uint16_t TransportStreamId = 0;
  uint16_t NetworkId = 0;  // the channel scan's; the parser leaves it 0
  uint16_t PcrPid = 0;
  uint8_t VideoType = 0;  // 0 MPEG-1/2, 0x10 H.264
  uint8_t Flags = 0;
  std::string ServiceName, ProviderName;  // the channel scan's, at most 63 characters
  uint8_t ScanState = 0;
  int32_t SubtitleCount = 0;
  std::array<uint16_t, MaxSubtitles> SubtitlePids{};
  std::array<std::string, MaxSubtitles> SubtitleLanguages{};
  uint16_t AitPid = 0;
  std::array<uint16_t, MaxCarousels> CarouselPids{};
};

// What the channel scan keeps in a TPMTInfo beside what the PMT says.
struct TPmtScanFields {
  uint16_t NetworkId = 0;
  std::string ServiceName, ProviderName;  // at most 63 characters
  uint8_t ScanState = 0;
  bool Flag = false;  // PmtFlagScan
};

// A PID a component may be on (not the PAT's, not the null PID).
constexpr bool UsablePid(uint16_t pid) { return pid >= 1 && pid <= 8190; }

// The PID is one of the first AudioCount audio PIDs.
bool HasAudioPid(const TPMTInfo& info, uint16_t pid);

// Language bytes of a descriptor made fit for display: trimmed of bytes up to
// 0x20, then without control bytes and bytes 0x80..0xBF.
std::string CleanLanguageText(std::string_view text);

}  // namespace dvb
