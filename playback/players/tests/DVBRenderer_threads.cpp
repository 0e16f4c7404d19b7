#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "playback/players/UDVBRenderer.h"
#include "testing/TempDir.h"

namespace playback::players {
namespace {

// The capture thread appends while the user-interface thread switches the
// timeshift writer on and off; no packet may reach a freed writer.
TEST(TimeshiftWriterThreads, OnAndOffWhileTheCaptureThreadAppends) {
  testing_support::TempDir dir;
  TTimeshiftWriterSlot slot;
  std::atomic<bool> done{false};
  std::atomic<int64_t> appended{0};
  std::thread capture([&] {
    uint8_t packet[188] = {0x47, 0x01, 0x00, 0x10};
    while (!done.load()) appended += slot.Append(packet) ? 1 : 0;
  });
  for (int round = 0; round < 50; ++round) {
    auto writer = std::make_unique<streamengine::TAsyncFileStream>(round % 2 ? 0 : 256 * 1024, 64 * 1024);
    writer->StartFile(dir.file("Timeshift.ts"));
    slot.Start(std::move(writer));
    std::this_thread::yield();
    slot.Stop();
  }
  done = true;
  capture.join();
  EXPECT_FALSE(slot.Writing());
  EXPECT_FALSE(slot.Failed());
}

}  // namespace
}  // namespace playback::players
