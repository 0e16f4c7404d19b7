/*
 * Tracks which sessions of the application information resource are open and what each application
 * reported. ai_on_message hands records to RE_Dispatch, whose handlers take a table entry, send
 * the enquiry, store the reply and free the entry. The table and the last reply share one mutex,
 * which is released before anything is sent to the proxy.
 */
#include "camlib/AppInfo.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <string>

#include "camlib/HostResources.h"
#include "camlib/Log.h"
#include "camlib/ResourceSend.h"
#include "camlib/ResourceSession.h"
#include "camlib/ResourceEvent.h"

namespace {

struct TAiApplication {
  bool used = false;
  uint16_t ssnb = 0;
  bool informed = false;  // its application_info arrived
  uint8_t applicationType = 0;
  uint16_t manufacturer = 0;
  uint16_t manufacturerCode = 0;
  uint8_t menuLength = 0;  // as received
  std::string menu;        // at most AI_MAX_MENU_STRING bytes
};

std::mutex g_m;  // the application-table mutex; also guards the last information
std::vector<TAiApplication> g_table(AI_INITIAL_ENTRIES);
// Six zero bytes form a valid record with an empty menu string. The record is kept apart from the
// table, so it outlasts the session that sent it.
std::vector<uint8_t> g_last(6, 0);

// Takes a free entry, growing the table when all are in use; false when it cannot grow.
bool Take(uint16_t ssnb) {
  // The caller must hold g_m.
  auto it = std::find_if(g_table.begin(), g_table.end(), [](const TAiApplication& a) { return !a.used; });
  if (it == g_table.end()) {
    try {
      g_table.resize(g_table.size() + AI_GROW_ENTRIES);
    } catch (const std::bad_alloc&) {
      return false;
    }
    // The resize invalidated the iterator, so it is set again to the first new entry: a full table
    // of 8 grows to 12 and index 8 is taken.
    it = g_table.end() - long(AI_GROW_ENTRIES);
  }
  *it = TAiApplication{};
  it->used = true;
  it->ssnb = ssnb;
  return true;
}

// application_info: type, manufacturer, code, the menu string's length and
// bytes. The length is checked against what arrived.
void OnApplicationInfo(uint16_t ssnb, std::span<const uint8_t> body) {
  // The size test comes first so that the subtraction cannot wrap. A body of 10 bytes may announce
  // at most 4 menu bytes.
  if (body.size() < 6 || size_t(body[5]) > body.size() - 6) {
    LOG_Print(" application_info of %zu bytes dropped\n", body.size());
    return;
  }
  std::lock_guard g(g_m);
  TAiApplication* a = FindSession(g_table, ssnb);
  if (!a) return;
  const size_t kept = std::min<size_t>(body[5], AI_MAX_MENU_STRING);
  a->informed = true;
  a->applicationType = body[0];
  a->manufacturer = uint16_t(body[1] << 8 | body[2]);
  a->manufacturerCode = uint16_t(body[3] << 8 | body[4]);
  a->menuLength = body[5];
  a->menu.assign(body.begin() + 6, body.begin() + 6 + long(kept));
  g_last.assign(body.begin(), body.begin() + 6 + long(kept));
  // The length byte must match the shortened copy: an announced 100 bytes are cut to 64 and 64 is
  // written here, while menuLength keeps 100.
  g_last[5] = uint8_t(kept);
}

}  // namespace

int ai_on_message(const uint8_t* record, size_t size) {
  return RE_Dispatch(record, size, {
      .name = "AI",
      .open = [](uint16_t ssnb, uint8_t) {
        std::lock_guard g(g_m);
        return Take(ssnb) ? SS_STATUS_OK : SS_STATUS_UNAVAILABLE;
      },
      .opened = [](uint16_t ssnb) {
        // Looked up under the lock but used after it, so that the send runs without the mutex.
        bool known;
        {
          std::lock_guard g(g_m);
          known = FindSession(g_table, ssnb) != nullptr;
        }
        if (known) proxy_send_message(RE_Apdu(ssnb, AI_TAG_APPLICATION_INFO_ENQ));
      },
      .closed = [](uint16_t ssnb) {
        std::lock_guard g(g_m);
        FreeSession(g_table, ssnb);
      },
      .apdu = [](uint16_t ssnb, uint32_t tag, std::span<const uint8_t> body) {
        if (tag == AI_TAG_APPLICATION_INFO) OnApplicationInfo(ssnb, body);
      },
  });
}

int ai_enter_menu(int n) {
  uint16_t ssnb = 0;
  {
    std::lock_guard g(g_m);
    int seen = 0;
    auto it = std::find_if(g_table.begin(), g_table.end(), [&](const TAiApplication& a) {
      // The counter moves only for entries that pass both tests, so n skips free and silent ones.
      // A negative n matches nothing and ends in -1.
      return a.used && a.informed && seen++ == n;
    });
    if (it == g_table.end()) return -1;
    ssnb = it->ssnb;
  }
  proxy_send_message(RE_Apdu(ssnb, AI_TAG_ENTER_MENU));
  return 0;
}

std::vector<uint8_t> ai_get_application_info() {
  std::lock_guard g(g_m);
  return g_last;
}

size_t ai_table_size() {
  std::lock_guard g(g_m);
  return g_table.size();
}

int ai_init() {
  std::lock_guard g(g_m);
  // Also shrinks a grown table back to its initial size.
  g_table.assign(AI_INITIAL_ENTRIES, TAiApplication{});
  return 0;
}

void ai_exit() {}
