/*
 * Turns the text of DiSEqC.ini into command blocks ready to send and computes the motor angle for
 * goto-angular steps. An orbital position becomes a four-digit key, the key yields a command
 * string, and the parser turns that string into a sequence of commands and pauses.
 * GetDiSEqCSequence joins these stages and hands back either a complete sequence or an empty one.
 * The site read when the ini is loaded feeds the angle computation, so loading has to come before
 * any goto-angular step can be filled in.
 */
#include "hardware/diseqc/UDiSEqC.h"

#include <cmath>
#include <cstdio>

#include "core/UConfigDir.h"
#include "core/ULog.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Strings.h"

namespace hardware {

// Each byte is widened before its shift, so a high fourth byte cannot run into a sign bit, and the
// result does not depend on the host's byte order. Bytes 2C 01 00 00 give 300 ms.
uint32_t TDiSEqCStep::PauseMs() const {
  return uint32_t(Payload[0]) | uint32_t(Payload[1]) << 8 | uint32_t(Payload[2]) << 16 | uint32_t(Payload[3]) << 24;
}

TDiSEqCStep TDiSEqCStep::Pause(uint32_t ms) {
  TDiSEqCStep s;
  // Length keeps its default of 0, and that alone marks the step as a pause.
  for (int i = 0; i < 4; ++i) s.Payload[i] = uint8_t(ms >> (8 * i));
  return s;
}

TDiSEqCStep TDiSEqCStep::Command(std::initializer_list<uint8_t> message, uint8_t flags) {
  TDiSEqCStep s;
  s.Flags = flags;
  for (uint8_t b : message) {
    // Bytes past the eighth are dropped, so the payload cannot overrun.
    if (s.Length == s.Payload.size()) break;
    s.Payload[s.Length++] = b;
  }
  return s;
}

TDiSEqCStep CommittedSwitchTemplate() { return TDiSEqCStep::Command({0xE0, 0x10, 0x38, 0xF0}, 0x03); }
TDiSEqCStep StoredPositionTemplate() { return TDiSEqCStep::Command({0xE0, 0x31, 0x6B, 0x00}, 0x02); }
TDiSEqCStep GotoAngularTemplate() { return TDiSEqCStep::Command({0xE0, 0x31, 0x6E, 0x00, 0x00}, 0x02); }
TDiSEqCStep UnicableTemplate() { return TDiSEqCStep::Command({0xE0, 0x10, 0x5A, 0x00, 0x00}, 0x12); }
TDiSEqCStep UnicablePinTemplate() { return TDiSEqCStep::Command({0xE0, 0x10, 0x5C, 0x00, 0x00, 0x00}, 0x12); }

// ---- DiSEqC.ini ----

void TDiSEqCIni::Load(const std::string& fileName) {
  ini_ = rtl::TMemIniFile(fileName);
  // A missing file is the normal case; one that is there and gives nothing is not.
  if (ini_.ReadFailed())
    core::GetLog().LogText(90, "TDiSEqCIni.Load", "cannot read " + fileName + "; no positioner commands or site");
  else if (ini_.ReadSections().empty() && rtl::FileExists(fileName))
    core::GetLog().LogText(90, "TDiSEqCIni.Load", fileName + " holds no sections; no positioner commands or site");
  ReadSite();
}

void TDiSEqCIni::LoadText(std::string_view text) {
  ini_.SetText(text);
  ReadSite();
}

void TDiSEqCIni::ReadSite() {
  // Both kept as written: the longitude is already in the formula's sense
  // (east negative), see TDiSEqCSite.
  site_.Latitude = core::StrToFloatInvariant(ini_.ReadString("DiSEqC", "Latitude", "0"), 0);
  // A missing key reads as "0". A latitude of 0 then makes ComputeUsalsAngle refuse, so an absent
  // site yields no motor command.
  site_.Longitude = core::StrToFloatInvariant(ini_.ReadString("DiSEqC", "Longitude", "0"), 0);
}

std::string TDiSEqCIni::CommandString(uint16_t orbitalPos) const {
  return ini_.ReadString("Commands2", DiSEqCPositionKey(orbitalPos), "");
}

TDiSEqCIni& DiSEqCIni() {
  // The object is built on first use, so default arguments that call this function work whatever
  // the initialisation order of other files.
  static TDiSEqCIni ini;
  return ini;
}

void LoadDiSEqCIni() { DiSEqCIni().Load(core::GetConfigFile("DiSEqC.ini", false)); }

std::string DiSEqCPositionKey(uint16_t orbitalPos) {
  // The largest value, 65535, takes five digits and the terminator, so eight bytes suffice.
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04u", unsigned(orbitalPos));
  return buf;
}

// ---- command strings ----

namespace {

// Handles ASCII letters only, so the result does not change with the locale.
char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

// Next space-separated piece of text (empty pieces included); advances pos.
std::string_view NextPiece(std::string_view text, size_t& pos) {
  // Two spaces in a row give an empty piece, which callers skip. At the end of the text pos
  // becomes its size, which ends their loops.
  size_t end = text.find(' ', pos);
  if (end == std::string_view::npos) end = text.size();
  std::string_view piece = text.substr(pos, end - pos);
  pos = end < text.size() ? end + 1 : end;
  return piece;
}

// "W" token: milliseconds >= 1 that fit 32 bits.
bool ParsePause(std::string_view digits, uint32_t& ms) {
  if (digits.empty()) return false;
  uint64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + uint64_t(c - '0');
    // Checking after each digit keeps v within 32 bits before the next multiplication, so the
    // 64-bit sum cannot overflow however long the token is.
    if (v > UINT32_MAX) return false;
  }
  ms = uint32_t(v);
  return ms >= 1;
}

// Bracket content: 3..6 hex bytes, framing byte E0..E7.
bool ParseRawCommand(std::string_view body, uint8_t flags, TDiSEqCStep& step) {
  step = TDiSEqCStep{};
  step.Flags = flags;
  size_t pos = 0;
  while (pos < body.size()) {
    std::string_view hex = NextPiece(body, pos);
    if (hex.empty()) continue;
    // The length test comes before the store, so a seventh byte rejects the command. A single
    // digit such as "A" is accepted as 0x0A.
    if (step.Length == 6 || hex.size() > 2) return false;
    int value = 0;
    for (char c : hex) {
      int d = rtl::HexDigitValue(c);
      if (d < 0) return false;
      value = value * 16 + d;
    }
    step.Payload[step.Length++] = uint8_t(value);
  }
  // The mask ignores the low three bits, which lets E0 to E7 through.
  return step.Length >= 3 && (step.Payload[0] & 0xF8) == 0xE0;
}

}  // namespace

bool ParseDiSEqCCommands(std::string_view text, TDiSEqCSequence& seq) {
  seq.clear();
  bool ok = true;
  // Index of the latest step that is a command; SIZE_MAX means there has been none, as in a string
  // of pauses only.
  size_t last = SIZE_MAX;
  auto append = [&](const TDiSEqCStep& s) {
    seq.push_back(s);
    if (s.Length != 0) last = seq.size() - 1;
  };
  size_t pos = 0;
  while (pos < text.size()) {
    char first = text[pos];
    if (first == '[' || first == '{') {
      char close = first == '[' ? ']' : '}';
      size_t end = text.find(close, pos + 1);
      if (end == std::string_view::npos) {  // unterminated: the rest is a bad command
        ok = false;
        break;
      }
      TDiSEqCStep step;
      // Braces differ from square brackets only in this flag, which later lets the record's band
      // and polarisation replace the two low data bits.
      if (ParseRawCommand(text.substr(pos + 1, end - pos - 1), first == '{' ? dfBandPolarity : 0, step))
        append(step);
      else
        ok = false;
      pos = end + 1;
      continue;
    }
    std::string_view token = NextPiece(text, pos);
    if (token.empty()) continue;
    char c = Upper(token[0]);
    if (token.size() == 1 && (c == 'A' || c == 'B')) {
      TDiSEqCStep step = CommittedSwitchTemplate();
      if (c == 'A') {
        step.Flags |= dfToneBurst;
      } else {
        step.Payload[3] = 0xF4;
        step.Flags |= dfToneBurst | dfBurstB;
      }
      append(step);
    } else if (c == 'W') {
      uint32_t ms = 0;
      if (ParsePause(token.substr(1), ms))
        append(TDiSEqCStep::Pause(ms));
      else
        ok = false;
    }
    // anything else is ignored
  }
  // Pauses are passed over: in "[E0 10 38 F0] W30" the flag goes on the command at index 0, not on
  // the trailing pause.
  if (last != SIZE_MAX) seq[last].Flags |= dfLast;
  return ok;
}

namespace {
// The length test keeps pauses out, because their payload is a number: 7221504 ms is 0x6E3100 and
// would match both bytes.
bool IsGotoAngular(const TDiSEqCStep& s) { return s.Length != 0 && s.Payload[1] == 0x31 && s.Payload[2] == 0x6E; }
}  // namespace

void GetDiSEqCSequence(uint16_t orbitalPos, TDiSEqCSequence& seq, const TDiSEqCIni& ini) {
  // One bad token discards the whole string, so a partly parsed sequence is not sent to the switch
  // or motor.
  if (!ParseDiSEqCCommands(ini.CommandString(orbitalPos), seq)) {
    seq.clear();
    return;
  }
  for (TDiSEqCStep& step : seq) {
    if (IsGotoAngular(step) && !ComputeUsalsAngle(orbitalPos, step, ini.Site())) {
      seq.clear();
      return;
    }
  }
}

bool DiSEqCCommandHasBraces(uint16_t orbitalPos, const TDiSEqCIni& ini) {
  return ini.CommandString(orbitalPos).find('{') != std::string::npos;
}

// ---- USALS ----

bool ComputeUsalsAngle(uint16_t orbitalPos, TDiSEqCStep& step, const TDiSEqCSite& site) {
  const double lat = site.Latitude;
  // Written as a negated comparison so that NaN is refused too. Latitude 0 would also make the
  // sine divisor below zero.
  if (lat == 0 || !(std::fabs(lat) < 90)) return false;
  // Converts tenths of a degree east into radians with east negative, the same sense as the site's
  // longitude: 192 becomes -19.2 degrees and 3300 becomes +30.0 degrees.
  const double s = orbitalPos < 1800 ? -double(orbitalPos) * 0.0017453292519943296
                                     : (3600.0 - double(orbitalPos)) * 0.0017453292519943296;
  const double latR = lat * 0.017453292519943295;
  const double lonR = site.Longitude * 0.017453292519943295;
  const double d = s - lonR;
  double az = std::atan(std::tan(d) / std::sin(latR));
  // atan covers only half the circle. North of the equator the half turn is added to point the
  // azimuth south; the next line brings a negative southern result into 0 to 2 pi.
  if (latR > 0) az += M_PI;
  if (az < 0) az += 2 * M_PI;
  const double e = std::acos(std::cos(d) * std::cos(latR));
  const double el = std::atan((std::cos(e) - 0.1513) / std::sin(e));
  const double m = std::atan(-std::cos(el) * std::sin(az) /
                             (std::sin(el) * std::cos(latR) - std::cos(el) * std::sin(latR) * std::cos(az)));
  // Tested before the step is touched, so a failure leaves it unchanged and no NaN reaches the
  // integer conversion.
  if (!std::isfinite(m)) return false;
  // Ties go to even: the default rounding mode, not round()'s away-from-zero.
  const uint32_t v = uint32_t(std::nearbyint(std::fabs(m) * 180.0 / M_PI * 16.0));
  // v counts sixteenths of a degree. As m stays within 90 degrees, v is at most 1440 (0x5A0), so
  // its top bits never reach the direction nibble. For example, 6.375 degrees is 102 and gives E0
  // 66.
  step.Payload[3] = uint8_t((v >> 8) | (lat * m > 0 ? 0xD0 : 0xE0));
  step.Payload[4] = uint8_t(v & 0xFF);
  return true;
}

int32_t DiSEqCPortRange(const TDiSEqCStep& step) {
  if (!(step.Flags & dfCommitted)) return -1;
  static constexpr int32_t ranges[4] = {0, 1, 256, 257};
  // Bits 2 and 3 of the data byte pick the entry: 0xF4 gives 1 and 0xF9 gives 256.
  return ranges[(step.Payload[3] >> 2) & 3];
}

}  // namespace hardware
