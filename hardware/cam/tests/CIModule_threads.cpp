// A vendor library's thread hands menu objects to a CAM module while the
// user-interface thread reads them: every copy the reader gets is one whole
// object, and OnMMI is raised on the user-interface thread only.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "hardware/cam/UBDACIModule.h"
#include "hardware/tests/FakeDevice.h"

using namespace hardware;
using namespace hardware::test;

namespace {

class TLibraryModule : public TBDACIHandleModule {
public:
  using TBDACIHandleModule::TBDACIHandleModule;
  bool SendPmtList() override { return false; }
  // What a library callback does on its own thread.
  void Deliver(const TMMIObject& object) {
    SetMMIObject(object);
    PostMMIEvent();
  }
};

// Every field of the object written from one number.
TMMIObject Numbered(int n) {
  TMMIObject o;
  const char c = char('a' + n % 26);
  o.Title.fill(c);
  o.SubTitle.fill(c);
  o.EnquiryText.fill(c);
  for (auto& item : o.Items) item.fill(c);
  o.ItemCount = n % 33;
  o.Answer = n;
  o.Kind = mkMenu + n % 3;
  return o;
}

bool Whole(const TMMIObject& o) {
  const TMMIObject expected = Numbered(o.Answer);
  return o.Title == expected.Title && o.SubTitle == expected.SubTitle && o.EnquiryText == expected.EnquiryText &&
         o.Items == expected.Items && o.ItemCount == expected.ItemCount && o.Kind == expected.Kind;
}

TEST(CIModuleThreads, MenuObjectsFromALibraryThreadArriveWhole) {
  TFakeDevice dev;
  auto module = MakeCIModule<TLibraryModule>(dev);
  const std::thread::id ui = std::this_thread::get_id();
  std::atomic<int> events{0};
  std::atomic<bool> otherThread{false};
  module->OnMMI = [&](TDVBCIModule&) {
    ++events;
    if (std::this_thread::get_id() != ui) otherThread = true;
  };
  constexpr int kObjects = 2000;
  std::atomic<bool> done{false};
  std::thread library([&] {
    for (int n = 0; n < kObjects; ++n) module->Deliver(Numbered(n));
    done = true;
  });
  int torn = 0;
  while (!done) {
    TMMIObject copy;
    int32_t kind = 0;
    if (module->GetMMIObject(copy, kind) == com::S_OK && (!Whole(copy) || kind != copy.Kind)) ++torn;
    win::ProcessMessages();
  }
  library.join();
  win::ProcessMessages();
  EXPECT_EQ(torn, 0);
  EXPECT_GT(events.load(), 0);
  EXPECT_FALSE(otherThread.load());
  TMMIObject last;
  int32_t kind = 0;
  ASSERT_EQ(module->GetMMIObject(last, kind), com::S_OK);
  EXPECT_EQ(last.Answer, kObjects - 1);
}

TEST(CIModuleThreads, WorkPostedAfterShutdownNeverRuns) {
  TFakeDevice dev;
  auto module = MakeCIModule<TLibraryModule>(dev);
  int events = 0;
  module->OnMMI = [&](TDVBCIModule&) { ++events; };
  std::thread library([&] { module->Deliver(Numbered(1)); });
  library.join();
  module.reset();  // the posted event goes with the module
  win::ProcessMessages();
  EXPECT_EQ(events, 0);
}

}  // namespace
