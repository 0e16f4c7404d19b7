/*
 * Checks shared memory, mutexes and events that are found by name, between handles of one process
 * and between a parent and a forked child. Names are built before the fork, so both sides open the
 * same object. A child reports through its exit code, where 0 is success and another value tells
 * which step failed. Some children end while still holding an object, which shows how the next
 * party finds it.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "platform/rtl/Clock.h"
#include "platform/win/NamedEvent.h"
#include "platform/win/NamedMutex.h"
#include "platform/win/NamedObject.h"
#include "platform/win/SharedMemory.h"

namespace {

// The process id keeps simultaneous runs apart. Calling this inside a child would give a different
// name, so children use the parent's string.
std::string UniqueName(const char* what) {
  return std::string("Local\\orv-test/") + what + "-" + std::to_string(getpid());
}

// Runs body in a child process; returns its exit code (-1 when it crashed).
template <class F>
int InChild(F body) {
  // _exit skips exit handlers and static destructors, so the child does not run the test program's
  // shutdown. Locals of body are still destroyed when it returns. Only the low 8 bits of the
  // result reach the parent.
  pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool FileExists(const std::string& kind, const std::string& name) {
  return std::filesystem::exists(win::detail::NamedObjectPath(kind, name));
}

TEST(SharedMemory, LivesWhileAnyPartyHoldsItAndStartsZeroed) {
  const std::string name = UniqueName("shm");
  win::TSharedMemory a, b;
  ASSERT_TRUE(a.Open(name, 4096));
  EXPECT_FALSE(a.Existed());
  EXPECT_EQ(0, static_cast<unsigned char*>(a.Data())[100]);
  std::strcpy(static_cast<char*>(a.Data()), "hello");

  ASSERT_TRUE(b.Open(name, 4096, win::TSharedMemory::TMode::OpenExisting));
  EXPECT_TRUE(b.Existed());
  EXPECT_STREQ("hello", static_cast<char*>(b.Data()));

  a.Close();
  // The backing file stays as long as one holder is left: closing the first handle keeps both file
  // and contents, and closing the second removes the file.
  EXPECT_TRUE(FileExists("shm", name));
  EXPECT_STREQ("hello", static_cast<char*>(b.Data()));
  b.Close();
  EXPECT_FALSE(FileExists("shm", name));

  win::TSharedMemory c;
  EXPECT_FALSE(c.Open(name, 4096, win::TSharedMemory::TMode::OpenExisting));
  ASSERT_TRUE(c.Open(name, 4096));
  EXPECT_FALSE(c.Existed());
  EXPECT_EQ(0, static_cast<char*>(c.Data())[0]);
}

TEST(SharedMemory, OpeningLargerThanTheLiveBlockFailsAndOddNamesWork) {
  // The name holds separators and a colon, and its 300 extra characters exceed the usual 255-byte
  // limit for a file name, so it cannot serve as a file name unchanged.
  const std::string name = UniqueName("shm odd\\name/with:chars") + std::string(300, 'x');
  win::TSharedMemory a, b;
  ASSERT_TRUE(a.Open(name, 100));
  // The live block keeps the size it was created with: 200 does not fit into 100 and is refused,
  // while 50 does.
  EXPECT_FALSE(b.Open(name, 200));
  EXPECT_TRUE(b.Open(name, 50));
  EXPECT_FALSE(a.Open("", 10));
}

TEST(SharedMemory, SharedWithAChildAndFreedWhenTheLastHolderDies) {
  const std::string name = UniqueName("shm-fork");
  {
    win::TSharedMemory parent;
    ASSERT_TRUE(parent.Open(name, 64));
    int rc = InChild([&] {
      win::TSharedMemory child;
      if (!child.Open(name, 64, win::TSharedMemory::TMode::OpenExisting)) return 1;
      static_cast<char*>(child.Data())[0] = 42;
      return 0;  // exits without closing
    });
    EXPECT_EQ(0, rc);
    EXPECT_EQ(42, static_cast<char*>(parent.Data())[0]);
  }
  EXPECT_FALSE(FileExists("shm", name));

  // A child that dies holding the only reference leaves a stale file, which the
  // next opener treats as gone.
  EXPECT_EQ(0, InChild([&] {
    // Static, so that returning from the body does not destroy it. Since the child leaves through
    // _exit, its reference is never given back.
    static win::TSharedMemory leaked;
    if (!leaked.Open(name, 64)) return 1;
    // A mark that would show up in the zero check below if the stale block were used again.
    static_cast<char*>(leaked.Data())[0] = 7;
    return 0;
  }));
  win::TSharedMemory again;
  EXPECT_FALSE(again.Open(name, 64, win::TSharedMemory::TMode::OpenExisting));
  ASSERT_TRUE(again.Open(name, 64));
  EXPECT_FALSE(again.Existed());
  EXPECT_EQ(0, static_cast<char*>(again.Data())[0]);
}

TEST(NamedMutex, ReentrantAndTimesOutOnAnotherProcessesHold) {
  const std::string name = UniqueName("mutex");
  win::TNamedMutex m;
  ASSERT_TRUE(m.Open(name));
  // The same thread may acquire repeatedly, even with a time-out of 0. Two acquires need two
  // releases, and a third release returns false.
  EXPECT_EQ(win::TWaitResult::Signaled, m.Acquire());
  EXPECT_EQ(win::TWaitResult::Signaled, m.Acquire(0));
  // While the parent holds it twice, a child cannot take it.
  EXPECT_EQ(0, InChild([&] {
    win::TNamedMutex c;
    if (!c.Open(name) || !c.Existed()) return 1;
    return c.Acquire(20) == win::TWaitResult::Timeout ? 0 : 2;
  }));
  EXPECT_TRUE(m.Release());
  EXPECT_TRUE(m.Release());
  EXPECT_FALSE(m.Release());
  EXPECT_EQ(0, InChild([&] {
    win::TNamedMutex c;
    if (!c.Open(name)) return 1;
    if (c.Acquire(1000) != win::TWaitResult::Signaled) return 2;
    return c.Release() ? 0 : 3;
  }));
}

TEST(NamedMutex, OwnerDyingHandsItOnAsAbandoned) {
  const std::string name = UniqueName("mutex-dead");
  win::TNamedMutex m;
  ASSERT_TRUE(m.Open(name));
  EXPECT_EQ(0, InChild([&] {
    win::TNamedMutex c;
    if (!c.Open(name)) return 1;
    if (c.Acquire() != win::TWaitResult::Signaled) return 2;
    // Leaving from inside the body keeps the destructor of c from running, so the mutex is still
    // owned when the process ends.
    _exit(0);  // dies holding it, mapping still in place as after a crash
  }));
  // Abandoned still grants ownership, which is why the release succeeds. The state is reported
  // once, and the next acquire is an ordinary Signaled.
  EXPECT_EQ(win::TWaitResult::Abandoned, m.Acquire(1000));
  EXPECT_TRUE(m.Release());
  EXPECT_EQ(win::TWaitResult::Signaled, m.Acquire(0));
  EXPECT_TRUE(m.Release());
}

TEST(NamedEvent, AutoResetWakesOneWaitAndManualStaysSet) {
  rtl::VirtualClock clock;
  rtl::ScopedClock scoped(clock);
  const std::string name = UniqueName("event");
  win::TNamedEvent a, b;
  // Created as auto-reset and already set. The wait through b uses up that one signal, so the wait
  // through a right after it fails, which also shows that b did not turn the event into a manual
  // one.
  ASSERT_TRUE(a.Open(name, false, true));
  ASSERT_TRUE(b.Open(name, true /* ignored: exists */, false));
  EXPECT_TRUE(b.Existed());
  EXPECT_TRUE(b.WaitFor(0));
  EXPECT_FALSE(a.WaitFor(0));
  uint64_t before = clock.TickCount64();
  // Waits in virtual time, so 5000 ms pass on the clock without a real delay.
  EXPECT_FALSE(a.WaitFor(5000));
  EXPECT_GE(clock.TickCount64() - before, 5000u);
  b.SetEvent();
  EXPECT_TRUE(a.WaitFor(10));
  EXPECT_FALSE(a.WaitFor(0));

  win::TNamedEvent manual;
  ASSERT_TRUE(manual.Open(UniqueName("event-manual"), true, false));
  manual.SetEvent();
  EXPECT_TRUE(manual.WaitFor(0));
  EXPECT_TRUE(manual.WaitFor(0));
  manual.ResetEvent();
  EXPECT_FALSE(manual.WaitFor(0));
}

TEST(NamedEvent, SetByAnotherProcessWakesAWaiter) {
  const std::string name = UniqueName("event-fork");
  win::TNamedEvent e;
  ASSERT_TRUE(e.Open(name));
  // Forks directly because the parent has to wait on the event while the child is running, whereas
  // InChild returns only after the child has ended.
  pid_t pid = fork();
  if (pid == 0) {
    win::TNamedEvent c;
    if (!c.Open(name)) _exit(1);
    // Gives the parent time to block first. If the set came earlier, the event would stay set and
    // the wait would still succeed.
    usleep(20000);
    c.SetEvent();
    _exit(0);
  }
  EXPECT_TRUE(e.WaitFor(10000));  // real clock: woken by the child, not the time-out
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(0, WEXITSTATUS(status));
  // The successful wait above took the signal, so none is left.
  EXPECT_FALSE(e.WaitFor(0));
}

}  // namespace
