#pragma once
// The tuning record of a service, its compact service key, the device option
// set and the small text routines of the tuning module.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/ByteReader.h"
#include "platform/rtl/ByteWriter.h"

namespace core {

enum TTunerType : uint8_t { ttCable = 0, ttSatellite = 1, ttTerrestrial = 2, ttATSC = 3 };

inline constexpr const char* TunerTypeNames[] = {"Cable", "Satellite", "Terrestrial", "ATSC"};
inline constexpr const char* FECNames[] = {"Auto", "1/2", "2/3", "3/4", "5/6",
                                           "7/8",  "8/9", "3/5", "4/5", "9/10"};
inline constexpr const char* ModulationNames[] = {"Auto", "QPSK", "8PSK", "16-QAM"};
inline constexpr const char* RollOffNames[] = {"0.35", "0.25", "0.20", "None"};
inline constexpr const char* DiSEqCNames[] = {"None",        "SimpleA",     "SimpleB",
                                              "Pos A/Opt A", "Pos B/Opt A", "Pos A/Opt B",
                                              "Pos B/Opt B", "Preset Pos.", "Goto Angular"};
inline constexpr const char* AudioTypeNames[] = {"MPEG", "AC3", "AAC"};
inline constexpr const char* VideoTypeNames[] = {"MPEG2", "H.264"};

// Bits of TTuningRec::Encrypted.
constexpr uint8_t EncScrambled = 0x01;
constexpr uint8_t EncNotInEPG = 0x02;
constexpr uint8_t EncRDS = 0x04;
constexpr uint8_t EncHasVideo = 0x08;
constexpr uint8_t EncHasAudio = 0x10;
constexpr uint8_t EncSubchannel = 0x80;

// 52 bytes on file, little-endian; the reserved bytes (2, 17, 22-23, 25,
// 38-39) are not kept and are written as 0.
struct TTuningRec {
  TTunerType TunerType = ttCable;
  uint8_t Group = 0;
  uint8_t Encrypted = 0;
  uint32_t Frequency = 0;  // satellite MHz, others kHz; 0 marks an empty record
  uint32_t Symbolrate = 0;
  uint16_t LNB = 0;
  uint16_t PMTPID = 0;
  uint8_t Volume = 0;
  uint8_t SatModulation = 0;
  uint8_t AC3 = 0;  // low nibble audio type, high nibble video type
  uint8_t FEC = 0;
  uint8_t Audiochannel = 0;
  uint8_t Polarity = 0;
  uint16_t OrbitalPos = 0;
  uint8_t LNBSelection = 0;  // "LNB-Selection"
  uint8_t EPGFlag = 0;
  uint16_t DiSEqCValue = 0;
  uint8_t DiseqC = 0;
  std::array<char, 3> Language{};
  uint16_t APID = 0;
  uint16_t VPID = 0;
  uint16_t StreamID = 0;
  uint16_t TelePID = 0;
  uint16_t NetworkID = 0;
  uint16_t SID = 0;
  uint16_t PCRPID = 0;

  friend bool operator==(const TTuningRec&, const TTuningRec&) = default;
};

constexpr size_t TuningRecSize = 52;

// Reads 52 bytes; a short input sets the reader's error flag.
TTuningRec ReadTuningRec(rtl::ByteReader& r);
void WriteTuningRec(rtl::ByteWriter& w, const TTuningRec& t);

struct TServiceKey {
  uint16_t SID = 0;
  uint16_t StreamID = 0;
  uint16_t NetworkID = 0;
  uint8_t TunerType = 0;  // tuner type + 1; 0 matches any
  friend bool operator==(const TServiceKey&, const TServiceKey&) = default;
};

// The 8 bytes of the key read as one little-endian 64-bit number, and back.
uint64_t ServiceKeyToInt64(const TServiceKey& k);
TServiceKey ServiceKeyFromInt64(uint64_t v);

// Device options; member n is bit n of the 32-bit set.
enum THardwareOption : uint8_t {
  HasCI, LowBandWidth, HasDialog, SharedLNB, UseHardwareFilter, StopStream, IsFilesource,
  DisableEPG, DVBS2, CISendEncryptedOnly, MultiPID, NoStandard, useMSNP, doReset, NoDiseqc,
  ActiveAntenna, UseUnicablePIN, CanUnicable, LNBOFf, IgnoreESCA, ResetCI, Diseqc10, DVBT2,
  NoPlugins, ForceAutoModulation
};
constexpr int HardwareOptionCount = 25;
// Also the hardware.ini key of each option.
const char* HardwareOptionName(THardwareOption o);

struct THardwareOptions {
  uint32_t Bits = 0;
  bool Contains(THardwareOption o) const { return Bits >> o & 1u; }
  void Include(THardwareOption o) { Bits |= 1u << o; }
  void Exclude(THardwareOption o) { Bits &= ~(1u << o); }
  friend bool operator==(THardwareOptions, THardwareOptions) = default;
};

bool IsValidPid(uint16_t pid);
void SetLanguageCode(std::string_view text, std::array<char, 3>& code);
void UpdateAVFlags(TTuningRec& t);
bool SameLnbSetting(const TTuningRec& a, const TTuningRec& b);
bool SameTransponder(const TTuningRec& a, const TTuningRec& b);
bool SameService(const TTuningRec& a, const TTuningRec& b);
uint8_t GetSatModulation(const TTuningRec& t);
bool IsSecondGeneration(const TTuningRec& t);
uint8_t GetRollOff(const TTuningRec& t);
uint8_t GetSpectralInversion(const TTuningRec& t);
bool GetPilot(const TTuningRec& t);

TServiceKey MakeServiceKey(const TTuningRec& t);
// Orders by StreamID, then SID; a zero tuner type or NetworkID on either side
// matches anything, so this is not a strict weak ordering: search sorted lists
// with their own bisection, never with std::sort, std::set or lower_bound.
int32_t CompareServiceKeys(const TServiceKey& a, const TServiceKey& b);

// The number at the start of text: decimal, or hex after "$", "x" or "0x".
// Invalid text gives the digits read so far without the sign; a value that
// would overflow 32 bits stops the reading like an invalid character.
int32_t StrToIntLoose(std::string_view text);
// Tenths of a degree to degrees, west positions folded: 192 -> "19.2", 3550 -> "5".
std::string OrbitalPosToStr(int32_t pos);
// Degrees text to tenths; east as is, west as 3600 minus it; 0 or above 180 gives 0.
int32_t StrToOrbitalPos(std::string_view text, bool east);

}  // namespace core
