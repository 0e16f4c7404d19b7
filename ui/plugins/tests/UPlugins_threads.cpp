// Keys from input libraries' own threads reach the user-interface thread.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "testing/HeadlessFixture.h"
#include "testing/TempDir.h"
#include "ui/plugins/UPlugins.h"

namespace {

using ui::plugins::TRemoteNotifier;

class InputKeyThreads : public HeadlessForms {};

TEST_F(InputKeyThreads, KeysFromManyThreadsAllArriveOnTheOwnThread) {
  testing_support::TempDir dir;
  const std::thread::id ui = std::this_thread::get_id();
  std::vector<std::string> keys;
  // Sticky: one key heard on another thread keeps it true to the end, so the single check below
  // covers each delivery.
  bool offThread = false;
  auto host = std::make_unique<TRemoteNotifier>(dir.str(), [&](const std::string& source, const std::string& key) {
    offThread = offThread || std::this_thread::get_id() != ui;
    keys.push_back(source + "/" + key);
  });
  constexpr int kThreads = 4, kKeys = 200;
  // Counts the senders still at work, so this thread can keep handling messages while they send
  // instead of blocking in join.
  std::atomic<int> running{kThreads};
  std::vector<std::thread> remotes;
  for (int t = 0; t < kThreads; ++t)
    remotes.emplace_back([t, &running] {
      const std::string source = "Remote" + std::to_string(t);
      for (int k = 0; k < kKeys; ++k) TRemoteNotifier::InputKeyCallback(source.c_str(), std::to_string(k).c_str());
      --running;
    });
  while (running > 0) win::ProcessMessages();
  for (auto& r : remotes) r.join();
  // The counter can reach zero just after the loop's last pass, so keys still queued then are
  // fetched here; the total is 4 * 200 = 800.
  win::ProcessMessages();
  EXPECT_EQ(keys.size(), size_t(kThreads * kKeys));
  EXPECT_FALSE(offThread);

  // A library that keeps calling after the host went is not heard.
  host.reset();
  // The callback is static and callable without a host. Joining before the messages run means that
  // a key wrongly queued would be counted.
  std::thread late([] { TRemoteNotifier::InputKeyCallback("Remote0", "late"); });
  late.join();
  win::ProcessMessages();
  EXPECT_EQ(keys.size(), size_t(kThreads * kKeys));
}

}  // namespace
