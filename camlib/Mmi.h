#pragma once
// The MMI resource (high-level MMI): the CAM's menus, lists and enquiries are
// kept as the pending object until the caller fetches it; the caller's
// answers go back on the MMI session. The routine mmi_on_message is declared
// in HostResources.h; everything here is safe to call from the caller's
// thread while the proxy task runs the routine.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

enum : uint8_t { MMI_OBJ_NONE = 0, MMI_OBJ_ENQUIRY = 7, MMI_OBJ_MENU = 10, MMI_OBJ_LIST = 12 };

enum : uint32_t {
  MMI_TAG_CLOSE_MMI = 0x9F8800,
  MMI_TAG_DISPLAY_CONTROL = 0x9F8801,
  MMI_TAG_DISPLAY_REPLY = 0x9F8802,
  MMI_TAG_TEXT_LAST = 0x9F8803,
  MMI_TAG_ENQ = 0x9F8807,
  MMI_TAG_ANSW = 0x9F8808,
  MMI_TAG_MENU_LAST = 0x9F8809,
  MMI_TAG_MENU_ANSW = 0x9F880B,
  MMI_TAG_LIST_LAST = 0x9F880C,
};

constexpr size_t MMI_MAX_ENQUIRY = 128;  // bytes of an enq body kept
constexpr size_t MMI_MAX_ITEMS = 255;    // items of a menu kept: the count is one byte
constexpr size_t MMI_MAX_ANSWER = 126;   // bytes of an answer text sent

// A menu or a list (one shape for both).
struct TMmiMenu {
  std::string title, subtitle, bottom;
  std::vector<std::string> items;  // an item that is no text_last has an empty text
};

// Reads the body of a menu_last or list_last. False when the title, subtitle
// or bottom is missing or a text runs past the body; the menu is then empty.
bool mmi_read_menu(std::span<const uint8_t> body, TMmiMenu& out);
// The count byte, then title, subtitle, bottom and every item, each followed
// by a NUL, in at most capacity bytes: texts are cut and trailing items left
// out (the count says how many are there) so that it fits. Returns the bytes
// written (0 when capacity cannot hold the count and three NULs).
size_t mmi_encode_menu(const TMmiMenu& menu, uint8_t* out, size_t capacity);

// Answers on the MMI session. mmi_answ: answ_id 1 sends the text (cut to 126
// bytes), 0 cancels; -1 for another answ_id, -4 without an MMI session.
int mmi_answ(uint8_t answId, const uint8_t* text, size_t length);
int mmi_close();                 // close_mmi (immediate); -4 without an MMI session
int mmi_menu_answ(uint8_t choice);  // -1 without an MMI session
bool mmi_session_open();

// Copies the pending object into area: its u16 length (low byte first), then
// its bytes (the enq body; or the count byte and the texts, where the length
// counts the bytes after the count byte). Returns its kind and, in the same
// step, makes nothing pending, so an object that arrives meanwhile is never
// lost. MMI_OBJ_NONE (and area untouched) when nothing is pending.
uint8_t mmi_get_object(uint8_t* area, size_t capacity);
void mmi_set_pending_kind(uint8_t kind);  // the exports clear it with MMI_OBJ_NONE
uint8_t mmi_pending_kind();
