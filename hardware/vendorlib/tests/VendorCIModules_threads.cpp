// Vendor libraries call the CAM modules from threads of their own: every
// callback reaches its module through the module's window, menu events are
// raised on the user-interface thread only, timers start there, and a module
// destroyed while its library is still firing is called no more.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "hardware/cam/UBDACIAnyseeModule.h"
#include "hardware/cam/UBDACIJacTekModule.h"
#include "hardware/cam/UBDACIKNC1Module.h"
#include "hardware/cam/UBDACITTModule.h"
#include "hardware/bda/UVendorDetect.h"
#include "hardware/vendorlib/tests/CIModuleRig.h"
#include "platform/rtl/Clock.h"
#include "sim/vendorlibs/TunerWorldHook.h"

using namespace hardware;
using hardware_test::Rec;
using hardware_test::TCIModuleRig;
using hardware_test::TService;
using sim::vendorlibs::ILibraryControl;

namespace {

constexpr int kBurst = 200;
const TService A{1, 0x100, true};

// Fires a burst of events while this thread pumps, then once more a burst
// that the module's destruction overtakes. expectedEvents < 0: at least one.
template <class MakeModule>
void Burst(TCIModuleRig& rig, ILibraryControl& lib, MakeModule make, const std::string& event,
           std::vector<int64_t> args, std::vector<std::string> texts, int expectedEvents,
           const std::function<void()>& pump = [] { win::ProcessMessages(); }) {
  auto module = make();
  rig.Watch(*module);
  module->SetChannel(Rec(A));
  for (int i = 0; i < kBurst; ++i) {
    lib.Fire(event, args, texts);
    if (i % 16 == 0) pump();
  }
  lib.WaitIdle();
  pump();
  if (expectedEvents >= 0) EXPECT_EQ(expectedEvents, rig.events.load()) << event;
  if (expectedEvents < 0) EXPECT_GE(rig.events.load(), 1) << event;
  EXPECT_EQ(0, rig.foreignEvents.load()) << event;
  for (int i = 0; i < kBurst; ++i) lib.Fire(event, args, texts);
  module.reset();
  lib.WaitIdle();
  win::ProcessMessages();
}

TEST(VendorCIModuleThreads, TechnoTrendMenus) {
  TCIModuleRig rig;
  rig.libs.Place("ttBdaDrvApi_Dll", TTechnotrendBDA::kDefaultLibrary);
  TTechnotrendBDA tt;
  auto& lib = rig.libs.Control(TTechnotrendBDA::kDefaultLibrary);
  const intptr_t handle = reinterpret_cast<intptr_t (*)(uint32_t, uint32_t)>(tt.Entry(TTEntry::bdaapiOpenHWIdx))(1, 5);
  Burst(rig, lib, [&] { return MakeCIModule<TBDACITTModule>(rig.dev, handle, tt); }, "DisplayMenu", {0},
        {"T", "S", "B", "item"}, kBurst);
}

TEST(VendorCIModuleThreads, KNCMenus) {
  TCIModuleRig rig;
  rig.libs.Place("KNCBDACTRL", TKNC1BDA::kLibrary);
  TKNC1BDA knc(&rig.log);
  auto& lib = rig.libs.Control(TKNC1BDA::kLibrary);
  Burst(rig, lib, [&] { return MakeCIModule<TBDACIKNC1Module>(rig.dev, uint8_t(bvKNC), 0, &knc, std::vector<dshow::IBaseFilter*>{}); },
        "CiMenu", {0, 0}, {"T", "S", "B"}, kBurst);
}

TEST(VendorCIModuleThreads, AnyseeMenusThroughThePoll) {
  rtl::VirtualClock clock;
  rtl::ScopedClock scoped(clock);
  TCIModuleRig rig;
  sim::vendorlibs::TunerWorldHook world;
  rig.libs.Place("ciApi", "ciApi.dll");
  auto& lib = rig.libs.Control("ciApi.dll");
  lib.SetStrings("devices", {"usb#{a}"});
  lib.SetWorld(&world);
  // Each poll hands over at most the newest object.
  Burst(rig, lib, [&] { return MakeCIModule<TBDACIAnyseeModule>(rig.dev); }, "MMI", {0, 0, 0, 4},
        {"CAM", "PIN?"}, -1, [&] {
          win::ProcessMessages();
          clock.Advance(TBDACIAnyseeModule::kPollMs);
          win::ProcessMessages();
        });
}

TEST(VendorCIModuleThreads, TeViiNotificationsAndTimerRequests) {
  rtl::VirtualClock clock;
  rtl::ScopedClock scoped(clock);
  TCIModuleRig rig;
  rig.libs.Place("CI_Stack", TJacTecBDA::kLibrary);
  auto& lib = rig.libs.Control(TJacTecBDA::kLibrary);
  bool failed = false;
  auto make = [&] { return MakeCIModule<TBDACIJacTekModule>(rig.dev, failed); };
  Burst(rig, lib, make, "Notify", {bda::CISTACK_EVENT_CAM_READY}, {}, 0);
  Burst(rig, lib, make, "TimerRequest", {0, 0}, {}, 0, [&] {
    win::ProcessMessages();
    clock.Advance(TBDACIJacTekModule::kTimerMs);
    win::ProcessMessages();
  });
  EXPECT_FALSE(failed);
  EXPECT_FALSE(lib.CallsOf("CIStack_TimerProcess").empty());
  for (const auto& c : lib.CallsOf("CIStack_TimerProcess")) EXPECT_EQ(rig.ui, c.thread);
  EXPECT_EQ(nullptr, TJacTecBDA::Current());
}

}  // namespace
