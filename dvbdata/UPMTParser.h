#pragma once
// Follows one service through PAT and PMT: the PMT's PIDs, audio tracks,
// subtitles and flags land in TPMTInfo, the owner window hears of each new PMT
// (WM_DVBNOTIFY), CAM modules build their CA PMT from the kept section, and the
// main window writes the result back into a channel. No lock inside: the
// feeding thread calls ProcessPacket, the UI thread reads after the message.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/UTuner.h"
#include "dvbdata/SectionAssembler.h"
#include "platform/win/Messages.h"

namespace core {
class TBaseChannel;
}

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

// Audio track types, the low nibble of TTuningRec::AC3.
constexpr uint8_t AudioMpeg = 0, AudioAC3 = 1, AudioAAC = 2;

// Change bits of TPMTParser::ApplyToChannel.
constexpr uint16_t PmtChangedStreamId = 0x0001;
constexpr uint16_t PmtChangedPmtPid = 0x0002;
constexpr uint16_t PmtChangedVideoPid = 0x0004;
constexpr uint16_t PmtChangedVideoType = 0x0008;
constexpr uint16_t PmtChangedAudioPid = 0x0010;
constexpr uint16_t PmtChangedAudioType = 0x0020;
constexpr uint16_t PmtChangedLanguage = 0x0040;
constexpr uint16_t PmtChangedTeletextPid = 0x0080;
constexpr uint16_t PmtChangedPcrPid = 0x0100;
constexpr uint16_t PmtChangedRds = 0x0200;
constexpr uint16_t PmtAddedSubchannel = 0x0800;
constexpr uint16_t PmtChangedSubchannel = 0x1000;

// A kept PSI section.
struct TSectionBuffer {
  static constexpr int32_t Size = 1024;
  std::array<uint8_t, Size> Data{};  // from the table_id on
  int32_t Length = 0;
  uint8_t TableId = 0;
  uint8_t Continuity = 0;
  bool InProgress = false;
};

// Bytes of the section at the buffer's start: 1024 while its length is not yet
// known, else section_length + 3, at most 1024.
int32_t GetSectionSize(const TSectionBuffer& buffer);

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

// The PID is one of the first AudioCount audio PIDs.
bool HasAudioPid(const TPMTInfo& info, uint16_t pid);

// Language bytes of a descriptor made fit for display: trimmed of bytes up to
// 0x20, then without control bytes and bytes 0x80..0xBF.
std::string CleanLanguageText(std::string_view text);

class TPMTParser : private ISectionSink {
public:
  // PAT and PMT sections up to 1024 bytes; only the table followed starts one.
  static constexpr TSectionRules Rules{.Capacity = 1024, .MaxSection = 1024, .StartOnWantedTable = true};

  TPMTParser() { Reset(); }

  void Reset();
  // Starts following the service of the record; a PMTPID of 0 is learnt from the PAT.
  void SetService(const core::TTuningRec& rec);
  // One 188-byte packet; true when it completed a PMT section that was accepted.
  bool ProcessPacket(const uint8_t* packet);
  // Writes the parsed PIDs and tracks into the channel's group, adding one
  // subchannel per new audio track; `channel` may be replaced by another element
  // of its group. The change bits (PmtChanged..., PmtAdded...), 0 for a channel
  // of another service.
  uint16_t ApplyToChannel(core::TBaseChannel*& channel);

  TPMTInfo Info;
  win::HWND OwnerWindow{};
  int32_t PatVersion = -1;
  int32_t PmtVersion = -1;
  bool Parsed = false;
  core::TTunerType TunerType = core::ttCable;
  TSectionBuffer KeptPmtSection;
  const TSectionAssembler& PmtAssembly() const { return pmtAssembly_; }

private:
  bool WantsTable(uint16_t pid, uint8_t tableId) override;
  void OnSection(uint16_t pid, std::span<const uint8_t> section) override;
  void ParsePat(std::span<const uint8_t> section);
  bool ParsePmt(std::span<const uint8_t> section);
  void AddAudioTrack(uint16_t pid, uint8_t type);
  void Notify(win::WPARAM code, win::LPARAM param) const;

  TSectionAssembler patAssembly_{0, Rules};
  TSectionAssembler pmtAssembly_{2, Rules};
  bool accepted_ = false;  // a PMT was accepted during the current packet
};

// The ca_pmt object of EN 50221 (without APDU tag and length) for the kept
// PMT section: list management "only", command ok_descrambling. Stream-level
// CA descriptors are left out when `ignoreEsCa` and the program level has one.
// Returns the bytes written; 0 when nothing is kept, the section is malformed
// or the result does not fit `out`.
size_t BuildCaPmt(const TPMTParser& parser, std::span<uint8_t> out, bool ignoreEsCa);

}  // namespace dvb
