/* Native menus: a small C interface that plugin libraries fill menus through
   (the host hands them a menu handle). Texts are UTF-8. A handle that is not
   (or no longer) a live menu makes every call fail harmlessly. */
#ifndef ORVANTA_NATIVE_MENU_H
#define ORVANTA_NATIVE_MENU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct TNativeMenu* HMENU;

enum {
  MF_STRING = 0x0000,
  MF_BYCOMMAND = 0x0000,
  MF_ENABLED = 0x0000,
  MF_UNCHECKED = 0x0000,
  MF_GRAYED = 0x0001,
  MF_DISABLED = 0x0002,
  MF_CHECKED = 0x0008,
  MF_POPUP = 0x0010,
  MF_BYPOSITION = 0x0400,
  MF_SEPARATOR = 0x0800
};

HMENU CreateMenu(void);
HMENU CreatePopupMenu(void);
/* Frees the menu and the sub-menus appended to it. Nonzero on success. */
int DestroyMenu(HMENU menu);
/* idOrSubMenu is the command id, or with MF_POPUP the sub-menu's handle
   (the menu then owns it). Nonzero on success. */
int AppendMenuA(HMENU menu, unsigned flags, uintptr_t idOrSubMenu, const char* text);
int ModifyMenuA(HMENU menu, unsigned item, unsigned flags, uintptr_t idOrSubMenu, const char* text);
/* The previous state (MF_GRAYED or MF_CHECKED bits), or -1 when there is no such item. */
int EnableMenuItem(HMENU menu, unsigned item, unsigned flags);
int CheckMenuItem(HMENU menu, unsigned item, unsigned flags);
/* -1 for a dead handle. */
int GetMenuItemCount(HMENU menu);
/* The command id at a position; (unsigned)-1 for a sub-menu or no item. */
unsigned GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
/* Copies the text (cut to size - 1 bytes, terminated) and returns its length; 0 when none. */
int GetMenuStringA(HMENU menu, unsigned item, char* text, int size, unsigned flags);
/* The item's MF_ flags; for a sub-menu the item count in the high byte. (unsigned)-1 when none. */
unsigned GetMenuState(HMENU menu, unsigned item, unsigned flags);

#ifdef __cplusplus
}
#endif

#endif
