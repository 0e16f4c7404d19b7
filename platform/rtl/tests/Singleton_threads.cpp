/*
 * Races eight threads to the first Get of one lazy singleton and expects a single construction and
 * one shared address. After Free, the next Get has to build a second object.
 */
#include "platform/rtl/Singleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace rtl {
namespace {

struct TCounted {
  explicit TCounted(std::atomic<int>& made) { ++made; }
};

TEST(LazySingleton, FirstUseFromManyThreadsMakesOneObject) {
  std::atomic<int> made{0};
  TLazySingleton<TCounted> instance;
  // Sized before the threads start, so each one writes its own element and nothing reallocates.
  std::vector<TCounted*> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = &instance.Get([&] { return std::make_unique<TCounted>(made); }); });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(made.load(), 1);
  for (TCounted* p : seen) EXPECT_EQ(p, seen[0]);

  instance.Free();
  EXPECT_EQ(instance.Peek(), nullptr);
  instance.Get([&] { return std::make_unique<TCounted>(made); });
  EXPECT_EQ(made.load(), 2);
}

}  // namespace
}  // namespace rtl
