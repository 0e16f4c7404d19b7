/*
 * Lets eight threads decode one field through a single fresh TFreesat, so that they can meet in
 * the loading of its table, and expects the full text from each.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "dvbdata/text/Freesat.h"
#include "testing/TempDir.h"

// The first decodes race to load the table; every thread must see it whole.
TEST(FreesatThreads, ConcurrentFirstUse) {
  testing_support::TempDir dir;
  std::string table;
  // Each letter leads to the next on a 1 bit, and z leads back to a.
  for (int c = 'a'; c <= 'z'; ++c) table += std::string(1, char(c == 'a' ? 'z' : c - 1)) + ":1:" + char(c) + ":\n";
  table += "START:1:a:\n";
  dir.write("freesat.t2", table);
  dvb::TFreesat freesat(dir.str());
  const std::vector<uint8_t> field = {0x1F, 0x02, 0xFF, 0xFF, 0xFF};  // 24 ones: a..x
  std::vector<std::string> results(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] { results[i] = freesat.Decode(field.data(), field.size()); });
  for (auto& t : threads) t.join();
  for (const auto& r : results) EXPECT_EQ(r, "abcdefghijklmnopqrstuvwx");
}
