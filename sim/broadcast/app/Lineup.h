#pragma once
// What the demo multiplexes carry: networks, transport streams, services and
// their elementary streams with the ids a real line-up would use. The
// generator writes it; the cross-checks read it back as their expectation.
#include <cstdint>
#include <string>
#include <vector>

namespace broadcast {

enum class Codec : uint8_t { Mpeg2Video, H264, Mp2, Ac3, Aac, Teletext, DvbSub };

struct Elementary {
  Codec codec;
  uint16_t pid;
  std::string language{};  // ISO 639-2, empty for video
};

struct Service {
  uint16_t id;
  uint16_t pmtPid;
  std::string name;      // UTF-8
  std::string provider;  // UTF-8
  int nameCodePage = 0;  // 0: the default table; otherwise the ISO 8859 code page the name is sent in
  bool radio = false;
  bool scrambled = false;  // CA descriptor in the PMT, scrambling bits on its packets
  bool captions = false;   // EIA-608 in the video user data
  int width = 320, height = 180;  // video picture
  std::vector<Elementary> streams{};
  uint16_t PcrPid() const { return streams.front().pid; }
};

enum class Delivery : uint8_t { Satellite, Cable, Terrestrial, Atsc };

struct Multiplex {
  std::string file;  // TS file name in the output folder
  Delivery delivery;
  uint16_t networkId, originalNetworkId, transportStreamId;
  std::string networkName;
  // Satellite: MHz, tenths of a degree east, 'H'/'V', kS/s, S2. Cable, terrestrial, ATSC: kHz.
  uint32_t frequency = 0;
  int orbital = 0;
  char polarisation = 'H';
  uint32_t symbolRate = 0;
  bool s2 = false;
  uint32_t qam = 0;        // cable
  uint32_t bandwidth = 8;  // terrestrial, MHz
  std::vector<Service> services{};
  int loopSeconds = 4;  // content length; the file loops after it
};

// The conditional-access system the scrambled service names.
constexpr uint16_t kDemoCaSystem = 0x0B00;
constexpr uint16_t kDemoEcmPid = 0x1FF0;

// Seconds of content in every file; the files loop after it.
constexpr int kLoopSeconds = 4;
constexpr int kFrameRate = 25;

// The UTC time the first TDT of a file gives, as Unix seconds (2026-01-01 12:00:00).
constexpr int64_t kDemoTime = 1767268800;

const std::vector<Multiplex>& DemoLineup();
// One 1920 x 1080 H.264 service, 60 s long, alone in its own network: the
// playback benchmark's stream (a world of its own, not part of the demo).
const Multiplex& HdMultiplex();
// The other multiplexes that share a network with `mux` (for SDT other).
std::vector<const Multiplex*> SameNetwork(const Multiplex& mux);

}  // namespace broadcast
