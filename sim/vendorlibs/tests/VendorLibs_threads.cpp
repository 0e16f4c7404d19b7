/*
 * Registers two callbacks through bdaapiOpenCI, fires events through the control object and checks
 * what arrives and on which thread. The callbacks append text to a shared Module, and WaitIdle
 * stands between firing and reading so that pending events are finished first. After bdaapiCloseCI
 * another event must leave the list unchanged.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/vendorlibs/TTCallbacks.h"
#include "sim/vendorlibs/VendorLibs.h"

namespace {

using CallbackRecord = sim::vendorlibs::TTCallbackRecord;
using SlotInfo = sim::vendorlibs::TTSlotInfo;

// Serves as the context of both callbacks; m guards the other members, which the callbacks write
// and the test reads.
struct Module {
  std::mutex m;
  std::vector<std::string> seen;
  std::thread::id thread;
};

void OnSlotStatus(void* context, uint8_t slot, uint8_t status, const SlotInfo* info) {
  auto* module = static_cast<Module*>(context);
  std::lock_guard lk(module->m);
  module->thread = std::this_thread::get_id();
  module->seen.push_back("status " + std::to_string(status) + " " + (info ? info->name : "-"));
}

void OnDisplayMenu(void* context, uint8_t, uint16_t count, const char* buffer, uint16_t length) {
  auto* module = static_cast<Module*>(context);
  std::lock_guard lk(module->m);
  // Uses the length because the text contains zeros at which a C string would end.
  module->seen.push_back("menu " + std::to_string(count) + " " + std::string(buffer, length));
}

TEST(SimVendorLibsThreads, TechnotrendCallbacksArriveOnTheLibraryThread) {
  win::TLibrary lib(std::string(SIM_VENDORLIB_DIR) + "/libttBdaDrvApi_Dll.so");
  auto* control = sim::vendorlibs::ControlOf(lib.Module());
  ASSERT_NE(nullptr, control);
  const intptr_t handle = lib.ProcAs<intptr_t (*)(uint32_t, uint32_t)>("bdaapiOpenHWIdx")(1, 4);
  Module module;
  CallbackRecord record{};
  // Pairs 0 and 3 are the only ones filled in, so the DisplayList event finds no receiver.
  record.pairs[0] = {reinterpret_cast<void*>(&OnSlotStatus), &module};
  record.pairs[3] = {reinterpret_cast<void*>(&OnDisplayMenu), &module};
  ASSERT_EQ(0, lib.ProcAs<int32_t (*)(intptr_t, CallbackRecord)>("bdaapiOpenCI")(handle, record));

  control->Fire("SlotStatus", {0, 2}, {"Sim CAM"});
  control->Fire("DisplayMenu", {0}, {"Title", "Sub", "Bottom", "Item"});
  control->Fire("DisplayList", {0}, {"not registered"});
  control->WaitIdle();
  {
    // The lock ends with this block: the callbacks take m too, and holding it during the next
    // WaitIdle could block them.
    std::lock_guard lk(module.m);
    EXPECT_NE(std::this_thread::get_id(), module.thread);
    // The 29 bytes are 7 for "menu 4 " plus 6, 4, 7 and 5 for the four texts with their
    // terminating zeros.
    EXPECT_EQ((std::vector<std::string>{"status 2 Sim CAM", std::string("menu 4 Title\0Sub\0Bottom\0Item\0", 29)}),
              module.seen);
  }

  lib.ProcAs<int32_t (*)(intptr_t)>("bdaapiCloseCI")(handle);
  control->Fire("SlotStatus", {0, 0}, {});
  control->WaitIdle();
  std::lock_guard lk(module.m);
  EXPECT_EQ(2u, module.seen.size());
}

}  // namespace
