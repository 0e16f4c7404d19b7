/*
 * Pins down small helpers for text, files and threads, the text ones by tables of input and
 * expected output. Text is UTF-8 in a std::string, so the cases mix plain letters with multi-byte
 * characters. The queue, event and lock tests at the end check order and reset rules, not
 * behaviour under contention.
 */
#include "playback/net/UUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/rtl/Clock.h"
#include "platform/rtl/Files.h"
#include "testing/TempDir.h"

using namespace playback;

namespace {

TEST(UrlEncode, Table) {
  // Letters and digits stay, a space becomes a plus and the other bytes become upper-case hex,
  // even - _ . and ~. UTF-8 is encoded byte by byte: C3 BC gives %C3%BC. The literal is split
  // before its last letter because the hex escape would take the e as one more digit.
  const std::pair<const char*, const char*> cases[] = {
      {"Abc 123", "Abc+123"},
      {"a&b", "a%26b"},
      {"-_.~/", "%2D%5F%2E%7E%2F"},
      {"Gr\xC3\xBC\xC3\x9F""e", "Gr%C3%BC%C3%9Fe"},
      {"", ""},
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(UrlEncode(text), encoded) << text;
}

TEST(FormValue, Table) {
  // Names match in full but without regard to case, so titl does not find Title. Values are
  // decoded, x+y%21%2f to "x y!/", while the broken escapes %zz and %4 stay as written.
  const char* form = "a=1&Title=x+y%21%2f&ab=no&empty=&bad=%zz%4&last=end%26";
  struct Case {
    const char* name;
    bool found;
    const char* value;
  } cases[] = {
      {"a", true, "1"},          {"title", true, "x y!/"}, {"AB", true, "no"},     {"empty", true, ""},
      {"bad", true, "%zz%4"},    {"last", true, "end&"},   {"titl", false, ""},    {"missing", false, ""},
  };
  for (const Case& c : cases) {
    // The stale text shows that a name that is not found clears the output.
    std::string value = "stale";
    EXPECT_EQ(FormValue(form, c.name, value), c.found) << c.name;
    EXPECT_EQ(value, c.value) << c.name;
  }
  std::string value;
  EXPECT_FALSE(FormValue("", "a", value));
  // A part without an equals sign is passed over, and the search goes on.
  EXPECT_TRUE(FormValue("x&a=2", "a", value));
  EXPECT_EQ(value, "2");
}

TEST(StripFileNameChars, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"AC/DC: Live? <1>", "ACDC Live 1"},
      {"a.b+c'd\"e*f|g\\h", "abcdefgh"},
      {"Mot\xC3\xB6rhead\t\x01x", "Mot\xC3\xB6rheadx"},
      {"keep - this (1) [2] & 3", "keep - this (1) [2] & 3"},
  };
  for (const auto& [text, stripped] : cases) EXPECT_EQ(StripFileNameChars(text), stripped) << text;
}

TEST(PreallocateFile, CreatesOrReplacesAFileOfZeros) {
  testing_support::TempDir dir;
  const std::string name = dir.file("rec.mp3");
  // The old file is longer than the new size and holds no zeros, so both the cut and the
  // overwriting are tested.
  dir.write("rec.mp3", std::string(20000, 'x'));
  ASSERT_TRUE(PreallocateFile(name, 10000));
  std::string content;
  ASSERT_TRUE(rtl::ReadFileBytes(name, content));
  EXPECT_EQ(content, std::string(10000, '\0'));
  ASSERT_TRUE(PreallocateFile(name, 0));
  EXPECT_EQ(rtl::FileSize(name), 0);
  EXPECT_FALSE(PreallocateFile(dir.file("missing/rec.mp3"), 10));
}

TEST(AllocOleStr, WideCopy) {
  EXPECT_EQ(AllocOleStr("x", nullptr), com::E_POINTER);
  char16_t* text = nullptr;
  ASSERT_EQ(AllocOleStr("Gr\xC3\xBC\xC3\x9F""e", &text), com::S_OK);
  EXPECT_EQ(std::u16string(text), u"Grüße");
  // The caller owns the copy and releases it with std::free, for an empty text too.
  std::free(text);
  ASSERT_EQ(AllocOleStr("", &text), com::S_OK);
  EXPECT_EQ(text[0], u'\0');
  std::free(text);
}

}  // namespace

namespace {

TEST(SyncPrimitives, QueueIsFirstInFirstOutThroughWrapAndGrowth) {
  int items[10];
  TQueue<int> q(3);
  EXPECT_EQ(q.Pop(), nullptr);
  q.Push(&items[0]);
  q.Push(&items[1]);
  EXPECT_EQ(q.Pop(), &items[0]);
  for (int i = 2; i < 10; ++i) q.Push(&items[i]);  // wraps, then grows
  // Ten pushes and one pop leave nine items, more than the 3 the queue was created with.
  EXPECT_EQ(q.Count(), 9u);
  for (int i = 1; i < 10; ++i) EXPECT_EQ(q.Pop(), &items[i]);
  EXPECT_TRUE(q.Empty());
  EXPECT_EQ(q.Pop(), nullptr);
}

TEST(SyncPrimitives, EventsResetAsCreated) {
  rtl::VirtualClock clock;
  rtl::ScopedClock scoped(clock);
  TEvent manual(true), automatic(false);
  EXPECT_FALSE(manual.IsSet());
  EXPECT_FALSE(automatic.WaitFor(20));
  manual.SetEvent();
  automatic.SetEvent();
  EXPECT_TRUE(manual.IsSet());
  EXPECT_TRUE(manual.WaitFor(0));
  EXPECT_TRUE(automatic.IsSet());  // the wait that sees it resets it
  EXPECT_FALSE(automatic.IsSet());
  manual.ResetEvent();
  EXPECT_FALSE(manual.WaitFor(10));
  TLock lock;
  lock.Enter();
  bool taken = true;
  // Another thread has to try: depending on the kind of lock, its own holder might be let in again
  // or get an undefined result.
  std::thread([&] { taken = lock.try_lock(); }).join();
  EXPECT_FALSE(taken);
  lock.Leave();
  // This compiles because TLock also has the lock and unlock that the standard guards call.
  std::lock_guard g(lock);
}

}  // namespace
