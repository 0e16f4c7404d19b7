/*
 * Checks the window behind a message receiver: sending runs the handler at once, while posting
 * waits until ProcessMessages. Once inactive or destroyed, the receiver gets no messages.
 */
#include "core/UMessageReceiver.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/UDvbMessages.h"

using namespace core;

using namespace win;

namespace {

class Receiver : public TCustomMessageReceiver {
public:
  std::vector<UINT> handled;
  std::vector<UINT> seen;

protected:
  void HandleMessage(TMessage& m, bool& done) override {
    seen.push_back(m.Msg);
    if (m.Msg == WM_DVBNOTIFY) {
      handled.push_back(m.Msg);
      // Derived from WParam, so the answer proves that both the parameter and the result pass
      // through.
      m.Result = LRESULT(m.WParam) + 1;
      done = true;
    } else {
      m.Result = 99;  // not handled: the default answer replaces it
    }
  }
};

}  // namespace

TEST(MessageReceiver, HandledUnhandledAndInactive) {
  Receiver r;
  EXPECT_TRUE(r.Allocated());
  EXPECT_TRUE(r.Active());
  ASSERT_TRUE(IsWindow(r.Handle()));

  EXPECT_EQ(SendMessage(r.Handle(), WM_DVBNOTIFY, DVBN_PMT_READY), 1333);
  // The handler set 99 but left done false, so the default answer 0 is returned.
  EXPECT_EQ(SendMessage(r.Handle(), WM_USER), 0);
  EXPECT_EQ(r.seen.size(), 2u);

  r.SetActive(false);
  EXPECT_EQ(SendMessage(r.Handle(), WM_DVBNOTIFY, DVBN_PMT_READY), 0);
  EXPECT_EQ(r.seen.size(), 2u);  // not called at all
}

TEST(MessageReceiver, PostsArriveOnlyWhilePumpedAndNotAfterDestruction) {
  auto r = std::make_unique<Receiver>();
  HWND h = r->Handle();
  EXPECT_TRUE(PostMessage(h, WM_DVBNOTIFY, DVBN_CC_TEXT));
  EXPECT_TRUE(r->handled.empty());
  ProcessMessages();
  EXPECT_EQ(r->handled.size(), 1u);

  // Queued but not yet delivered when the receiver dies; destroying the window has to discard it.
  EXPECT_TRUE(PostMessage(h, WM_DVBNOTIFY, DVBN_CC_TEXT));
  r.reset();
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(PostMessage(h, WM_DVBNOTIFY, DVBN_CC_TEXT));
  ProcessMessages();  // the queued one went with the window: nothing to crash on
}
