// The FireDTV library posts its notifications from a thread of its own while
// the user-interface thread pumps the module's window: every MMI object
// arrives once and in order, and once the module is gone nothing is posted
// to its window any more.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "hardware/bda/UBDADevice.h"
#include "hardware/cam/UFireDTVCIModule.h"
#include "hardware/cam/UFireDTVMMI.h"
#include "hardware/bda/UVendorDetect.h"
#include "hardware/cam/tests/SimFireDTV.h"

namespace hardware::test {
namespace {

TEST(FireDTVNotify, ObjectsPostedFromTheLibraryThreadArriveInOrder) {
  const std::string tuner = "FireDTV Threads";
  TSimFireDTV fire({tuner});
  auto& lib = fire.lib;
  TDeviceEntry entry;
  entry.Name = tuner;
  entry.Vendor = bvFireDTV;
  TBDADevice device(entry);
  auto module = MakeCIModule<TBDACIFireDTVModule>(device, fire.api);
  ASSERT_NE(module->FireDTVHandle, 0u);
  module->SetChannel(core::TTuningRec{});
  std::vector<std::string> titles;
  module->OnMMI = [&](TDVBCIModule& m) {
    TMMIObject o;
    int32_t kind = 0;
    if (m.GetMMIObject(o, kind) == com::S_OK) titles.push_back(FieldText(o.Title));
  };

  constexpr int kObjects = 200;
  for (int i = 0; i < kObjects; ++i) {
    const std::string title = std::to_string(i);
    const std::string body = std::string(1, '\0') + "\x9F\x88\x03" + char(title.size()) + title;
    lib.Fire("mmi", {module->FireDTVHandle, kMMITagMenuLast, -1}, {body});
  }
  // The library thread posts while this thread pumps; each notice fetches one object.
  while (titles.size() < size_t(kObjects)) {
    win::ProcessMessages();
    std::this_thread::yield();
  }
  lib.WaitIdle();
  win::ProcessMessages();
  ASSERT_EQ(titles.size(), size_t(kObjects));
  for (int i = 0; i < kObjects; ++i) EXPECT_EQ(titles[size_t(i)], std::to_string(i));

  // General notices race the module's end; after it nothing is posted.
  for (int i = 0; i < 50; ++i) lib.Fire("general", {int64_t(win::WM_USER + 9), i}, {});
  module.reset();
  lib.WaitIdle();
  win::ProcessMessages();
  fire.poster.posts = 0;
  lib.Fire("general", {int64_t(win::WM_USER + 9), 0}, {});
  lib.Fire("mmi", {0x1000, kMMITagMenuLast, -1}, {std::string(1, '\0')});
  lib.WaitIdle();
  EXPECT_EQ(fire.poster.posts, 0);
}

}  // namespace
}  // namespace hardware::test
