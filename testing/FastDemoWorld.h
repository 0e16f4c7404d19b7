#pragma once
// The demo world the build makes, with its files delivered as fast as they
// are taken, so a scan's waits end as soon as the tables are in; or paced in
// real time for live playing. Tests that include it define ORVANTA_DEMO_DIR,
// the build's demo folder.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/rtl/Files.h"
#include "sim/tuner/WorldFile.h"

namespace testing_support {

inline const std::string kDemoDir = ORVANTA_DEMO_DIR;

// The demo world with the given per-file settings added after each "File=".
inline std::shared_ptr<sim::World> DemoWorldWith(const std::string& fileSettings) {
  std::string text, out;
  EXPECT_TRUE(rtl::ReadFileBytes(kDemoDir + "/world.ini", text));
  size_t at = 0;
  for (size_t end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = text.substr(at, end - at);
    out += line + "\n";
    if (line.rfind("File=", 0) == 0) out += fileSettings;
  }
  auto world = std::make_shared<sim::World>();
  std::string error;
  EXPECT_TRUE(sim::ReadWorldText(out, *world, &error, kDemoDir)) << error;
  return world;
}

inline std::shared_ptr<sim::World> FastDemoWorld() { return DemoWorldWith("Pacing=Fast\nLockDelay=0\n"); }

// Paced by the streams' PCR as a real tuner is: a live player on the real
// clock sees a queue over its limit ("graph too late") when fed faster.
inline std::shared_ptr<sim::World> LiveDemoWorld() { return DemoWorldWith("Pacing=PCR\nLockDelay=0\n"); }

}  // namespace testing_support
