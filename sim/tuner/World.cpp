/*
 * Builder calls that fill a simulated World. The carrier and world setters return a reference to
 * what they changed or added, so calls chain and the caller can go on setting fields of the new
 * entry. Additions go to the end of a deque, which keeps earlier references valid. Values are
 * stored as given, without a check, and only satellites are merged, by orbital position.
 */
#include "sim/tuner/World.h"

namespace sim {

// A carrier keeps one source: naming a file drops bytes set earlier, and TsData clears the file
// name, so the later call wins.
Carrier& Carrier::Ts(std::string file) {
  ts.file = std::move(file);
  ts.bytes.reset();
  return *this;
}

Carrier& Carrier::TsData(std::vector<uint8_t> data) {
  ts.bytes = std::make_shared<const std::vector<uint8_t>>(std::move(data));
  ts.file.clear();
  return *this;
}

Carrier& Carrier::Pace(Pacing p) {
  ts.pacing = p;
  return *this;
}

Carrier& Carrier::Once() {
  ts.loop = false;
  return *this;
}

Carrier& Carrier::Impair(Impairments i) {
  ts.impairments = i;
  return *this;
}

Carrier& Carrier::Signal(int32_t strength, int32_t quality) {
  signal = {strength, quality};
  return *this;
}

Carrier& Carrier::LockDelay(uint32_t ms) {
  lockDelayMs = ms;
  return *this;
}

Transponder& Satellite::Tp(TpSpec spec) {
  Transponder& t = transponders.emplace_back();
  t.tp = spec;
  return t;
}

OduSpec OduSpec::Direct(int orbital, LnbSpec lnb) {
  OduSpec o;
  o.ports.push_back({orbital, lnb});
  return o;
}

// The index in orbitals becomes the port number, so the order of the list matters: {192, 130} puts
// 192 on port 0 and 130 on port 1.
OduSpec OduSpec::Switch(SwitchKind kind, std::vector<int> orbitals, LnbSpec lnb) {
  OduSpec o;
  o.switchKind = kind;
  for (int orbital : orbitals) o.ports.push_back({orbital, lnb});
  return o;
}

OduSpec OduSpec::Rotor(RotorSpec rotor) {
  OduSpec o;
  o.rotor = std::move(rotor);
  return o;
}

OduSpec OduSpec::Unicable(UnicableSpec unicable) {
  OduSpec o;
  o.unicable = std::move(unicable);
  return o;
}

World& World::Site(double latitude, double longitude) {
  latitude_ = latitude;
  longitude_ = longitude;
  return *this;
}

Satellite& World::Sat(int orbital) {
  for (Satellite& s : satellites_)
    if (s.orbital == orbital) return s;
  Satellite& s = satellites_.emplace_back();
  s.orbital = orbital;
  return s;
}

const Satellite* World::FindSat(int orbital) const {
  for (const Satellite& s : satellites_)
    if (s.orbital == orbital) return &s;
  return nullptr;
}

Channel& World::Cable(CableSpec spec) {
  Channel& c = channels_.emplace_back();
  c.delivery = Delivery::Cable;
  c.frequency = spec.frequency;
  c.symbolRate = spec.symbolRate;
  c.qam = spec.qam;
  c.bandwidth = 8;
  return c;
}

Channel& World::Terrestrial(TerrestrialSpec spec) {
  Channel& c = channels_.emplace_back();
  c.delivery = Delivery::Terrestrial;
  c.frequency = spec.frequency;
  c.bandwidth = spec.bandwidth;
  return c;
}

Channel& World::Atsc(AtscSpec spec) {
  Channel& c = channels_.emplace_back();
  c.delivery = Delivery::Atsc;
  c.frequency = spec.frequency;
  c.bandwidth = 6;
  return c;
}

TunerSpec& World::Tuner(TunerSpec spec) { return tuners_.emplace_back(std::move(spec)); }

// 192 gives 19.2; 3300 gives -(3600 - 3300) / 10 = -30.0. Exactly 1800 falls on the west side as
// -180.
double OrbitalDegreesEast(int orbital) { return orbital < 1800 ? orbital / 10.0 : -(3600 - orbital) / 10.0; }

}  // namespace sim
