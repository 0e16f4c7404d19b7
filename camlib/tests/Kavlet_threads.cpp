#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "camlib/Itc.h"
#include "camlib/Kavlet.h"
#include "camlib/ResourceEvent.h"
#include "testing/PmtSections.h"
#include "platform/bda/CiAccess.h"
#include "platform/rtl/Clock.h"
#include "sim/cam/SimCam.h"
#include "sim/cam/SimModule.h"
#include "testing/ThreadCount.h"

namespace kavlet_threads {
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

namespace {

using Bytes = std::vector<uint8_t>;

// The library as the main program uses it: loaded by name, five exports.
struct TKavlet {
  void* lib = dlopen(KAVLET_PATH, RTLD_NOW | RTLD_LOCAL);
  void* (*start)(void*, const char16_t*) = reinterpret_cast<decltype(start)>(dlsym(lib, "On_Start_CI"));
  void (*mmi)(void*, uint8_t*, uint8_t*) = reinterpret_cast<decltype(mmi)>(dlsym(lib, "Qex_ci_MMI_Process"));
  void (*sendPmt)(void*, uint8_t*, uint16_t) = reinterpret_cast<decltype(sendPmt)>(dlsym(lib, "Qex_ci_SendPmt"));
  uint8_t (*available)(void*) = reinterpret_cast<decltype(available)>(dlsym(lib, "Camavailable"));
  void (*exit)(void*) = reinterpret_cast<decltype(exit)>(dlsym(lib, "On_Exit_CI"));
  void* handle = nullptr;

  // One MMI command; the reply's kind, and its payload of n (+1 for menus) bytes.
  std::pair<uint8_t, Bytes> Mmi(Bytes request) {
    request.resize(512);
    Bytes reply(1024, 0);
    mmi(handle, request.data(), reply.data());
    const size_t n = size_t(reply[5] | reply[6] << 8) + (reply[4] == 10 || reply[4] == 12 ? 1 : 0);
    return {reply[4], Bytes(reply.begin() + 7, reply.begin() + 7 + long(std::min<size_t>(n, 1000)))};
  }
};

size_t Threads() { return testing_support::ThreadCount(); }

// The library's tasks run on the real clock (it has its own): the module's
// start-up takes a few seconds, so waits are generous.
bool Eventually(const std::function<bool()>& cond) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(KavletThreads, EndToEndThroughTheLoadedLibrary) {
  sim::TSimCam cam;
  sim::TSimModule module;
  module.Configure([](sim::TSimModuleConfig& c) {
    c.caSystemIds = {0x0100};
    c.mmiScript = {sim::TMmiObject::Menu("Main", "", "Exit", {"Info", "PIN"}), sim::TMmiObject::Enquiry("PIN", 4, true)};
  });
  cam.AttachModule(&module);
  auto* filter = sim::TSimCamFilter::Create(cam, sim::TSimCamFilter::TKind::FilterProperty);
  // A sanitizer runtime starts its own helper thread at the first thread
  // creation: make that happen before counting.
  std::thread([] {}).join();
  const size_t threadsBefore = Threads();

  TKavlet k;
  ASSERT_NE(nullptr, k.lib) << dlerror();
  ASSERT_NE(nullptr, k.handle = k.start(filter, u"Qex 4410 CI Tuner"));
  EXPECT_EQ(1, k.available(k.handle));

  // The CAM reports its application, CA systems and date-time wish.
  ASSERT_TRUE(Eventually([&] { return k.Mmi({2}).first == 2; }));
  EXPECT_EQ(Bytes({1, 0x00, 0x01}), k.Mmi({2}).second);
  EXPECT_EQ(Bytes({0x01, 0x53, 0x43, 0x01, 0x00, 0x20, 'S', 'i', 'm', ' ', 'C', 'A', 'M'}), k.Mmi({1}).second);
  ASSERT_TRUE(Eventually([&] { return !module.DateTimes().empty(); }));
  EXPECT_EQ(11u, module.DateTimes()[0].apdu.size());

  // The channel's PMT: program CA for 0x0100 and 0x0500; the CAM gets only its own, added to the streams.
  using namespace pmt_test;
  Bytes request = {0x03, 0x01};
  const Bytes section = Pmt(0x0102, 1, 0x100, Join({Ca(0x0100, 0x200), Ca(0x0500, 0x201)}),
                            {{0x02, 0x100, {}}, {0x04, 0x101, Lang("deu")}});
  request.insert(request.end(), section.begin(), section.end());
  k.sendPmt(k.handle, request.data(), uint16_t(request.size()));
  ASSERT_TRUE(Eventually([&] { return !module.CaPmts().empty(); }));
  const Bytes ca100 = {0x09, 0x04, 0x01, 0x00, 0xE2, 0x00};
  EXPECT_EQ(Join({{0x9F, 0x80, 0x32, 0x2B, 0x03, 0x01, 0x02, 0xC3, 0xF0, 0x07, 0x01}, ca100,
                  {0x02, 0xE1, 0x00, 0xF0, 0x07, 0x01}, ca100, {0x04, 0xE1, 0x01, 0xF0, 0x0D, 0x01}, ca100, Lang("deu")}),
            module.CaPmts().back());

  // enter menu -> menu -> choice -> enquiry -> answer.
  k.Mmi({9});
  std::pair<uint8_t, Bytes> object;
  ASSERT_TRUE(Eventually([&] { return (object = k.Mmi({13})).first != 0; }));
  EXPECT_EQ(10, object.first);
  EXPECT_EQ(Bytes({2, 'M', 'a', 'i', 'n', 0, 0, 'E', 'x', 'i', 't', 0, 'I', 'n', 'f', 'o', 0, 'P', 'I', 'N', 0}), object.second);
  k.Mmi({11, 0, 0, 2});
  ASSERT_TRUE(Eventually([&] { return (object = k.Mmi({13})).first != 0; }));
  EXPECT_EQ(7, object.first);
  EXPECT_EQ(Bytes({1, 4, 'P', 'I', 'N'}), object.second);
  k.Mmi({8, 5, 0, 1, '1', '2', '3', '4'});
  ASSERT_TRUE(Eventually([&] { return module.MmiAnswers().size() == 3 && !module.HasSession(RID_MMI); }));
  EXPECT_EQ((std::vector<Bytes>{{0x9F, 0x88, 0x02, 0x02, 0x01, 0x01}, {0x9F, 0x88, 0x0B, 0x01, 0x02},
                                {0x9F, 0x88, 0x08, 0x05, 0x01, '1', '2', '3', '4'}}),
            module.MmiAnswers());
  EXPECT_EQ(1, module.EnterMenus());
  EXPECT_EQ(0, module.Errors().apdu);

  k.exit(k.handle);
  EXPECT_EQ(threadsBefore, Threads());  // every task and the date-time thread joined
  EXPECT_EQ(0, dlclose(k.lib));
  cam.AttachModule(nullptr);
  filter->Release();
}

}  // namespace
}  // namespace kavlet_threads
