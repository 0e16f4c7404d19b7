/*
 * Checks that messages posted from a worker thread wait in the queue of the thread that owns the
 * receiver and are handled there once it pumps.
 */
#include "core/UMessageReceiver.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/UDvbMessages.h"

using namespace core;

using namespace win;

namespace {

class Counter : public TCustomMessageReceiver {
public:
  int count = 0;
  std::thread::id thread;

protected:
  void HandleMessage(TMessage& m, bool& done) override {
    if (m.Msg != WM_DVBNOTIFY) return;
    ++count;
    thread = std::this_thread::get_id();
    done = true;
  }
};

}  // namespace

TEST(MessageReceiverThreads, WorkerPostIsHandledOnOwnerAfterPumping) {
  Counter c;
  std::thread worker([&] {
    for (int i = 0; i < 100; ++i) PostMessage(c.Handle(), WM_DVBNOTIFY, DVBN_PMT_READY);
  });
  worker.join();
  // All posts are finished after the join, so zero shows that posting alone ran no handler.
  EXPECT_EQ(c.count, 0);
  ProcessMessages();
  EXPECT_EQ(c.count, 100);
  EXPECT_EQ(c.thread, std::this_thread::get_id());
}
