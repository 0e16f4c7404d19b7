// The ca_pmt against dvb-apps' en50221_ca_format_pmt, on PMT sections that
// libdvbpsi generates from random services.
//
// Differences normalised before comparing:
//  - dvb-apps passes on CA descriptors only; the ca_pmt here keeps every
//    descriptor, so its non-CA descriptors are left out of the comparison;
//  - dvb-apps writes the reserved bits as 0 (version byte, PIDs, info lengths).
// Without filtering (a CAM of no or of two CA systems) both must then agree
// on every field, in order.
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include "testing/Dvbpsi.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

#include "camlib/CaPmt.h"
#include "testing/DvbAppsCaPmt.h"

// A namespace of its own: the cross-checks of a folder share unity units.
namespace ca_pmt_crosscheck {

namespace {

using Bytes = std::vector<uint8_t>;

struct Loop {
  uint8_t cmdId = 0;
  std::vector<Bytes> ca;  // the CA descriptors, whole
  friend bool operator==(const Loop&, const Loop&) = default;
};
struct Stream {
  uint8_t type = 0;
  uint16_t pid = 0;
  Loop loop;
  friend bool operator==(const Stream&, const Stream&) = default;
};
struct CaPmt {
  uint8_t listManagement = 0, version = 0;
  uint16_t program = 0;
  Loop programLoop;
  std::vector<Stream> streams;
  friend bool operator==(const CaPmt&, const CaPmt&) = default;
};

bool ParseLoop(const Bytes& b, size_t& pos, Loop& out) {
  if (pos + 2 > b.size()) return false;
  const size_t length = size_t((b[pos] & 0x0F) << 8 | b[pos + 1]);
  pos += 2;
  if (length == 0) return true;
  const size_t end = pos + length;
  if (end > b.size()) return false;
  out.cmdId = b[pos++];
  while (pos < end) {
    if (pos + 2 > end || pos + 2 + b[pos + 1] > end) return false;
    const size_t next = pos + 2 + b[pos + 1];
    if (b[pos] == 0x09) out.ca.emplace_back(b.begin() + long(pos), b.begin() + long(next));
    pos = next;
  }
  if (out.ca.empty()) out.cmdId = 0;  // a loop of non-CA descriptors only
  return true;
}

bool Parse(const Bytes& b, CaPmt& out) {
  if (b.size() < 4) return false;
  out.listManagement = b[0];
  out.program = uint16_t(b[1] << 8 | b[2]);
  out.version = b[3] & 0x3F;
  size_t pos = 4;
  if (!ParseLoop(b, pos, out.programLoop)) return false;
  while (pos < b.size()) {
    if (pos + 3 > b.size()) return false;
    Stream s;
    s.type = b[pos];
    s.pid = uint16_t((b[pos + 1] & 0x1F) << 8 | b[pos + 2]);
    pos += 3;
    if (!ParseLoop(b, pos, s.loop)) return false;
    out.streams.push_back(std::move(s));
  }
  return true;
}

int Oracle(const Bytes& pmt, uint8_t listManagement, uint8_t cmdId, Bytes& out) {
  out.assign(4096, 0);
  const int n = testing_dvbapps::FormatCaPmt(pmt, out, listManagement, cmdId);
  out.resize(n > 0 ? size_t(n) : 0);
  return n;
}

// A random service made into one PMT section by libdvbpsi.
class RandomPmt {
public:
  explicit RandomPmt(uint32_t seed) : rng_(seed) {}

  Bytes Next() {
    dvbpsi_t* handle = dvbpsi_new(nullptr, DVBPSI_MSG_NONE);
    dvbpsi_pmt_t pmt;
    dvbpsi_pmt_init(&pmt, uint16_t(1 + Pick(0xFFFE)), uint8_t(Pick(32)), Pick(4) != 0, uint16_t(Pick(0x1FFF)));
    for (int k = Pick(5); k > 0; --k) {
      Bytes d = Descriptor();
      dvbpsi_pmt_descriptor_add(&pmt, d[0], uint8_t(d.size() - 2), d.data() + 2);
    }
    const uint8_t types[] = {0x02, 0x04, 0x02, 0x04, 0x1B, 0x06, 0x03, 0x81, 0x05};
    for (int k = Pick(8); k > 0; --k) {
      dvbpsi_pmt_es_t* es = dvbpsi_pmt_es_add(&pmt, types[Pick(int(std::size(types)))], uint16_t(0x20 + Pick(0x1FD0)));
      for (int j = Pick(4); j > 0; --j) {
        Bytes d = Descriptor();
        dvbpsi_pmt_es_descriptor_add(es, d[0], uint8_t(d.size() - 2), d.data() + 2);
      }
    }
    dvbpsi_psi_section_t* sections = dvbpsi_pmt_sections_generate(handle, &pmt);
    Bytes out;
    if (sections && !sections->p_next) out.assign(sections->p_data, sections->p_payload_end + 4);
    dvbpsi_DeletePSISections(sections);
    dvbpsi_pmt_empty(&pmt);
    dvbpsi_delete(handle);
    return out;
  }

private:
  int Pick(int n) { return int(rng_() % unsigned(n)); }
  Bytes Descriptor() {
    if (Pick(2) == 0) {  // CA: system, PID, private bytes
      const uint16_t systems[] = {0x0100, 0x0500, 0x0B00, 0x1802};
      const uint16_t system = systems[Pick(4)], pid = uint16_t(Pick(0x2000));
      Bytes d{0x09, 0, uint8_t(system >> 8), uint8_t(system), uint8_t(0xE0 | pid >> 8), uint8_t(pid)};
      for (int k = Pick(12); k > 0; --k) d.push_back(uint8_t(rng_()));
      d[1] = uint8_t(d.size() - 2);
      return d;
    }
    Bytes d{uint8_t(0x0A + Pick(0x70)), 0};
    for (int k = Pick(8); k > 0; --k) d.push_back(uint8_t(rng_()));
    d[1] = uint8_t(d.size() - 2);
    return d;
  }
  std::mt19937 rng_;
};

TEST(CaPmtOracle, UnfilteredCaPmtsOfGeneratedSections) {
  RandomPmt generator(0x6112);
  std::mt19937 rng(7);
  int compared = 0;
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    const Bytes section = generator.Next();
    ASSERT_FALSE(section.empty());
    const uint8_t listManagement = uint8_t(rng() % 4), cmdId = uint8_t(1 + rng() % 4);
    Bytes request{listManagement, cmdId};
    request.insert(request.end(), section.begin(), section.end());

    Bytes theirs;
    ASSERT_GT(Oracle(section, listManagement, cmdId, theirs), 0);
    CaPmt want;
    ASSERT_TRUE(Parse(theirs, want));
    for (const std::vector<uint16_t>& systems : {std::vector<uint16_t>{}, std::vector<uint16_t>{0x0100, 0x0500}}) {
      Bytes out(CAS_MAX_CA_PMT + 2);
      const size_t n = cas_build_ca_pmt_body(request.data(), request.size(), systems, out);
      ASSERT_GT(n, 0u);
      CaPmt got;
      ASSERT_TRUE(Parse(Bytes(out.begin() + 2, out.begin() + 2 + long(n)), got));
      EXPECT_EQ(want, got);
      ++compared;
    }
  }
  EXPECT_EQ(800, compared);
}

}  // namespace

}  // namespace ca_pmt_crosscheck
