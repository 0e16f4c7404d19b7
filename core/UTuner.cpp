/*
 * Converts tuning records to and from their byte layout, compares them, derives service keys and
 * parses the module's numbers. The functions keep no state and work only on their arguments.
 * Comparison is layered: SameService adds two fields to SameTransponder, while CompareServiceKeys
 * works on the shorter key from MakeServiceKey. Several fields pack bits or reserve a value, so
 * the helpers here must stay in step with each other.
 */
#include "core/UTuner.h"

#include <cmath>
#include <cstdlib>

#include "platform/rtl/Strings.h"

namespace core {

// The order of reads is the layout: each read or skip places the next field, with Frequency at
// byte 4, APID at 36 and PCRPID ending at 52. WriteTuningRec must change along with it.
TTuningRec ReadTuningRec(rtl::ByteReader& r) {
  TTuningRec t;
  // The byte is not checked against the enumerators, so values such as 4 or 5 survive loading;
  // SameTransponder deals with them.
  t.TunerType = TTunerType(r.u8());
  t.Group = r.u8();
  r.skip(1);
  t.Encrypted = r.u8();
  t.Frequency = r.u32le();
  t.Symbolrate = r.u32le();
  t.LNB = r.u16le();
  t.PMTPID = r.u16le();
  t.Volume = r.u8();
  r.skip(1);
  t.SatModulation = r.u8();
  t.AC3 = r.u8();
  t.FEC = r.u8();
  t.Audiochannel = r.u8();
  r.skip(2);
  t.Polarity = r.u8();
  r.skip(1);
  t.OrbitalPos = r.u16le();
  t.LNBSelection = r.u8();
  t.EPGFlag = r.u8();
  t.DiSEqCValue = r.u16le();
  t.DiseqC = r.u8();
  for (char& c : t.Language) c = char(r.u8());
  t.APID = r.u16le();
  r.skip(2);
  t.VPID = r.u16le();
  t.StreamID = r.u16le();
  t.TelePID = r.u16le();
  t.NetworkID = r.u16le();
  t.SID = r.u16le();
  t.PCRPID = r.u16le();
  return t;
}

void WriteTuningRec(rtl::ByteWriter& w, const TTuningRec& t) {
  w.u8(t.TunerType);
  w.u8(t.Group);
  w.u8(0);
  w.u8(t.Encrypted);
  w.u32le(t.Frequency);
  w.u32le(t.Symbolrate);
  w.u16le(t.LNB);
  w.u16le(t.PMTPID);
  w.u8(t.Volume);
  w.u8(0);
  w.u8(t.SatModulation);
  w.u8(t.AC3);
  w.u8(t.FEC);
  w.u8(t.Audiochannel);
  w.fill(2);
  w.u8(t.Polarity);
  w.u8(0);
  w.u16le(t.OrbitalPos);
  w.u8(t.LNBSelection);
  w.u8(t.EPGFlag);
  w.u16le(t.DiSEqCValue);
  w.u8(t.DiseqC);
  for (char c : t.Language) w.u8(uint8_t(c));
  w.u16le(t.APID);
  w.fill(2);
  w.u16le(t.VPID);
  w.u16le(t.StreamID);
  w.u16le(t.TelePID);
  w.u16le(t.NetworkID);
  w.u16le(t.SID);
  w.u16le(t.PCRPID);
}

uint64_t ServiceKeyToInt64(const TServiceKey& k) {
  // SID takes bits 0-15, StreamID 16-31, NetworkID 32-47 and TunerType 48-55. SID 0x6D66, StreamID
  // 0x044D, NetworkID 1 and type 2 give 0x00020001044D6D66. Without widening first, the shifts by
  // 32 and 48 would exceed int.
  return uint64_t(k.SID) | uint64_t(k.StreamID) << 16 | uint64_t(k.NetworkID) << 32 | uint64_t(k.TunerType) << 48;
}

TServiceKey ServiceKeyFromInt64(uint64_t v) {
  return {uint16_t(v), uint16_t(v >> 16), uint16_t(v >> 32), uint8_t(v >> 48)};
}

const char* HardwareOptionName(THardwareOption o) {
  // Indexed by the enumerator, so the order must match THardwareOption. The spelling, "LNBOFf"
  // included, is part of the hardware.ini format.
  static constexpr const char* names[HardwareOptionCount] = {
      "HasCI",      "LowBandWidth",  "HasDialog",      "SharedLNB",      "UseHardwareFilter",
      "StopStream", "IsFilesource",  "DisableEPG",     "DVBS2",          "CISendEncryptedOnly",
      "MultiPID",   "NoStandard",    "useMSNP",        "doReset",        "NoDiseqc",
      "ActiveAntenna", "UseUnicablePIN", "CanUnicable", "LNBOFf",        "IgnoreESCA",
      "ResetCI",    "Diseqc10",      "DVBT2",          "NoPlugins",      "ForceAutoModulation"};
  return o < HardwareOptionCount ? names[o] : "";
}

// In an MPEG transport stream PID 0 carries the PAT and 8191 marks null packets, so neither can be
// a stream's PID.
bool IsValidPid(uint16_t pid) { return pid >= 1 && pid <= 8190; }

void SetLanguageCode(std::string_view text, std::array<char, 3>& code) {
  // Clearing first leaves zeros behind a short text. "deutsch" becomes "deu" with no terminator,
  // so the code must be read by its length.
  code.fill(0);
  for (size_t i = 0; i < code.size() && i < text.size(); ++i) code[i] = text[i];
}

// Bits are only added: a flag already set stays when its PID is no longer valid.
void UpdateAVFlags(TTuningRec& t) {
  if (IsValidPid(t.VPID)) t.Encrypted |= EncHasVideo;
  if (IsValidPid(t.APID)) t.Encrypted |= EncHasAudio;
}

bool SameLnbSetting(const TTuningRec& a, const TTuningRec& b) {
  if (a.TunerType != ttSatellite || b.TunerType != ttSatellite) return true;
  // One PCRPID of 0xFFFF is enough to refuse the match. Ordinary 13-bit PIDs OR to at most 0x1FFF
  // and never get here.
  if ((a.PCRPID | b.PCRPID) == 0xFFFF) return false;
  return a.Polarity == b.Polarity && a.LNBSelection == b.LNBSelection && a.LNB == b.LNB &&
         a.DiseqC == b.DiseqC && a.DiSEqCValue == b.DiSEqCValue;
}

bool SameTransponder(const TTuningRec& a, const TTuningRec& b) {
  if (a.TunerType != b.TunerType || a.Polarity != b.Polarity) return false;
  switch (uint8_t(a.TunerType)) {
    case ttSatellite: {
      // Widened because unsigned subtraction would wrap. Up to 2 MHz apart counts as equal, so
      // 11836 matches 11838 and 11838 matches 11840, but 11836 does not match 11840.
      const int64_t df = int64_t(a.Frequency) - int64_t(b.Frequency);
      // DiSEqCValue counts only from DiseqC 7 on, the preset and angular positions in DiSEqCNames.
      return std::llabs(df) <= 2 && a.Symbolrate == b.Symbolrate && a.DiseqC == b.DiseqC &&
             a.LNBSelection == b.LNBSelection && a.LNB == b.LNB &&
             (a.DiseqC < 7 || a.DiSEqCValue == b.DiSEqCValue);
    }
    case 4:
      return a.Frequency == b.Frequency && a.Symbolrate == b.Symbolrate;
    default:  // cable, terrestrial, ATSC, and the unsettled type 5 like cable
      return a.Frequency == b.Frequency;
  }
}

bool SameService(const TTuningRec& a, const TTuningRec& b) {
  // APID is left out, so records differing only in audio PID are the same service.
  return SameTransponder(a, b) && a.VPID == b.VPID && a.SID == b.SID;
}

// SatModulation packs modulation in bits 0-1, second generation in 2, roll-off in 3-4, inversion
// in 5-6 and pilot in 7. For satellite, 0x16 means modulation 2, second generation, roll-off 2.
uint8_t GetSatModulation(const TTuningRec& t) { return t.TunerType == ttSatellite ? t.SatModulation & 3 : 0; }

bool IsSecondGeneration(const TTuningRec& t) {
  return (t.TunerType == ttSatellite || t.TunerType == ttTerrestrial) && (t.SatModulation & 4);
}

uint8_t GetRollOff(const TTuningRec& t) { return IsSecondGeneration(t) ? t.SatModulation >> 3 & 3 : 0; }
uint8_t GetSpectralInversion(const TTuningRec& t) { return t.SatModulation >> 5 & 3; }
bool GetPilot(const TTuningRec& t) { return IsSecondGeneration(t) && (t.SatModulation & 0x80); }

TServiceKey MakeServiceKey(const TTuningRec& t) {
  // The 1 added keeps cable, type 0, apart from the 0 that matches any type.
  return {t.SID, t.StreamID, t.NetworkID, uint8_t(t.TunerType + 1)};
}

int32_t CompareServiceKeys(const TServiceKey& a, const TServiceKey& b) {
  const uint32_t wa = a.SID | uint32_t(a.StreamID) << 16;
  const uint32_t wb = b.SID | uint32_t(b.StreamID) << 16;
  if (wa != wb) return wa < wb ? -1 : 1;
  // A zero type ends the comparison before the networks are looked at, so such keys match even
  // when their NetworkIDs differ.
  if (a.TunerType == 0 || b.TunerType == 0) return 0;
  if (a.TunerType != b.TunerType) return int32_t(a.TunerType) - int32_t(b.TunerType);
  if (a.NetworkID == 0 || b.NetworkID == 0) return 0;
  return int32_t(a.NetworkID) - int32_t(b.NetworkID);
}

int32_t StrToIntLoose(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  bool hex = false;
  if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Hex fills all 32 bits ("$FFFFFFFF" is -1); decimal stops at the int32 range.
  const uint64_t limit = hex ? 0xFFFFFFFFull : negative ? 0x80000000ull : 0x7FFFFFFFull;
  const unsigned base = hex ? 16 : 10;
  uint64_t value = 0;
  size_t digits = 0;
  for (; i < text.size(); ++i, ++digits) {
    const int d = rtl::HexDigitValue(text[i]);
    // HexDigitValue accepts letters too, so the base test ends a decimal number at "a". The limit
    // is tested before the digit is taken: "2147483648" stops at 214748364.
    if (d < 0 || unsigned(d) >= base || value * base + unsigned(d) > limit) break;
    value = value * base + unsigned(d);
  }
  // Anything left over counts as invalid, even a trailing space: "-5 " gives 5, "-5" gives -5.
  if (i < text.size() || digits == 0) return int32_t(uint32_t(value));  // invalid: no sign
  const uint32_t bits = uint32_t(value);
  // Negating as unsigned avoids overflow for "-2147483648".
  return int32_t(negative ? 0u - bits : bits);
}

std::string OrbitalPosToStr(int32_t pos) {
  const int64_t p = pos > 1800 ? 3600 - int64_t(pos) : pos;
  // The sign is handled apart because -5 / 10 is 0 and would lose it; -5 gives "-0.5".
  const int64_t mag = p < 0 ? -p : p;
  std::string r = (p < 0 ? "-" : "") + std::to_string(mag / 10);
  if (mag % 10) r += "." + std::to_string(mag % 10);
  return r;
}

int32_t StrToOrbitalPos(std::string_view text, bool east) {
  double v = 0;
  if (!rtl::TryStrToFloat(text, v)) v = 0;
  if (v == 0 || v > 180) return 0;
  const auto tenths = int32_t(std::nearbyint(v * 10));  // halves to even
  // "19.2" east gives 192 and "5" west gives 3550, which OrbitalPosToStr prints as "5", without
  // the direction.
  return east ? tenths : 3600 - tenths;
}

}  // namespace core
