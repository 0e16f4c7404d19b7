// The module is driven from the host's task thread (through the CI registers)
// while a test thread configures it and reads its records.
#include <gtest/gtest.h>

#include <atomic>
#include <algorithm>
#include <thread>
#include <vector>

#include "platform/bda/CiAccess.h"
#include "sim/cam/SimCam.h"
#include "sim/cam/SimModule.h"

namespace sim {
namespace {

using Bytes = std::vector<uint8_t>;

// One register access of the host; the data register's reads come back in out.
com::HRESULT Access(TSimCam& cam, bool set, uint32_t reg, const Bytes& data, Bytes* out = nullptr) {
  std::vector<uint8_t> buf(bda::CI_ACCESS_BUFFER_SIZE);
  buf[bda::CIA_COMMAND] = set ? bda::CIOP_IOWT : bda::CIOP_IORD;
  bda::CiAccessSetU32(buf.data(), bda::CIA_ADDRESS, reg);
  bda::CiAccessSetU32(buf.data(), bda::CIA_LENGTH, uint32_t(set ? data.size() : bda::CI_ACCESS_DATA_SIZE));
  std::copy(data.begin(), data.end(), buf.begin() + bda::CIA_DATA);
  const com::HRESULT hr = cam.Access(set, buf.data(), uint32_t(buf.size()));
  const size_t n = reg == 0 ? bda::CiAccessU32(buf.data(), bda::CIA_LENGTH) : 1;
  if (out) out->assign(buf.begin() + bda::CIA_DATA, buf.begin() + std::ptrdiff_t(bda::CIA_DATA + n));
  return hr;
}

TEST(SimModuleThreads, HostWritesWhileTheTestConfiguresAndReads) {
  TSimCam cam;
  TSimModule module;
  cam.AttachModule(&module);
  constexpr int kRounds = 2000;
  std::atomic<bool> done{false};
  std::thread host([&] {
    Bytes status, lpdu;
    Access(cam, true, 0, {0x01, 0x00, 0x82, 0x01, 0x01});
    for (int i = 0; i < kRounds; ++i) {
      for (;;) {  // take whatever the module offers
        Access(cam, false, 1, {}, &status);
        if (!(status[0] & 0x80)) break;
        Access(cam, false, 0, {}, &lpdu);
      }
      Access(cam, true, 0, {0x01, 0x00, uint8_t(i % 3 ? 0xA0 : 0x81), 0x01, 0x01});
    }
    done = true;
  });
  size_t reads = 0;
  do {
    module.Configure([](TSimModuleConfig& c) { c.caSystemIds.push_back(1); });
    module.EditFaults([](TModuleFaults f) { f.transport.lengthBytes = 0; });
    reads += module.HostTpdus().size() + module.Sessions().size() + module.Connections().size() + 1;
  } while (!done);
  host.join();
  EXPECT_EQ(size_t(kRounds + 1), module.HostTpdus().size());
  EXPECT_EQ(0, module.Errors().transport);
  EXPECT_GT(reads, 0u);
  cam.AttachModule(nullptr);
}

}  // namespace
}  // namespace sim
