#pragma once
// The demo world the build makes, with its files delivered as fast as they
// are taken, so a scan's waits end as soon as the tables are in. Tests that
// include it define ORVANTA_DEMO_DIR, the build's demo folder.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/rtl/Files.h"
#include "sim/tuner/WorldFile.h"

namespace testing_support {

inline const std::string kDemoDir = ORVANTA_DEMO_DIR;

inline std::shared_ptr<sim::World> FastDemoWorld() {
  std::string text, out;
  EXPECT_TRUE(rtl::ReadFileBytes(kDemoDir + "/world.ini", text));
  size_t at = 0;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = text.substr(at, end - at);
    out += line + "\n";
    if (line.rfind("File=", 0) == 0) out += "Pacing=Fast\nLockDelay=0\n";
  }
  auto world = std::make_shared<sim::World>();
  std::string error;
  EXPECT_TRUE(sim::ReadWorldText(out, *world, &error, kDemoDir)) << error;
  return world;
}

}  // namespace testing_support
