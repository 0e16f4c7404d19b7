// A plugin as the host sees one: it fills the menu it is handed through the
// native menu functions, which the host program exports.
#include "platform/vcl/menus/NativeMenu.h"

extern "C" __attribute__((visibility("default"))) void SetMenuHandle(HMENU menu) {
  HMENU tools = CreatePopupMenu();
  AppendMenuA(tools, MF_STRING, 101, "&Record now");
  AppendMenuA(tools, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(tools, MF_STRING | MF_GRAYED, 102, "Export");
  AppendMenuA(tools, MF_STRING | MF_CHECKED, 103, "Show clock");
  HMENU deeper = CreatePopupMenu();
  AppendMenuA(deeper, MF_STRING, 201, "Deep");
  AppendMenuA(tools, MF_POPUP, reinterpret_cast<uintptr_t>(deeper), "More");
  AppendMenuA(menu, MF_POPUP, reinterpret_cast<uintptr_t>(tools), "Tools");
  AppendMenuA(menu, MF_STRING, 100, "About");
  // State changes after building, by command id, reach into sub-menus.
  CheckMenuItem(menu, 101, MF_BYCOMMAND | MF_CHECKED);
  ModifyMenuA(menu, 201, MF_BYCOMMAND | MF_STRING, 202, "Deeper");
}
