#pragma once
// The simulated reception world: the site, the satellites with their
// transponders, the cable, terrestrial and ATSC channels, and the tuners with
// the outdoor equipment on their inputs. Tests build it in code; whole-program
// runs read it from a world file (WorldFile.h) through the same builder calls.
//
//   World w;
//   w.Site(52.5, 13.4);
//   w.Sat(192).Tp({11836, 'H', 27500}).Ts("astra.ts");
//   w.Tuner({.name = "Sim S2"}).odu = OduSpec::Direct(192);
//
// Orbital positions are in tenths of a degree as tuning records hold them:
// below 1800 east, otherwise 3600 minus the west position. Site longitude is
// geographic: east positive.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim {

enum class Pacing : uint8_t {
  Pcr,   // packets leave when their PCR-interpolated time is due on the platform clock
  Fast,  // as fast as the receiver takes them
};

// Seeded damage applied while a source plays.
struct Impairments {
  uint64_t seed = 1;
  double garbageRate = 0;     // per packet: chance of a burst of random bytes before it
  uint32_t garbageMax = 64;   // longest burst
  double errorRate = 0;       // per packet: chance of the transport-error bit being set
  bool cutOnRetune = false;   // a retune starts the stream at a random byte
  friend bool operator==(const Impairments&, const Impairments&) = default;
};

struct TsSpec {
  std::string file{};                                   // path of a TS file
  std::shared_ptr<const std::vector<uint8_t>> bytes{};  // or the stream itself (tests)
  Pacing pacing = Pacing::Pcr;
  bool loop = true;  // false: the stream ends after one pass
  Impairments impairments{};
  friend bool operator==(const TsSpec& a, const TsSpec& b) {
    const bool sameBytes = a.bytes == b.bytes || (a.bytes && b.bytes && *a.bytes == *b.bytes);
    return a.file == b.file && sameBytes && a.pacing == b.pacing && a.loop == b.loop && a.impairments == b.impairments;
  }
};

// Signal values as the driver reports them: strength in percent (or in mdB
// when negative), quality 0..100.
struct SignalSpec {
  int32_t strength = 80;
  int32_t quality = 90;
  friend bool operator==(const SignalSpec&, const SignalSpec&) = default;
};

// What every carrier has besides its tuning parameters; the methods chain.
struct Carrier {
  TsSpec ts{};
  SignalSpec signal{};
  uint32_t lockDelayMs = 100;

  Carrier& Ts(std::string file);
  Carrier& TsData(std::vector<uint8_t> bytes);
  Carrier& Pace(Pacing p);
  Carrier& Once();
  Carrier& Impair(Impairments i);
  Carrier& Signal(int32_t strength, int32_t quality);
  Carrier& LockDelay(uint32_t ms);
  friend bool operator==(const Carrier&, const Carrier&) = default;
};

struct TpSpec {
  uint32_t frequency = 0;    // MHz
  char polarisation = 'H';   // H, V, L, R
  uint32_t symbolRate = 0;   // kS/s
  bool s2 = false;
  int32_t modulation = 0;    // BDA modulation type; 0 leaves it to the demodulator
  friend bool operator==(const TpSpec&, const TpSpec&) = default;
};

struct Transponder : Carrier {
  TpSpec tp{};
  friend bool operator==(const Transponder&, const Transponder&) = default;
};

struct Satellite {
  int orbital = 0;
  std::string name{};
  std::deque<Transponder> transponders{};  // deque: references stay valid while building

  Transponder& Tp(TpSpec spec);
  friend bool operator==(const Satellite&, const Satellite&) = default;
};

enum class Delivery : uint8_t { Satellite, Cable, Terrestrial, Atsc };

struct CableSpec {
  uint32_t frequency = 0;   // kHz
  uint32_t symbolRate = 0;  // kS/s
  uint32_t qam = 0;         // 16..256; 0 accepts whatever is asked
};
struct TerrestrialSpec {
  uint32_t frequency = 0;  // kHz
  uint32_t bandwidth = 8;  // MHz
};
struct AtscSpec {
  uint32_t frequency = 0;  // kHz, centre of the 6 MHz channel
};

struct Channel : Carrier {
  Delivery delivery = Delivery::Cable;
  uint32_t frequency = 0;   // kHz
  uint32_t bandwidth = 0;   // MHz
  uint32_t symbolRate = 0;  // kS/s (cable)
  uint32_t qam = 0;         // cable
  friend bool operator==(const Channel&, const Channel&) = default;
};

// ---- Outdoor equipment -------------------------------------------------------

struct LnbSpec {
  uint32_t lofLow = 9750;    // MHz
  uint32_t lofHigh = 10600;  // MHz; 0: a single-band LNB
  uint32_t switchFreq = 11700;
  bool circular = false;  // 18 V selects L and 13 V R instead of H and V
  friend bool operator==(const LnbSpec&, const LnbSpec&) = default;
};

struct PortSpec {
  int orbital = -1;  // -1: nothing connected
  LnbSpec lnb{};
  friend bool operator==(const PortSpec&, const PortSpec&) = default;
};

enum class SwitchKind : uint8_t {
  None,         // one LNB (ports[0])
  ToneBurst,    // burst A/B selects ports 0/1
  Committed,    // E0 1x 38 Fx: port = option/position bits (0..3)
  Uncommitted,  // E0 1x 39 Fx: port = the low nibble (0..15)
};

struct RotorSpec {
  double speedDegPerSec = 1.5;
  double toleranceDeg = 0.3;  // how far off a satellite may be and still be received
  double startAngle = 0;      // motor angle at power-up, degrees, east positive
  std::map<int, double> stored{};  // position number -> motor angle (6B nn)
  LnbSpec lnb{};
  friend bool operator==(const RotorSpec&, const RotorSpec&) = default;
};

struct UnicableSpec {
  std::vector<uint32_t> userBands{};  // centre frequency (MHz) of user band 0, 1, ...
  uint8_t ownBand = 0;              // the band this receiver was given
  std::optional<uint8_t> pin{};       // the SCR accepts only 5C with this PIN when set
  std::vector<PortSpec> positions{};  // bank position A, B
  friend bool operator==(const UnicableSpec&, const UnicableSpec&) = default;
};

struct OduSpec {
  SwitchKind switchKind = SwitchKind::None;
  std::vector<PortSpec> ports{};
  std::optional<RotorSpec> rotor{};
  std::optional<UnicableSpec> unicable{};

  static OduSpec Direct(int orbital, LnbSpec lnb = {});
  static OduSpec Switch(SwitchKind kind, std::vector<int> orbitals, LnbSpec lnb = {});
  static OduSpec Rotor(RotorSpec rotor);
  static OduSpec Unicable(UnicableSpec unicable);
  friend bool operator==(const OduSpec&, const OduSpec&) = default;
};

// ---- Tuners --------------------------------------------------------------------

struct SampleSizes {
  enum Kind : uint8_t { Fixed, List, Random } kind = Fixed;
  std::vector<uint32_t> sizes{188 * 100};  // Fixed: [0]; List: cycled
  uint32_t min = 188, max = 188 * 100;     // Random
  uint64_t seed = 1;
  friend bool operator==(const SampleSizes&, const SampleSizes&) = default;
};

// Faults a device shows on purpose.
struct BdaFailures {
  bool bind = false;         // its moniker does not bind to a filter
  bool run = false;          // the filter refuses to run
  bool commit = false;       // CommitChanges fails
  bool tuneRequest = false;  // a network provider's put_TuneRequest fails for it
  bool pidMap = false;       // mapping PIDs fails
  bool gone = false;         // unplugged: not listed, not bindable, every call fails
  bool vendor = false;       // calls of the vendor's own property sets fail (E_FAIL)
  friend bool operator==(const BdaFailures&, const BdaFailures&) = default;
};

// A receiver component (capture filter behind the tuner) in its own category.
struct ComponentSpec {
  std::string name = "Sim BDA Capture";
  std::string devicePath{};  // empty: the tuner's own path with another interface GUID
  bool matchingMedium = true;  // its input medium is the tuner's output medium
  friend bool operator==(const ComponentSpec&, const ComponentSpec&) = default;
};

// How a tuner shows itself as a BDA device.
struct BdaSpec {
  bool lazyPins = false;      // pins exist only once the topology creates them
  bool diseqcNode = true;     // satellite tuners offer IBDA_DiseqCommand
  bool pathless = false;      // its moniker has no DevicePath (its display name is all there is)
  std::string personality{};  // empty: chosen by the device path
  std::vector<ComponentSpec> components{};
  BdaFailures failures{};
  friend bool operator==(const BdaSpec&, const BdaSpec&) = default;
};

// A CAM in the tuner's CI slot, reached through the CI-access property of the
// cards the program's own CAM library drives. No name: no CAM.
struct CamMenuSpec {
  std::string title, subtitle, bottom;
  std::vector<std::string> items;
  friend bool operator==(const CamMenuSpec&, const CamMenuSpec&) = default;
};

struct CamSpec {
  std::string name{};                 // the CAM's menu string (application_info)
  std::vector<uint16_t> caSystemIds{0x0100};
  std::vector<CamMenuSpec> menus{};   // played after enter_menu, one per answer
  friend bool operator==(const CamSpec&, const CamSpec&) = default;
};

struct TunerSpec {
  std::string name = "Sim BDA Tuner";
  std::string devicePath{};               // system device path ("\\?\pci#ven_...")
  std::vector<Delivery> deliveries{Delivery::Satellite};
  OduSpec odu{};
  uint32_t pidSlots = 0;                // hardware PID filter slots; 0: none
  SampleSizes samples{};
  BdaSpec bda{};
  CamSpec cam{};
  friend bool operator==(const TunerSpec&, const TunerSpec&) = default;
};

class World {
public:
  World& Site(double latitude, double longitude);
  double Latitude() const { return latitude_; }
  double Longitude() const { return longitude_; }

  // The satellite at an orbital position, created on first use.
  Satellite& Sat(int orbital);
  Channel& Cable(CableSpec spec);
  Channel& Terrestrial(TerrestrialSpec spec);
  Channel& Atsc(AtscSpec spec);
  TunerSpec& Tuner(TunerSpec spec);
  // A BDA tuner: the same as Tuner, named for what the program will see.
  TunerSpec& Bda(TunerSpec spec) { return Tuner(std::move(spec)); }

  const std::deque<Satellite>& Satellites() const { return satellites_; }
  const std::deque<Channel>& Channels() const { return channels_; }
  const std::deque<TunerSpec>& Tuners() const { return tuners_; }
  std::deque<TunerSpec>& Tuners() { return tuners_; }
  const Satellite* FindSat(int orbital) const;

  friend bool operator==(const World&, const World&) = default;

private:
  double latitude_ = 0;
  double longitude_ = 0;
  std::deque<Satellite> satellites_;
  std::deque<Channel> channels_;
  std::deque<TunerSpec> tuners_;
};

// Degrees east (west negative) of an orbital position in tenths.
double OrbitalDegreesEast(int orbital);

}  // namespace sim
