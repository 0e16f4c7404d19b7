/*
 * Holds one MMI session and the latest object the module sent on it. Session and APDU events enter
 * through mmi_on_message and fill the shared state; the caller takes the object with
 * mmi_get_object and answers through SendOnSession. A new enquiry, menu or list replaces one not
 * yet fetched. mmi_init resets everything, while closing the session only clears its open flag.
 */
#include "camlib/Mmi.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "camlib/HostResources.h"
#include "camlib/Log.h"
#include "camlib/ResourceSend.h"
#include "camlib/ResourceSession.h"
#include "camlib/ResourceEvent.h"

namespace {

// pending tells which of enquiry and menu is current. It outlives the session, so an object can
// still be fetched after the session has closed.
struct TMmiState {
  bool open = false;
  uint16_t ssnb = 0;
  uint8_t pending = MMI_OBJ_NONE;
  std::vector<uint8_t> enquiry;  // the enq body, at most MMI_MAX_ENQUIRY bytes
  TMmiMenu menu;                 // the menu or list
};

// The caller's thread fetches and answers while the proxy task replaces the
// object: everything below is read and written under this lock, and the
// caller only ever gets copies.
std::mutex g_m;
TMmiState g_mmi;

// One TLV of a menu body: its tag and text.
bool ReadText(std::span<const uint8_t>& rest, uint32_t& tag, std::string& text) {
  // rest moves on only when a whole TLV was read. A TLV with another tag still succeeds and is
  // stepped over, but gives an empty text, so later items keep their positions.
  TApduHeader h;
  if (!apdu_read_tag_length(rest, h) || h.length > rest.size() - h.bodyOffset) return false;
  tag = h.tag;
  auto body = rest.subspan(h.bodyOffset, h.length);
  text = tag == MMI_TAG_TEXT_LAST ? std::string(body.begin(), body.end()) : std::string();
  rest = rest.subspan(h.bodyOffset + h.length);
  return true;
}

// Sends an APDU on the MMI session; -4 when there is none.
int SendOnSession(uint32_t tag, std::span<const uint8_t> body) {
  uint16_t ssnb;
  {
    // Only the session number is taken under the lock; it is released before sending, so a slow
    // send cannot block the other thread.
    std::lock_guard g(g_m);
    if (!g_mmi.open) return -4;
    ssnb = g_mmi.ssnb;
  }
  proxy_send_message(RE_Apdu(ssnb, tag, body));
  return 0;
}

void OnApdu(uint16_t ssnb, uint32_t tag, std::span<const uint8_t> body) {
  switch (tag) {
    case MMI_TAG_CLOSE_MMI:
      // Nothing changes here: the session stays open until the closed callback, mmi_exit or
      // mmi_init clears the flag.
      break;
    case MMI_TAG_DISPLAY_CONTROL:
      // set_mmi_mode (1) to high-level MMI (1): mmi_mode_ack, high level.
      if (body.size() >= 2 && body[0] == 0x01 && body[1] == 0x01) {
        const uint8_t ack[] = {0x01, 0x01};
        proxy_send_message(RE_Apdu(ssnb, MMI_TAG_DISPLAY_REPLY, ack));
      } else {
        LOG_Trace("MMI: display_control not answered");
      }
      break;
    case MMI_TAG_ENQ: {
      std::lock_guard g(g_m);
      g_mmi.enquiry.assign(body.begin(), body.begin() + long(std::min(body.size(), MMI_MAX_ENQUIRY)));
      g_mmi.pending = MMI_OBJ_ENQUIRY;
      break;
    }
    case MMI_TAG_MENU_LAST:
    case MMI_TAG_LIST_LAST: {
      TMmiMenu menu;
      // The menu is parsed before the lock is taken. A broken one still becomes pending, but as an
      // empty menu.
      if (!mmi_read_menu(body, menu)) LOG_Trace("MMI: menu or list incomplete");
      std::lock_guard g(g_m);
      g_mmi.menu = std::move(menu);
      g_mmi.pending = tag == MMI_TAG_MENU_LAST ? MMI_OBJ_MENU : MMI_OBJ_LIST;
      break;
    }
    default:
      LOG_Trace("MMI: APDU not handled");
      break;
  }
}

}  // namespace

bool mmi_read_menu(std::span<const uint8_t> body, TMmiMenu& out) {
  // out is emptied first and filled only at the end, so a failure halfway leaves no partial menu.
  out = TMmiMenu{};
  if (body.empty()) return false;
  // The choice count is skipped and not used; items are read until the body ends.
  std::span<const uint8_t> rest = body.subspan(1);  // choice_nb
  TMmiMenu menu;
  uint32_t tag = 0;
  if (!ReadText(rest, tag, menu.title) || !ReadText(rest, tag, menu.subtitle) || !ReadText(rest, tag, menu.bottom))
    return false;
  while (!rest.empty()) {
    std::string text;
    if (!ReadText(rest, tag, text)) return false;
    // Items past the limit are still parsed, so a damaged one among them makes the whole menu
    // fail.
    if (menu.items.size() < MMI_MAX_ITEMS) menu.items.push_back(std::move(text));
  }
  out = std::move(menu);
  return true;
}

size_t mmi_encode_menu(const TMmiMenu& menu, uint8_t* out, size_t capacity) {
  if (capacity < 4) return 0;
  size_t pos = 1;
  // Each text and its NUL; a text is cut so that the NULs still to come fit.
  auto put = [&](const std::string& text, size_t reserve) {
    // With capacity 10 and a 9-character title, n is 10 - 1 - 1 - 2 = 6: the title is cut to 6
    // characters, and its NUL and the two still to come fill the rest exactly. The check for at
    // least 4 bytes keeps this from going below zero.
    const size_t n = std::min(text.size(), capacity - pos - 1 - reserve);
    std::memcpy(out + pos, text.data(), n);
    pos += n;
    out[pos++] = 0;
  };
  put(menu.title, 2);
  put(menu.subtitle, 1);
  put(menu.bottom, 0);
  size_t count = 0;
  for (const std::string& item : menu.items) {
    // Items are never cut: the first that does not fit with its NUL ends the list, even if a later
    // one would fit.
    if (item.size() + 1 > capacity - pos) break;
    put(item, 0);
    ++count;
  }
  out[0] = uint8_t(count);
  return pos;
}

int mmi_on_message(const uint8_t* record, size_t size) {
  return RE_Dispatch(record, size, {
      .name = "MMI",
      .open = [](uint16_t ssnb, uint8_t) {
        std::lock_guard g(g_m);
        if (g_mmi.open) return SS_STATUS_BUSY;  // one MMI session at a time
        g_mmi.open = true;
        g_mmi.ssnb = ssnb;
        return SS_STATUS_OK;
      },
      .closed = [](uint16_t ssnb) {
        std::lock_guard g(g_m);
        // The number is compared so that the end of another session, such as one refused as busy,
        // does not close this one.
        if (g_mmi.open && g_mmi.ssnb == ssnb) g_mmi.open = false;
      },
      .apdu = OnApdu,
  });
}

int mmi_answ(uint8_t answId, const uint8_t* text, size_t length) {
  if (answId > 1) return -1;
  std::vector<uint8_t> body{answId};
  // Cancelling sends the id byte alone, whatever text was passed.
  if (answId == 1 && text) body.insert(body.end(), text, text + std::min(length, MMI_MAX_ANSWER));
  return SendOnSession(MMI_TAG_ANSW, body);
}

int mmi_close() {
  const uint8_t immediate[] = {0x00};
  return SendOnSession(MMI_TAG_CLOSE_MMI, immediate);
}

int mmi_menu_answ(uint8_t choice) {
  const uint8_t body[] = {choice};
  // Turns the -4 for a missing session into -1.
  return SendOnSession(MMI_TAG_MENU_ANSW, body) == 0 ? 0 : -1;
}

bool mmi_session_open() {
  std::lock_guard g(g_m);
  return g_mmi.open;
}

uint8_t mmi_get_object(uint8_t* area, size_t capacity) {
  std::lock_guard g(g_m);
  const uint8_t kind = g_mmi.pending;
  if (kind == MMI_OBJ_NONE || !area || capacity < 2) return MMI_OBJ_NONE;
  size_t length = 0;
  if (kind == MMI_OBJ_ENQUIRY) {
    length = std::min(g_mmi.enquiry.size(), capacity - 2);
    if (length > 0) std::memcpy(area + 2, g_mmi.enquiry.data(), length);  // an empty prompt has no data()
  } else {
    const size_t n = mmi_encode_menu(g_mmi.menu, area + 2, capacity - 2);
    // A menu with title A, no subtitle or bottom, and one item B encodes to 1 + 2 + 1 + 1 + 2 = 7
    // bytes, so the length stored is 6.
    length = n > 0 ? n - 1 : 0;  // the bytes after the count byte
  }
  area[0] = uint8_t(length);
  area[1] = uint8_t(length >> 8);
  // Cleared under the same lock as the copy; an object arriving in between would otherwise be
  // marked as fetched unseen.
  g_mmi.pending = MMI_OBJ_NONE;
  return kind;
}

void mmi_set_pending_kind(uint8_t kind) {
  std::lock_guard g(g_m);
  g_mmi.pending = kind;
}

uint8_t mmi_pending_kind() {
  std::lock_guard g(g_m);
  return g_mmi.pending;
}

int mmi_init() {
  std::lock_guard g(g_m);
  g_mmi = TMmiState{};
  return 0;
}

void mmi_exit() {
  std::lock_guard g(g_m);
  g_mmi.open = false;
}
