/*
 * Eight threads convert in two code pages at once. Each counts failures in its own vector element,
 * which is read only after the joins, so no lock is needed; the vector must not grow meanwhile.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform/rtl/CodePage.h"

// Each thread converts with its own descriptors; results must not mix.
TEST(CodePageThreads, ParallelConversionsStayCorrect) {
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([t, &failures] {
      const int cp = t % 2 ? 1251 : 932;
      const std::string bytes = t % 2 ? "\xC0\xFF" : "\x82\xA0";
      const std::string utf8 = t % 2 ? "\u0410\u044F" : "\u3042";
      for (int i = 0; i < 2000; ++i)
        if (rtl::CodePageToUtf8(bytes, cp) != utf8 || rtl::Utf8ToCodePage(utf8, cp) != bytes) ++failures[t];
    });
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}
