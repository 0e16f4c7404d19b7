#pragma once
// The outdoor unit on one tuner input: LNB supply voltage and 22 kHz tone,
// tone bursts and raw DiSEqC messages as the tuner puts them on the cable, and
// what that equipment then delivers at an L-band frequency: the satellite, the
// polarisation and the downlink frequency, through a switch, a rotor or a
// Unicable (EN 50494) channel router. Rotor movement runs on the platform
// clock; while it moves nothing is received. Every event is logged with its
// clock time. Thread-safe; never calls out.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sim/tuner/World.h"

namespace sim {

struct OduEvent {
  enum Kind : uint8_t { Voltage, Tone, Burst, Diseqc, Rejected } kind = Voltage;
  uint64_t tick = 0;               // platform clock, ms
  uint32_t value = 0;              // volts, tone on, burst B
  std::vector<uint8_t> message{};  // DiSEqC bytes (Diseqc, Rejected)
  std::string reason{};            // why a message was rejected
  std::string ToString() const;
};

// A Unicable channel-change command as the router decoded it.
struct UnicableCommand {
  uint64_t tick = 0;
  uint8_t userBand = 0;
  uint8_t bank = 0;    // bit 2 position B, bit 1 horizontal, bit 0 high band
  uint16_t word = 0;   // the 10-bit tuning word T; 0 switches the band off
  bool withPin = false;
  uint8_t pin = 0;
  friend bool operator==(const UnicableCommand&, const UnicableCommand&) = default;
};

// What reaches the tuner at one L-band frequency.
struct OduRoute {
  int orbital = -1;
  char polarisation = 'H';
  uint32_t downlinkMHz = 0;
  uint64_t since = 0;  // clock time at which this path last changed (switch, rotor, band, supply)
};

class Odu {
public:
  // The world gives the site and the satellites a rotor may find.
  Odu(OduSpec spec, const World& world);

  void SetVoltage(uint32_t volts);  // 0, 13 or 18
  void SetTone(bool on);
  void SendBurst(bool b);
  // False when the message was not taken (framing, length, power, unknown command).
  bool SendDiseqc(const uint8_t* message, size_t length);

  // The signal seen at ifMHz now; nothing while the rotor moves, without
  // supply, or where no LNB, port or user band leads.
  std::optional<OduRoute> Receive(uint32_t ifMHz);
  double RotorAngle();
  bool RotorMoving();
  std::vector<OduEvent> Log();
  std::vector<UnicableCommand> UnicableCommands();  // for this receiver's band
  std::vector<UnicableCommand> ForeignCommands();   // addressed to another band
  const OduSpec& Spec() const { return spec_; }

private:
  struct UserBand {
    bool on = false;
    uint8_t bank = 0;
    uint16_t word = 0;
    uint64_t changedAt = 0;
  };
  void LogEvent(OduEvent e);
  bool Reject(const uint8_t* m, size_t n, std::string reason);
  bool Committed(const uint8_t* m, size_t n);
  bool Positioner(const uint8_t* m, size_t n);
  bool Unicable(const uint8_t* m, size_t n);
  void UpdateRotor(uint64_t now);
  void GotoAngle(double angle, uint64_t now);
  std::optional<OduRoute> ThroughLnb(const PortSpec& port, uint32_t ifMHz, bool high, bool eighteen) const;
  int SatelliteAtRotor() const;
  void Changed(uint64_t now) { settledAt_ = std::max(settledAt_, now); }

  const OduSpec spec_;
  const double latitude_, longitude_;
  std::vector<int> satellites_;
  std::map<int, double> stored_;
  std::mutex m_;
  uint32_t volts_ = 13;
  bool tone_ = false;
  size_t port_ = 0;
  uint64_t settledAt_ = 0;
  // Rotor: moving from angle_ at moveStart_ towards target_.
  double from_ = 0, angle_ = 0, target_ = 0;
  uint64_t moveStart_ = 0;
  bool moving_ = false;
  std::vector<UserBand> bands_;
  std::vector<OduEvent> log_;
  std::vector<UnicableCommand> own_, foreign_;
};

// The motor angle (degrees, the positioner's own sense: east positive in the
// northern hemisphere) at which a polar mount at the site points at a
// geostationary satellite.
double MotorAngleForSatellite(double siteLatitude, double siteLongitude, double satelliteEast);

}  // namespace sim
