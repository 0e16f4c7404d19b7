// The resources' state is shared between the proxy task (which feeds the
// routines), the caller's thread (the exports) and the date-time thread; run
// under ThreadSanitizer these show that every side only meets whole objects.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "camlib/CaSupport.h"
#include "camlib/DateTime.h"
#include "camlib/HostResources.h"
#include "camlib/Mmi.h"
#include "camlib/tests/ResourceHarness.h"
#include "testing/PmtSections.h"
#include "platform/rtl/Clock.h"

namespace {

using namespace camlib_test;

bool Eventually(const std::function<bool()>& cond) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!cond() && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return cond();
}

TEST(AppResourcesThreads, CallerFetchesWhileTheProxyReplacesObjectsAndPmts) {
  TProxyMailbox box;
  mmi_init();
  cas_reset();
  cas_init();
  Give(mmi_on_message, RE_OpenRequest(1, 1));
  Give(cas_on_message, RE_OpenRequest(2, 1));
  Bytes menu = {0x01};
  for (const char* t : {"Title", "Sub", "Bottom", "Item one", "Item two"}) {
    Bytes text = apdu_build(MMI_TAG_TEXT_LAST, Bytes(t, t + std::strlen(t)));
    menu.insert(menu.end(), text.begin(), text.end());
  }
  using namespace pmt_test;
  Bytes pmt = {0x03, 0x01};
  const Bytes section = Pmt(7, 0, 0x100, Ca(0x0100, 0x200), {{0x02, 0x100, {}}});
  pmt.insert(pmt.end(), section.begin(), section.end());

  std::atomic<bool> started{false}, done{false};
  std::thread proxy([&] {
    while (!started) std::this_thread::yield();  // overlap with the caller, however the threads are scheduled
    for (int i = 0; i < 300; ++i) {
      Give(mmi_on_message, Apdu(1, i % 2 ? MMI_TAG_MENU_LAST : MMI_TAG_LIST_LAST, menu));
      Give(mmi_on_message, Apdu(1, MMI_TAG_ENQ, {0x00, 0x04, 'P', 'I', 'N'}));
      Give(cas_on_message, Apdu(2, CAS_TAG_CA_INFO, {0x01, 0x00}));
    }
    done = true;
  });
  int menus = 0, enquiries = 0, sent = 0;
  started = true;
  bool last = false;
  do {  // one round at least after the proxy is seen done: its last object is still pending then
    last = done;
    Bytes area(1018);
    const uint8_t kind = mmi_get_object(area.data(), area.size());
    if (kind == MMI_OBJ_MENU || kind == MMI_OBJ_LIST) {
      ++menus;
      EXPECT_EQ(Bytes({2, 'T', 'i', 't', 'l', 'e', 0}), Bytes(area.begin() + 2, area.begin() + 9));
    } else if (kind == MMI_OBJ_ENQUIRY) {
      ++enquiries;
      EXPECT_EQ(5, area[0]);
    }
    sent += SetProgramMapSessionToApplication(pmt.data(), pmt.size());
    mmi_answ(1, pmt.data(), 4);
    box.Take();  // the mailbox must not fill up
  } while (!last);
  proxy.join();
  EXPECT_GT(menus + enquiries, 0);
  EXPECT_GT(sent, 0);
  mmi_exit();
}

TEST(AppResourcesThreads, DateTimeThreadAnswersWhileSessionsComeAndGo) {
  rtl::VirtualClock clock;  // auto-advance: the thread's waits pass at once
  rtl::ScopedClock scoped(clock);
  TProxyMailbox box;
  ASSERT_EQ(0, dt_init());
  size_t dateTimes = 0;
  for (int round = 0; round < 200; ++round) {
    const uint16_t ssnb = uint16_t(1 + round % 5);
    Give(dt_on_message, RE_OpenRequest(ssnb, 1));
    Give(dt_on_message, Apdu(ssnb, DT_TAG_DATE_TIME_ENQ, {1}));
    for (const Bytes& r : box.Take()) dateTimes += r.size() == RE_HEADER_SIZE + 11 ? 1 : 0;
    if (round % 3 == 0) Give(dt_on_message, Closed(ssnb));
  }
  EXPECT_TRUE(Eventually([&] {
    for (const Bytes& r : box.Take()) dateTimes += r.size() == RE_HEADER_SIZE + 11 ? 1 : 0;
    return dateTimes > 200;  // the answers to the enqs, and the thread's own
  }));
  dt_exit();
}

}  // namespace
