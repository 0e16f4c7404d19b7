/*
 * Tests posting between processes, atom reference counts and process liveness. The fixture owns a
 * hidden window whose handler records each message, and the name carries the process id so that
 * parallel runs do not collide.
 */
#include "platform/win/CrossProcessPost.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/win/Atoms.h"
#include "platform/win/HiddenWindow.h"
#include "platform/win/Process.h"

namespace {

struct TReceived {
  win::UINT msg;
  win::WPARAM wParam;
  std::string text;
};

class CrossProcessPost : public ::testing::Test {
protected:
  CrossProcessPost() {
    hwnd_ = win::AllocateHWnd([this](win::TMessage& m) {
      // Values from 0xC000 up are taken as atoms and read before being deleted; a plain 42 stays a
      // number with empty text.
      const std::string text = m.WParam >= 0xC000 ? win::GlobalGetAtomName(win::ATOM(m.WParam)) : "";
      if (!text.empty()) win::GlobalDeleteAtom(win::ATOM(m.WParam));
      got_.push_back({m.Msg, m.WParam, text});
    });
  }
  ~CrossProcessPost() override { win::DeallocateHWnd(hwnd_); }

  std::string name_ = "test." + std::to_string(getpid());
  win::HWND hwnd_;
  std::vector<TReceived> got_;
};

TEST_F(CrossProcessPost, TextArrivesAsAnAtomTheReceiverDeletes) {
  win::TPostInbox inbox;
  ASSERT_TRUE(inbox.Open(name_, hwnd_));
  win::TPostInbox second;
  EXPECT_FALSE(second.Open(name_, hwnd_)) << "one inbox per name";

  // From another process, as it is used.
  const uint32_t me = win::GetCurrentProcessId();
  pid_t child = fork();
  if (child == 0) {
    // The child folds its checks into the exit status, because a failed expectation there would
    // not reach the parent's results.
    bool ok = win::PostToInbox(name_, 1124, 0, "a\rb", me) && win::PostToInbox(name_, 1200, 42, {}, 0) &&
              !win::PostToInbox(name_, 1124, 0, "x", me + 1) &&  // not the expected process
              !win::PostToInbox(name_, 1124, 0, std::string(256, 'x')) && !win::PostToInbox("nobody", 1, 0);
    // _exit skips destructors, so the child does not tear down its inherited copies of the inbox
    // and window.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  win::ProcessMessages();
  // Of the five posts the child tries, only the first two are accepted.
  ASSERT_EQ(2u, got_.size());
  EXPECT_EQ(1124u, got_[0].msg);
  EXPECT_EQ("a\rb", got_[0].text);
  EXPECT_EQ("", win::GlobalGetAtomName(win::ATOM(got_[0].wParam))) << "deleted by the receiver";
  EXPECT_EQ(1200u, got_[1].msg);
  EXPECT_EQ(42u, got_[1].wParam);
}

TEST_F(CrossProcessPost, ClosedInboxOrGoneWindowTakesNothing) {
  {
    win::TPostInbox inbox;
    ASSERT_TRUE(inbox.Open(name_, hwnd_));
  }
  EXPECT_FALSE(win::PostToInbox(name_, 1124, 0, "late"));
  win::TPostInbox inbox;
  ASSERT_TRUE(inbox.Open(name_, hwnd_)) << "the name is free again";
  win::DeallocateHWnd(hwnd_);
  EXPECT_FALSE(win::PostToInbox(name_, 1124, 0, "gone"));
  // The name is unused, so only the missing window can explain the refusal.
  EXPECT_FALSE(inbox.Open(name_ + "x", hwnd_));
}

TEST(Atoms, CountReferencesAndRefuseWhatWindowsRefuses) {
  const win::ATOM a = win::GlobalAddAtom("text");
  ASSERT_GE(a, 0xC000);
  EXPECT_EQ(a, win::GlobalAddAtom("text"));
  // Two adds need two deletes: the text survives the first and is gone after the second.
  EXPECT_EQ(0, win::GlobalDeleteAtom(a));
  EXPECT_EQ("text", win::GlobalGetAtomName(a));
  EXPECT_EQ(0, win::GlobalDeleteAtom(a));
  EXPECT_EQ("", win::GlobalGetAtomName(a));
  // Deleting an atom that no longer exists returns the atom itself, where success returns 0.
  EXPECT_EQ(a, win::GlobalDeleteAtom(a));
  EXPECT_EQ(0, win::GlobalAddAtom(""));
  EXPECT_EQ(0, win::GlobalAddAtom(std::string(256, 'x')));
}

TEST(Process, EndedAndRecycledProcessesAreNotAlive) {
  const uint32_t me = win::GetCurrentProcessId();
  EXPECT_TRUE(win::IsProcessAlive(me));
  EXPECT_TRUE(win::IsProcessAlive(me, win::ProcessStartTime(me)));
  // A start time one tick off stands for a recycled id.
  EXPECT_FALSE(win::IsProcessAlive(me, win::ProcessStartTime(me) + 1));
  pid_t child = fork();
  if (child == 0) _exit(0);
  int status = 0;
  // The child is not reaped yet, so it stays a zombie once it ends; the loop allows it about five
  // seconds.
  for (int i = 0; i < 5000 && win::IsProcessAlive(uint32_t(child)); ++i) usleep(1000);
  EXPECT_FALSE(win::IsProcessAlive(uint32_t(child))) << "a zombie counts as ended";
  // Reaping removes the process entry, so the next check covers an id that no longer exists.
  waitpid(child, &status, 0);
  EXPECT_FALSE(win::IsProcessAlive(uint32_t(child)));
  EXPECT_FALSE(win::IsProcessAlive(0));
}

}  // namespace
