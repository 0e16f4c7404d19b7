/*
 * Models the equipment between a tuner input and the satellites. Commands change a small state
 * (supply, tone, switch port, rotor, user bands) and are logged; Receive reads that state to find
 * which satellite, polarisation and downlink frequency appear at an intermediate frequency. No
 * timer runs: the rotor's position is worked out from the clock when a call needs it. Public calls
 * that touch this state take the one mutex, and the private helpers expect it held, as it is not
 * recursive. Changes to the signal path move settledAt_ forward, and a route reports it as since.
 */
#include "sim/tuner/Odu.h"

#include <cmath>
#include <cstdio>
#include <numbers>

#include "platform/rtl/Clock.h"

namespace sim {

namespace {

constexpr double kEarthRadiusKm = 6378.137;
constexpr double kGeoRadiusKm = 42164.0;
constexpr uint32_t kUserBandWidthMHz = 10;  // how far from a band's centre the tuner still finds it

uint64_t Now() { return rtl::Clock().TickCount64(); }

// Address 0x00 passes both address tests, so the command byte decides which device handles the
// message.
bool IsPositionerAddress(uint8_t a) { return a == 0x00 || (a >= 0x30 && a <= 0x32); }
bool IsSwitchAddress(uint8_t a) { return a == 0x00 || (a >= 0x10 && a <= 0x1F); }

}  // namespace

// A satellite on the site's meridian needs 0 degrees. For a site at 50 north, 10 east and a
// satellite at 19.2 east the difference is 9.2 degrees, and atan2(0.160, 0.987 - 0.151 * 0.643)
// gives about 10.2; at 50 south it is -10.2.
double MotorAngleForSatellite(double siteLatitude, double siteLongitude, double satelliteEast) {
  const double rad = std::numbers::pi / 180;
  const double dLon = (satelliteEast - siteLongitude) * rad;
  const double lat = siteLatitude * rad;
  // The polar axis is parallel to the earth's: the motor turns through the
  // satellite's hour angle as seen from the site.
  const double h = std::atan2(std::sin(dLon), std::cos(dLon) - kEarthRadiusKm / kGeoRadiusKm * std::cos(lat)) / rad;
  // South of the equator the motor is mounted facing the other way.
  return siteLatitude >= 0 ? h : -h;
}

// A switch command reads, for example, "1200 diseqc E0 10 38 F4", with the reason in brackets if
// there is one.
std::string OduEvent::ToString() const {
  char buf[64];
  std::string s = std::to_string(tick) + " ";
  switch (kind) {
    case Voltage: return s + "voltage " + std::to_string(value);
    case Tone: return s + (value ? "tone on" : "tone off");
    case Burst: return s + (value ? "burst B" : "burst A");
    case Diseqc:
    case Rejected:
      s += kind == Diseqc ? "diseqc" : "rejected";
      for (uint8_t b : message) {
        std::snprintf(buf, sizeof buf, " %02X", b);
        s += buf;
      }
      return reason.empty() ? s : s + " (" + reason + ")";
  }
  return s;
}

Odu::Odu(OduSpec spec, const World& world)
    : spec_(std::move(spec)), latitude_(world.Latitude()), longitude_(world.Longitude()) {
  // The positions are copied, so the world need not outlive this object.
  for (const Satellite& s : world.Satellites()) satellites_.push_back(s.orbital);
  if (spec_.rotor) {
    // spec_ is const, so the stored positions are copied into a map that the store command can
    // change.
    stored_ = spec_.rotor->stored;
    from_ = angle_ = target_ = spec_.rotor->startAngle;
  }
  if (spec_.unicable) bands_.resize(spec_.unicable->userBands.size());
}

void Odu::LogEvent(OduEvent e) {
  e.tick = Now();
  log_.push_back(std::move(e));
}

void Odu::SetVoltage(uint32_t volts) {
  std::lock_guard g(m_);
  // Repeating the present voltage is logged but is no change, so since does not move.
  if (volts != volts_) Changed(Now());
  volts_ = volts;
  LogEvent({.kind = OduEvent::Voltage, .value = volts});
}

void Odu::SetTone(bool on) {
  std::lock_guard g(m_);
  if (on != tone_) Changed(Now());
  tone_ = on;
  LogEvent({.kind = OduEvent::Tone, .value = on});
}

void Odu::SendBurst(bool b) {
  std::lock_guard g(m_);
  LogEvent({.kind = OduEvent::Burst, .value = b});
  // The burst is already logged, so it shows even when a missing supply or another kind of switch
  // keeps it from acting. Burst A selects port 0, burst B port 1.
  if (volts_ == 0 || spec_.switchKind != SwitchKind::ToneBurst) return;
  if (port_ != size_t(b)) Changed(Now());
  port_ = b;
}

// Returns false so that a caller can log and refuse in one statement.
bool Odu::Reject(const uint8_t* m, size_t n, std::string reason) {
  LogEvent({.kind = OduEvent::Rejected, .message = {m, m + n}, .reason = std::move(reason)});
  return false;
}

bool Odu::SendDiseqc(const uint8_t* m, size_t n) {
  std::lock_guard g(m_);
  // The length is checked before bytes are read, and a null pointer is logged as an empty message.
  // Framing and supply follow, so the logged reason is the first check that failed.
  if (!m || n < 3 || n > 6) return Reject(m, m ? n : 0, "length");
  if (m[0] < 0xE0 || m[0] > 0xE7) return Reject(m, n, "framing");
  if (volts_ == 0) return Reject(m, n, "no supply");
  const uint8_t address = m[1], command = m[2];
  if (IsSwitchAddress(address) && (command == 0x38 || command == 0x39)) return Committed(m, n);
  if (IsSwitchAddress(address) && (command == 0x5A || command == 0x5C)) return Unicable(m, n);
  if (IsPositionerAddress(address) && command >= 0x60 && command <= 0x6F) return Positioner(m, n);
  // A well-formed message no device here acts on.
  LogEvent({.kind = OduEvent::Diseqc, .message = {m, m + n}, .reason = "ignored"});
  // A message nobody acts on still counts as taken; false comes only from Reject.
  return true;
}

// The port sits in bits 2 and 3 of the data byte for command 0x38, so F4 gives port 1, and in the
// low four bits for 0x39, so F3 gives port 3. A command for a kind of switch that is not fitted is
// accepted and leaves the port alone.
bool Odu::Committed(const uint8_t* m, size_t n) {
  if (n != 4) return Reject(m, n, "length");
  LogEvent({.kind = OduEvent::Diseqc, .message = {m, m + n}});
  const bool committed = m[2] == 0x38;
  size_t port = port_;
  if (committed && spec_.switchKind == SwitchKind::Committed) port = (m[3] >> 2) & 3;
  if (!committed && spec_.switchKind == SwitchKind::Uncommitted) port = m[3] & 0x0F;
  if (port != port_) Changed(Now());
  port_ = port;
  return true;
}

bool Odu::Positioner(const uint8_t* m, size_t n) {
  const uint8_t command = m[2];
  const size_t expected = command == 0x6E ? 5 : command == 0x60 ? 3 : 4;
  if (n != expected) return Reject(m, n, "length");
  if (command == 0x6E && (m[3] & 0xF0) != 0xE0 && (m[3] & 0xF0) != 0xD0) return Reject(m, n, "direction");
  LogEvent({.kind = OduEvent::Diseqc, .message = {m, m + n}});
  if (!spec_.rotor) return true;
  const uint64_t now = Now();
  // Halt and store read angle_, which is out of date during a move until this call.
  UpdateRotor(now);
  switch (command) {
    case 0x60:  // halt
      GotoAngle(angle_, now);
      break;
    case 0x6A:  // store the present position
      stored_[m[3]] = angle_;
      break;
    case 0x6B:  // goto stored position; 0 is the reference
      // A number with no stored position moves nothing.
      if (m[3] == 0) GotoAngle(0, now);
      else if (auto it = stored_.find(m[3]); it != stored_.end()) GotoAngle(it->second, now);
      break;
    case 0x6E: {
      // The twelve bits count sixteenths of a degree: E1 34 is 0x134 = 308, so +19.25 degrees, and
      // D1 34 is -19.25.
      const double degrees = (((m[3] & 0x0F) << 8) | m[4]) / 16.0;
      GotoAngle((m[3] & 0xF0) == 0xE0 ? degrees : -degrees, now);
      break;
    }
    default:
      break;
  }
  return true;
}

// angle_ must be up to date, as the travel starts there. Going to the present angle clears
// moving_, which is how halt works.
void Odu::GotoAngle(double angle, uint64_t now) {
  from_ = angle_;
  target_ = angle;
  moveStart_ = now;
  moving_ = angle != angle_;
  Changed(now);
}

void Odu::UpdateRotor(uint64_t now) {
  if (!moving_) return;
  const double distance = std::fabs(target_ - from_);
  const double travelled = spec_.rotor->speedDegPerSec * double(now - moveStart_) / 1000.0;
  if (travelled >= distance) {
    angle_ = target_;
    moving_ = false;
    // The change is dated to the arrival, not to the call that noticed it: 10 degrees at 2 degrees
    // per second from tick 1000 settle at 6000, even if first asked at 9000.
    Changed(moveStart_ + uint64_t(std::ceil(distance / spec_.rotor->speedDegPerSec * 1000.0)));
  } else {
    angle_ = from_ + (target_ > from_ ? travelled : -travelled);
  }
}

bool Odu::Unicable(const uint8_t* m, size_t n) {
  const bool withPin = m[2] == 0x5C;
  if (n != (withPin ? 6u : 5u)) return Reject(m, n, "length");
  // Data bytes 4D 4A decode to user band 2, bank 3 and word 0x14A = 330.
  UnicableCommand c{.tick = Now(),
                    .userBand = uint8_t(m[3] >> 5),
                    .bank = uint8_t((m[3] >> 2) & 7),
                    .word = uint16_t((m[3] & 3) << 8 | m[4]),
                    .withPin = withPin,
                    .pin = withPin ? m[5] : uint8_t(0)};
  if (!spec_.unicable) {
    LogEvent({.kind = OduEvent::Diseqc, .message = {m, m + n}, .reason = "ignored"});
    return true;
  }
  (c.userBand == spec_.unicable->ownBand ? own_ : foreign_).push_back(c);
  // The command is recorded above before this check, so one with a wrong PIN is listed too, but it
  // does not alter the band.
  if (spec_.unicable->pin && (!withPin || c.pin != *spec_.unicable->pin)) return Reject(m, n, "PIN");
  LogEvent({.kind = OduEvent::Diseqc, .message = {m, m + n}});
  // Three bits allow bands up to 7; numbers beyond those configured are accepted without effect.
  if (c.userBand >= bands_.size()) return true;
  UserBand& band = bands_[c.userBand];
  band.on = c.word != 0;
  band.bank = c.bank;
  band.word = c.word;
  band.changedAt = c.tick;
  return true;
}

// Picks the satellite nearest to the rotor's angle, a distance equal to the tolerance included.
// Without one it returns -1, which ThroughLnb turns into no signal.
int Odu::SatelliteAtRotor() const {
  int best = -1;
  double bestOff = spec_.rotor->toleranceDeg;
  for (int orbital : satellites_) {
    const double need = MotorAngleForSatellite(latitude_, longitude_, OrbitalDegreesEast(orbital));
    const double off = std::fabs(need - angle_);
    if (off <= bestOff) {
      bestOff = off;
      best = orbital;
    }
  }
  return best;
}

std::optional<OduRoute> Odu::ThroughLnb(const PortSpec& port, uint32_t ifMHz, bool high, bool eighteen) const {
  if (port.orbital < 0) return std::nullopt;
  // An LNB whose high oscillator is 0 has a single band and ignores the tone.
  const bool useHigh = high && port.lnb.lofHigh != 0;
  const uint32_t lo = useHigh ? port.lnb.lofHigh : port.lnb.lofLow;
  // 18 V selects the horizontal (left) probe, 13 V the vertical (right) one.
  const char pol = port.lnb.circular ? (eighteen ? 'L' : 'R') : (eighteen ? 'H' : 'V');
  return OduRoute{port.orbital, pol, ifMHz + lo, settledAt_};
}

std::optional<OduRoute> Odu::Receive(uint32_t ifMHz) {
  std::lock_guard g(m_);
  if (volts_ == 0) return std::nullopt;
  // A channel router takes precedence over a rotor, and a rotor over the switch ports.
  if (spec_.unicable) {
    const UnicableSpec& u = *spec_.unicable;
    for (size_t k = 0; k < bands_.size(); ++k) {
      const uint32_t centre = u.userBands[k];
      // The limit is added to either side instead of subtracted, so unsigned values cannot wrap
      // below zero.
      if (!bands_[k].on || ifMHz + kUserBandWidthMHz < centre || ifMHz > centre + kUserBandWidthMHz) continue;
      const uint8_t bank = bands_[k].bank;
      const size_t position = (bank >> 2) & 1;
      if (position >= u.positions.size()) return std::nullopt;
      // The router moves the input frequency 4 (T + 350) - f_UB to f_UB.
      const int64_t selected = 4 * (int64_t(bands_[k].word) + 350) - centre;
      // With centre 1210 and T = 330, selected is 4 * 680 - 1210 = 1510, so 1213 MHz on the cable
      // comes from 1513. A small T can make this negative, hence the signed type.
      const int64_t input = int64_t(ifMHz) - centre + selected;
      if (input <= 0) return std::nullopt;
      // The bank, not the supply, chooses band and polarisation.
      auto route = ThroughLnb(u.positions[position], uint32_t(input), bank & 1, bank & 2);
      // The route is as recent as the later of the two changes, the shared path or this band's
      // command.
      if (route) route->since = std::max(route->since, bands_[k].changedAt);
      return route;
    }
    return std::nullopt;
  }
  if (spec_.rotor) {
    UpdateRotor(Now());
    if (moving_) return std::nullopt;
    const int orbital = SatelliteAtRotor();
    return ThroughLnb({orbital, spec_.rotor->lnb}, ifMHz, tone_, volts_ >= 16);
  }
  if (port_ >= spec_.ports.size()) return std::nullopt;
  return ThroughLnb(spec_.ports[port_], ifMHz, tone_, volts_ >= 16);
}

double Odu::RotorAngle() {
  std::lock_guard g(m_);
  if (spec_.rotor) UpdateRotor(Now());
  return angle_;
}

bool Odu::RotorMoving() {
  std::lock_guard g(m_);
  if (spec_.rotor) UpdateRotor(Now());
  return moving_;
}

std::vector<OduEvent> Odu::Log() {
  std::lock_guard g(m_);
  return log_;
}

std::vector<UnicableCommand> Odu::UnicableCommands() {
  std::lock_guard g(m_);
  return own_;
}

std::vector<UnicableCommand> Odu::ForeignCommands() {
  std::lock_guard g(m_);
  return foreign_;
}

}  // namespace sim
