#pragma once
// DiSEqC command blocks, the built-in templates, DiSEqC.ini (observer site and
// per-position command strings) and the USALS goto-angular computation.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/IniFile.h"

namespace hardware {

// Bits of TDiSEqCStep::Flags.
constexpr uint8_t dfBandPolarity = 0x01;  // committed switch in a sequence: band/polarisation from the record
constexpr uint8_t dfLast = 0x02;          // last send of a repetition / last command of a sequence
constexpr uint8_t dfToneBurst = 0x04;     // follow with a tone burst
constexpr uint8_t dfBurstB = 0x08;        // the burst is B (else A)
constexpr uint8_t dfUnicable = 0x10;
constexpr uint8_t dfCommitted = 0x20;  // committed switch of a built-in mode

// One command block as the back-ends receive it: 12 bytes (length, flags, two
// reserved bytes, 8 payload bytes). Length 0 makes it a pause whose
// milliseconds are the first 4 payload bytes, little-endian.
struct TDiSEqCStep {
  uint8_t Length = 0;
  uint8_t Flags = 0;
  std::array<uint8_t, 2> Reserved{};
  std::array<uint8_t, 8> Payload{};

  bool IsPause() const { return Length == 0; }
  uint32_t PauseMs() const;
  static TDiSEqCStep Pause(uint32_t ms);
  static TDiSEqCStep Command(std::initializer_list<uint8_t> message, uint8_t flags);

  friend bool operator==(const TDiSEqCStep&, const TDiSEqCStep&) = default;
};
static_assert(sizeof(TDiSEqCStep) == 12);

using TDiSEqCSequence = std::vector<TDiSEqCStep>;

// Built-in templates.
TDiSEqCStep CommittedSwitchTemplate();  // E0 10 38 F0, flags 0x03
TDiSEqCStep StoredPositionTemplate();   // E0 31 6B nn, flags 0x02
TDiSEqCStep GotoAngularTemplate();      // E0 31 6E hh ll, flags 0x02
TDiSEqCStep UnicableTemplate();         // E0 10 5A d1 d2, flags 0x12
TDiSEqCStep UnicablePinTemplate();      // E0 10 5C d1 d2 pp, flags 0x12

// The observer's site in degrees: latitude north positive; longitude as the
// USALS formula takes it, east NEGATIVE (west positive). DiSEqC.ini stores
// the longitude in this same sense and it is used exactly as stored.
struct TDiSEqCSite {
  double Latitude = 0;
  double Longitude = 0;
};

// DiSEqC.ini held in memory for the run.
class TDiSEqCIni {
public:
  // Reads the file (a missing one gives site 0 and no command strings).
  void Load(const std::string& fileName);
  // For tests: the document from text.
  void LoadText(std::string_view text);

  const TDiSEqCSite& Site() const { return site_; }
  void SetSite(TDiSEqCSite s) { site_ = s; }
  // [Commands2] entry of an orbital position (tenths of a degree); empty when missing.
  std::string CommandString(uint16_t orbitalPos) const;

private:
  void ReadSite();
  rtl::TMemIniFile ini_;
  TDiSEqCSite site_;
};

// The program's DiSEqC.ini, read by LoadDiSEqCIni at start-up.
TDiSEqCIni& DiSEqCIni();
void LoadDiSEqCIni();

// [Commands2] key of a position: decimal, zero-padded to 4 digits ("0192").
std::string DiSEqCPositionKey(uint16_t orbitalPos);

// Parses a command string; false when any token is bad (the rest is still parsed).
bool ParseDiSEqCCommands(std::string_view text, TDiSEqCSequence& seq);
// The position's parsed command string with its goto-angular steps filled in;
// empty when missing, unparsable, or a USALS step cannot be computed.
void GetDiSEqCSequence(uint16_t orbitalPos, TDiSEqCSequence& seq, const TDiSEqCIni& ini = DiSEqCIni());
bool DiSEqCCommandHasBraces(uint16_t orbitalPos, const TDiSEqCIni& ini = DiSEqCIni());
// Fills message bytes 3 and 4 of a goto-angular step; false (step unchanged)
// when the latitude is 0 or not below 90 degrees in magnitude.
bool ComputeUsalsAngle(uint16_t orbitalPos, TDiSEqCStep& step, const TDiSEqCSite& site = DiSEqCIni().Site());
// put_Range value selected by a built-in committed-switch step: 0, 1, 256 or 257; -1 otherwise.
int32_t DiSEqCPortRange(const TDiSEqCStep& step);

}  // namespace hardware
