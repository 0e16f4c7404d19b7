#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "camlib/Itc.h"
#include "camlib/Kavlet.h"
#include "platform/bda/CiAccess.h"
#include "platform/rtl/Clock.h"
#include "sim/cam/SimCam.h"

namespace {

bool WaitUntil(const std::function<bool()>& cond) {
  for (int i = 0; i < 50000 && !cond(); ++i) std::this_thread::sleep_for(std::chrono::microseconds(100));
  return cond();
}

TEST(KavletThreads, PhysicalTaskInitialisesTheModuleWhileTheCallerPollsAndExitJoins) {
  rtl::VirtualClock clock;  // auto-advance: the 4 s of module start-up pass at once
  rtl::ScopedClock scoped(clock);
  sim::TSimCam cam;
  auto* filter = sim::TSimCamFilter::Create(cam, sim::TSimCamFilter::TKind::FilterProperty);
  for (int round = 0; round < 2; ++round) {
    void* handle = On_Start_CI(filter, u"Qex 4410 CI Tuner");
    ASSERT_NE(nullptr, handle);
    std::atomic<bool> stop{false};
    std::atomic<int> present{0};
    std::thread caller([&] {  // the main program polls every 500 ms from its own thread
      do present += Camavailable(handle);
      while (!stop);
    });
    EXPECT_TRUE(WaitUntil([&] { return cam.NegotiatedSize().has_value(); }));
    EXPECT_EQ(256, cam.NegotiatedSize().value_or(0));
    // Link and transport tasks follow: the module is asked for connection 1.
    const std::vector<uint8_t> create = {0x01, 0x00, 0x82, 0x01, 0x01};
    EXPECT_TRUE(WaitUntil([&] {
      for (const auto& lpdu : cam.LpdusFromHost())
        if (lpdu == create) return true;
      return false;
    }));
    stop = true;
    caller.join();
    EXPECT_GT(present.load(), 0);
    On_Exit_CI(handle);
    EXPECT_EQ(nullptr, ITC_GetTaskQueue(PHYSICAL));
    auto routing = cam.StreamRouting();
    ASSERT_FALSE(routing.empty());
    EXPECT_EQ(0, routing.back());  // the stream goes around the CAM again
  }
  filter->Release();  // the library keeps its property interface until the next start
}

}  // namespace
