/*
 * Sends the current UTC time to a CAM that asks for it and repeats it at the interval the CAM
 * gave. dt_on_message maintains the session table from the proxy task, while the thread started by
 * dt_init runs dt_task, which calls dt_tick to age the sessions and send what is due. One mutex
 * guards the table and the last interval, another the run flag and the thread handle; the two are
 * not held together here.
 */
#include "camlib/DateTime.h"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "camlib/HostResources.h"
#include "camlib/Log.h"
#include "camlib/ResourceSend.h"
#include "camlib/ResourceSession.h"
#include "camlib/ResourceEvent.h"
#include "platform/rtl/Clock.h"

namespace {

struct TDtSession {
  bool used = false;
  uint16_t ssnb = 0;
  uint8_t interval = 0;  // seconds; 0: only when asked
  uint32_t elapsed = 0;  // ms since the last date_time
};

// The proxy task opens and closes sessions while the date-time thread counts
// their time: the table is guarded.
std::mutex g_m;
std::array<TDtSession, DT_SESSIONS> g_sessions;
uint8_t g_lastInterval = 0;

std::mutex g_runM;
std::condition_variable g_runCv;
bool g_clockRunning = false;
std::thread g_thread;

// Holds for 0 to 99: 59 becomes 0x59.
uint8_t Bcd(int v) { return uint8_t((v / 10) << 4 | v % 10); }

void SendDateTime(uint16_t ssnb) {
  const auto apdu = dt_date_time_apdu(rtl::Clock().NowUtc());
  proxy_send_message(RE_Build(RE_APDU, ssnb, apdu));
}

void OnDateTimeEnq(uint16_t ssnb, std::span<const uint8_t> body) {
  {
    std::lock_guard g(g_m);
    TDtSession* s = FindSession(g_sessions, ssnb);
    if (!s) return;
    // A date_time_enq without its response_interval asks only once.
    s->interval = body.empty() ? 0 : body[0];
    s->elapsed = 0;
    g_lastInterval = s->interval;
  }
  // Sent after g_m is released, so the table stays free while the message is queued.
  SendDateTime(ssnb);
}

}  // namespace

uint16_t dt_mjd(int year, int month, int day) {
  const int y = year - 1900;
  // January and February count as months 13 and 14 of the year before. For 2000-01-01 that makes y
  // - l = 99, and the sum is 14956 + 1 + 36159 + 428 = 51544.
  const int l = month <= 2 ? 1 : 0;
  // floor((Y - L) * 365.25) and floor((M + 1 + 12 L) * 30.6001), in integers.
  return uint16_t(14956 + day + (y - l) * 1461 / 4 + (month + 1 + 12 * l) * 306001 / 10000);
}

std::array<uint8_t, 11> dt_date_time_apdu(rtl::TDateTime utc) {
  const rtl::DateParts d = rtl::DecodeDate(utc);
  const rtl::TimeParts t = rtl::DecodeTime(utc);
  const uint16_t mjd = dt_mjd(d.year, d.month, d.day);
  return {0x9F, 0x84, 0x41, 0x07, uint8_t(mjd >> 8), uint8_t(mjd), Bcd(t.hour), Bcd(t.minute), Bcd(t.second), 0x00,
          0x00};
}

int dt_on_message(const uint8_t* record, size_t size) {
  return RE_Dispatch(record, size, {
      .name = "DT",
      .open = [](uint16_t ssnb, uint8_t) {
        // A new session starts with interval 0, so dt_tick passes it over until the CAM has asked
        // with an interval.
        std::lock_guard g(g_m);
        TDtSession* s = FreeSlot(g_sessions);
        if (!s) return SS_STATUS_UNAVAILABLE;
        *s = TDtSession{true, ssnb, 0, 0};
        return SS_STATUS_OK;
      },
      .closed = [](uint16_t ssnb) {
        std::lock_guard g(g_m);
        FreeSession(g_sessions, ssnb);
      },
      .apdu = [](uint16_t ssnb, uint32_t tag, std::span<const uint8_t> body) {
        if (tag == DT_TAG_DATE_TIME_ENQ) OnDateTimeEnq(ssnb, body);
      },
  });
}

uint8_t dt_get_interval() {
  std::lock_guard g(g_m);
  return g_lastInterval;
}

void dt_tick(uint32_t ms) {
  std::vector<uint16_t> due;
  {
    std::lock_guard g(g_m);
    for (TDtSession& s : g_sessions) {
      if (!s.used || s.interval == 0) continue;
      s.elapsed += ms;
      // With an interval of 5 and ticks of 100 ms, the 50th tick reaches 5000 and starts the count
      // again.
      if (s.elapsed >= uint32_t(s.interval) * 1000) {
        s.elapsed = 0;
        due.push_back(s.ssnb);
      }
    }
  }
  for (uint16_t ssnb : due) SendDateTime(ssnb);
}

void dt_task() {
  std::unique_lock lk(g_runM);
  while (g_clockRunning) {
    if (rtl::Clock().WaitFor(lk, g_runCv, DT_TICK_MS, [] { return !g_clockRunning; })) break;
    // The lock is dropped during the tick so that dt_exit can clear the flag meanwhile.
    lk.unlock();
    dt_tick(DT_TICK_MS);
    lk.lock();
  }
}

int dt_init() {
  // This has to come first: assigning a new thread to g_thread while it is still joinable would
  // terminate the process.
  dt_exit();  // a thread of an earlier start
  {
    std::lock_guard g(g_m);
    g_sessions = {};
    g_lastInterval = 0;
  }
  std::lock_guard g(g_runM);
  g_clockRunning = true;
  try {
    g_thread = std::thread(dt_task);
  } catch (const std::system_error&) {
    g_clockRunning = false;
    return -1;
  }
  return 0;
}

void dt_exit() {
  std::thread th;
  {
    std::lock_guard g(g_runM);
    g_clockRunning = false;
    th = std::move(g_thread);
  }
  g_runCv.notify_all();
  // Joined without g_runM, because dt_task needs that lock to see the flag and leave. If no thread
  // was started, the handle is not joinable and nothing happens.
  if (th.joinable()) th.join();
}
