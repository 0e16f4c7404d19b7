// Work posted from other threads runs on the window's own thread, in order,
// one message per batch, and nothing runs once the helper is closed.
#include "platform/win/PostedWork.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/win/HiddenWindow.h"

using namespace win;

namespace {

struct Owner {
  Owner() : hwnd(AllocateHWnd([this](TMessage& m) {
              ++messages;
              if (!work.Dispatch(m)) ++other;
            })),
            work(hwnd) {}
  ~Owner() {
    work.Close();
    DeallocateHWnd(hwnd);
  }
  int messages = 0, other = 0;
  HWND hwnd;
  TPostedWork work;
};

TEST(PostedWork, RunsOnTheOwnerThreadInOrderAndNotAfterClose) {
  Owner o;
  const std::thread::id owner = std::this_thread::get_id();
  std::vector<int> ran;
  std::vector<std::thread::id> threads;
  std::thread poster([&] {
    for (int i = 0; i < 3; ++i)
      EXPECT_TRUE(o.work.Post([&, i] {
        ran.push_back(i);
        threads.push_back(std::this_thread::get_id());
      }));
  });
  poster.join();
  EXPECT_TRUE(ran.empty());  // nothing runs on the posting thread
  ProcessMessages();
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  for (auto id : threads) EXPECT_EQ(id, owner);
  EXPECT_EQ(o.messages, 1);  // one message carried the batch
  PostMessage(o.hwnd, TPostedWork::DefaultMessage, 0, 0);  // not this helper's
  ProcessMessages();
  EXPECT_EQ(o.other, 1);

  EXPECT_TRUE(o.work.Post([&] { ran.push_back(9); }));
  o.work.Close();
  EXPECT_FALSE(o.work.Post([&] { ran.push_back(10); }));
  ProcessMessages();
  EXPECT_EQ(ran.size(), 3u);
}

TEST(PostedWork, AGoneWindowRefusesWork) {
  const HWND hwnd = AllocateHWnd([](TMessage&) {});
  DeallocateHWnd(hwnd);
  TPostedWork work(hwnd);
  EXPECT_FALSE(work.Post([] {}));
}

}  // namespace
