#pragma once
// The application information resource: the CAM's applications as they
// report themselves, and enter_menu to one of them. The routine
// ai_on_message is declared in HostResources.h.
#include <cstddef>
#include <cstdint>
#include <vector>

enum : uint32_t {
  AI_TAG_APPLICATION_INFO_ENQ = 0x9F8020,
  AI_TAG_APPLICATION_INFO = 0x9F8021,
  AI_TAG_ENTER_MENU = 0x9F8022,
};

constexpr size_t AI_MAX_MENU_STRING = 64;  // bytes of a menu string kept
constexpr size_t AI_INITIAL_ENTRIES = 8;
constexpr size_t AI_GROW_ENTRIES = 4;

// enter_menu to the n-th application (from 0) in use that has reported its
// information; 0 sent, -1 no such application.
int ai_enter_menu(int n);
// The last application_info: application_type, manufacturer (2 bytes, high
// first), manufacturer_code (2 bytes), the number of menu-string bytes kept,
// and those bytes. Six zero bytes until one arrived.
std::vector<uint8_t> ai_get_application_info();
size_t ai_table_size();  // entries of the application table
