// The capture thread fills the guide while the window refreshes and paints:
// the window only ever sees copies, so both sides run without a shared read.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ui/panels/tests/EPGFixture.h"

namespace {

class EPGWindowThreads : public ui::test::EPGFixture {};

TEST_F(EPGWindowThreads, GuideEventsArriveWhileTheWindowRefreshesAndPaints) {
  ShowChannel("Eins");
  constexpr int kAdded = 400;
  std::atomic<bool> done{false};
  std::thread capture([&] {
    for (int i = 0; i < kAdded; ++i) {
      const rtl::TDateTime start = rtl::EncodeDateTime(2026, 3, 15, 0, 0, 0) + i * 10 / 1440.0;
      AddGuideEvent(*one, 1000 + i, start, 10, "Item " + std::to_string(i), "Short " + std::to_string(i),
                    "Long text " + std::to_string(i));
    }
    done = true;
  });
  int rounds = 0;
  while (!done || rounds < 3) {
    form->tmrUpdate->OnTimer();
    if (form->lvEvents->ItemCount() > 0) form->lvEvents->SetItemIndex(form->lvEvents->ItemCount() - 1);
    form->Framebuffer();
    ++rounds;
  }
  capture.join();
  form->tmrUpdate->OnTimer();
  EXPECT_EQ(form->lvEvents->ItemCount(), 2 + kAdded);
}

}  // namespace
