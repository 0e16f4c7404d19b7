/*
 * Stores native menus as heap objects whose addresses serve as handles, with a set of the live
 * ones to tell good handles from bad. Every exported call but CreatePopupMenu, which forwards to
 * CreateMenu, takes the one lock first. The helpers in the unnamed namespace expect it to be held
 * and must not take it again, as std::mutex is not recursive. Items are written through FillItem,
 * which checks a sub-menu before it is linked in.
 */
#include "platform/vcl/menus/NativeMenu.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

struct TNativeMenu {
  struct Item {
    unsigned flags = 0;
    unsigned id = 0;
    HMENU sub = nullptr;  // owned
    std::string text;
  };
  std::vector<Item> items;
};

namespace {

// Plugins may call from any thread; every handle is checked against the live ones.
std::mutex& MenuLock() {
  static std::mutex m;
  return m;
}
std::set<HMENU>& LiveMenus() {
  static std::set<HMENU> live;
  return live;
}

// Compares the address alone and does not read through it, so a dead or made-up handle can be
// tested.
bool IsLiveMenu(HMENU m) { return m && LiveMenus().count(m); }

// By position looks in this menu alone; by command id searches depth first, and the first match
// wins. Sub-menu entries and separators are passed over by id because they are no commands. The
// pointer returned goes stale once the vector holding it changes.
TNativeMenu::Item* FindItem(HMENU menu, unsigned item, unsigned flags) {
  if (!IsLiveMenu(menu)) return nullptr;
  if (flags & MF_BYPOSITION) return item < menu->items.size() ? &menu->items[item] : nullptr;
  for (auto& it : menu->items) {
    if (!it.sub && !(it.flags & MF_SEPARATOR) && it.id == item) return &it;
    if (it.sub)
      if (auto* inner = FindItem(it.sub, item, flags)) return inner;
  }
  return nullptr;
}

void DestroyTree(HMENU m) {
  // Erased from the live set before the memory goes, so a sub-menu listed twice is found dead the
  // second time and not freed again.
  LiveMenus().erase(m);
  for (auto& it : m->items)
    if (it.sub && IsLiveMenu(it.sub)) DestroyTree(it.sub);
  delete m;
}

bool MenuContains(HMENU outer, HMENU inner) {
  if (outer == inner) return true;
  for (auto& it : outer->items)
    if (it.sub && MenuContains(it.sub, inner)) return true;
  return false;
}

bool FillItem(TNativeMenu::Item& it, HMENU owner, unsigned flags, uintptr_t idOrSub, const char* text) {
  HMENU sub = nullptr;
  if (flags & MF_POPUP) {
    sub = reinterpret_cast<HMENU>(idOrSub);
    // A sub-menu must be live and must not hold the menu it goes into.
    if (!IsLiveMenu(sub) || MenuContains(sub, owner)) return false;
  }
  // Lookup bits such as MF_BYPOSITION are dropped, leaving what GetMenuState reports.
  it.flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR);
  it.sub = sub;
  it.id = sub ? 0 : unsigned(idOrSub);
  it.text = (flags & MF_SEPARATOR) || !text ? std::string() : std::string(text);
  return true;
}

}  // namespace

extern "C" {

HMENU CreateMenu(void) {
  std::lock_guard g(MenuLock());
  HMENU m = new TNativeMenu;
  LiveMenus().insert(m);
  return m;
}

HMENU CreatePopupMenu(void) { return CreateMenu(); }

int DestroyMenu(HMENU menu) {
  std::lock_guard g(MenuLock());
  if (!IsLiveMenu(menu)) return 0;
  // A sub-menu still appended somewhere is taken out of its parent first.
  for (HMENU m : LiveMenus())
    for (auto& it : m->items)
      if (it.sub == menu) it.sub = nullptr, it.flags &= ~unsigned(MF_POPUP);
  DestroyTree(menu);
  return 1;
}

int AppendMenuA(HMENU menu, unsigned flags, uintptr_t idOrSubMenu, const char* text) {
  std::lock_guard g(MenuLock());
  if (!IsLiveMenu(menu)) return 0;
  TNativeMenu::Item it;
  if (!FillItem(it, menu, flags, idOrSubMenu, text)) return 0;
  menu->items.push_back(std::move(it));
  return 1;
}

int ModifyMenuA(HMENU menu, unsigned item, unsigned flags, uintptr_t idOrSubMenu, const char* text) {
  std::lock_guard g(MenuLock());
  TNativeMenu::Item* it = FindItem(menu, item, flags);
  if (!it) return 0;
  // Built aside so that a refused change leaves the old item untouched.
  TNativeMenu::Item changed;
  if (!FillItem(changed, menu, flags, idOrSubMenu, text)) return 0;
  // The replaced sub-menu belonged to this item and is freed, unless the same handle is being put
  // back with new text or flags.
  if (it->sub && it->sub != changed.sub && IsLiveMenu(it->sub)) DestroyTree(it->sub);
  *it = std::move(changed);
  return 1;
}

int EnableMenuItem(HMENU menu, unsigned item, unsigned flags) {
  std::lock_guard g(MenuLock());
  TNativeMenu::Item* it = FindItem(menu, item, flags);
  if (!it) return -1;
  const int old = int(it->flags & (MF_GRAYED | MF_DISABLED));
  // MF_ENABLED is 0, so passing neither bit enables the item: stored flags 9 (grayed, checked)
  // become 8 and 1 is returned.
  it->flags = (it->flags & ~unsigned(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
  return old;
}

int CheckMenuItem(HMENU menu, unsigned item, unsigned flags) {
  std::lock_guard g(MenuLock());
  TNativeMenu::Item* it = FindItem(menu, item, flags);
  if (!it) return -1;
  const int old = int(it->flags & MF_CHECKED);
  it->flags = (it->flags & ~unsigned(MF_CHECKED)) | (flags & MF_CHECKED);
  return old;
}

int GetMenuItemCount(HMENU menu) {
  std::lock_guard g(MenuLock());
  return IsLiveMenu(menu) ? int(menu->items.size()) : -1;
}

unsigned GetMenuItemID(HMENU menu, int position) {
  std::lock_guard g(MenuLock());
  if (!IsLiveMenu(menu) || position < 0 || size_t(position) >= menu->items.size()) return unsigned(-1);
  const auto& it = menu->items[size_t(position)];
  return it.sub ? unsigned(-1) : it.id;
}

HMENU GetSubMenu(HMENU menu, int position) {
  std::lock_guard g(MenuLock());
  if (!IsLiveMenu(menu) || position < 0 || size_t(position) >= menu->items.size()) return nullptr;
  return menu->items[size_t(position)].sub;
}

int GetMenuStringA(HMENU menu, unsigned item, char* text, int size, unsigned flags) {
  std::lock_guard g(MenuLock());
  const TNativeMenu::Item* it = FindItem(menu, item, flags);
  if (!it) return 0;
  // No buffer: the full length is returned so that the caller can size one.
  if (!text || size <= 0) return int(it->text.size());
  const size_t n = std::min(it->text.size(), size_t(size - 1));
  std::memcpy(text, it->text.data(), n);
  text[n] = 0;
  return int(n);
}

unsigned GetMenuState(HMENU menu, unsigned item, unsigned flags) {
  std::lock_guard g(MenuLock());
  const TNativeMenu::Item* it = FindItem(menu, item, flags);
  if (!it) return unsigned(-1);
  unsigned state = it->flags;
  // The count is capped at 255 and goes above the low byte: five entries under a plain MF_POPUP
  // item give 0x0510.
  if (it->sub) state = (state & 0xFF) | unsigned(std::min<size_t>(it->sub->items.size(), 0xFF)) << 8;
  return state;
}

}  // extern "C"
