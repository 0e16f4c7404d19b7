#include "dvbdata/captions/CCDecode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "dvbdata/tests/CCTestStream.h"

using namespace cctest;

// The feeder thread decodes while the user-interface thread reads the text,
// switches channels and PIDs; TSan checks the locking, the test that the text
// stays whole rows.
TEST(CCDecodeThreads, FeederAndUserInterfaceThreads) {
  dvb::TCCDecode dec;
  dec.SetPid(kVideoPid);
  Posts posts;  // the user-interface thread's window
  dec.SetNotifyWindow(posts.wnd);
  size_t notified = 0;

  std::vector<std::vector<uint8_t>> stream;
  {
    Feeder collect(dec);  // only used to build packets
    const std::vector<Pair> caption = {{0x14, 0x25}, {0x14, 0x60}, {'a', 'b'}, {'c', 'd'}, {0x14, 0x2D}, {0x1C, 0x2D}};
    for (uint64_t i = 0; i < 400; ++i)
      for (const auto& p : collect.ts.Pes(kVideoPid, VideoPes(1000 + 3003 * i, Ga94({caption[i % caption.size()]}))))
        stream.emplace_back(p.begin(), p.end());
  }
  std::atomic<bool> done{false};
  std::thread feeder([&] {
    for (int round = 0; round < 5; ++round)
      for (const auto& p : stream) dec.ProcessPacket(p);
    done = true;
  });
  int i = 0;
  while (!done) {
    const std::string text = dec.GetText();
    for (size_t pos = 0; pos < text.size();) {  // each row is "abcd..." up to CR
      const size_t cr = text.find('\r', pos);
      ASSERT_NE(cr, std::string::npos);
      pos = cr + 1;
    }
    dec.HasChannel(2);
    dec.HasData();
    if (++i % 50 == 0) dec.SetChannel(i % 100 == 0 ? 1 : 2);
    if (i % 500 == 0) dec.SetPid(i % 1000 == 0 ? kVideoPid : 0x1FFF);
    notified += posts.Take();
    std::this_thread::yield();
  }
  feeder.join();
  notified += posts.Take();
  EXPECT_GT(notified, 0u);
  EXPECT_EQ(posts.other, 0u);
}
