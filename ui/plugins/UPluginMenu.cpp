/*
 * Copies the pop-ups that plugins put into native menus into ordinary menu entries and keeps the
 * two in step. Load gives each plugin a fresh native menu, files it in a container menu and notes
 * in mirrored_ how many entries it yielded. Clicks travel back by the command id in the entry's
 * Tag. Opening the entry walks the container and mirrored_ side by side, so both must keep the
 * same order.
 */
#include "ui/plugins/UPluginMenu.h"

#include <algorithm>
#include <exception>

#include "ui/plugins/UPlugins.h"

namespace ui::plugins {

namespace {

// The flags decide whether item is a position or a command id. Captions are cut at kMaxCaption
// characters, and an empty one becomes "-", the caption this code uses for a separator.
std::string NativeMenuText(HMENU menu, unsigned item, unsigned flags) {
  char text[TPluginMenus::kMaxCaption + 1] = {};
  GetMenuStringA(menu, item, text, int(sizeof(text)), flags);
  std::string s(text);
  return s.empty() ? std::string("-") : s;
}

}  // namespace

TPluginMenus::TPluginMenus(vcl::TComponent* owner, vcl::TMenuItem* mainItems, std::function<TNotifier*()> host)
    : owner_(owner), mainItems_(mainItems), host_(std::move(host)) {}

TPluginMenus::~TPluginMenus() {
  // The entries belong to the menu's owner and may outlive this object.
  std::function<void(vcl::TMenuItem*)> detach = [&detach](vcl::TMenuItem* item) {
    // The handlers capture this object, so an entry that outlives it must not keep one. Nested
    // entries have handlers too, hence the recursion.
    item->OnClick = nullptr;
    for (int i = 0; i < item->Count(); ++i) detach(item->Items(i));
  };
  if (pluginsItem_) detach(pluginsItem_);
  // Destroying the container also destroys the plugins' menus, which were appended to it as
  // pop-ups.
  if (container_) DestroyMenu(container_);
}

void TPluginMenus::Load(TNotifier& host) {
  for (const TPluginModule& m : host.Modules()) {
    if (!m.SetMenuHandle) continue;
    if (!pluginsItem_) {
      pluginsItem_ = owner_->Create<vcl::TMenuItem>();
      pluginsItem_->SetCaption("Plugins");
      pluginsItem_->Tag = 1;
      pluginsItem_->OnClick = [this] { RefreshPluginMenus(); };
      // The position is capped at the number of entries present: a menu of 20 gets the entry at
      // 15, a menu of 3 gets it at 3.
      mainItems_->Insert(std::min(kPluginsPosition, mainItems_->Count()), pluginsItem_);
      container_ = CreateMenu();
    }
    HMENU menu = CreatePopupMenu();
    m.SetMenuHandle(menu);
    AppendMenuA(container_, MF_POPUP, reinterpret_cast<uintptr_t>(menu), "Plugins");
    const int before = pluginsItem_->Count();
    const int count = GetMenuItemCount(menu);
    // Only the pop-ups in the plugin's menu are mirrored, and their items land directly under the
    // entry. A plain command at the top level has no sub-menu and is left out.
    for (int i = 0; i < count; ++i)
      if (HMENU sub = GetSubMenu(menu, i)) MirrorPluginMenu(sub, pluginsItem_);
    // A plugin that yielded nothing is recorded as 0, so that an index into mirrored_ stays the
    // position of that plugin's menu in the container.
    mirrored_.push_back(pluginsItem_->Count() - before);
  }
}

void TPluginMenus::MirrorPluginMenu(HMENU h, vcl::TMenuItem* e) {
  const int count = GetMenuItemCount(h);
  for (int i = 0; i < count; ++i) {
    const unsigned state = GetMenuState(h, unsigned(i), MF_BYPOSITION);
    HMENU sub = GetSubMenu(h, i);
    auto* item = owner_->Create<TPluginMenuItem>();
    item->SetCaption(NativeMenuText(h, unsigned(i), MF_BYPOSITION));
    item->Tag = sub ? 0 : int(GetMenuItemID(h, i));
    item->Enabled = (state & MF_GRAYED) == 0;
    item->Checked = (state & MF_CHECKED) != 0;
    item->OnClick = [this, item] { PluginMenuClick(item); };
    if (sub) MirrorPluginMenu(sub, item);
    e->Add(item);
  }
}

void TPluginMenus::PluginMenuClick(vcl::TMenuItem* item) {
  if (TNotifier* host = host_ ? host_() : nullptr) host->MenuItemClick(item->Tag);
}

void TPluginMenus::RefreshItem(HMENU menu, vcl::TMenuItem* item) {
  if (item->Count() == 0) {
    // The lookup goes by command id and not by position, so the plugin's top menu serves for
    // entries at any depth. Native command ids have 16 bits, hence the mask.
    const unsigned id = unsigned(item->Tag) & 0xFFFF;
    const unsigned state = GetMenuState(menu, id, MF_BYCOMMAND);
    // The plugin has removed this command from its menu; the entry keeps its last state.
    if (state == unsigned(-1)) return;
    item->Enabled = (state & MF_GRAYED) == 0;
    item->Checked = (state & MF_CHECKED) != 0;
    item->SetCaption((state & MF_SEPARATOR) ? std::string("-") : NativeMenuText(menu, id, MF_BYCOMMAND));
    return;
  }
  for (int i = 0; i < item->Count(); ++i) {
    vcl::TMenuItem* child = item->Items(i);
    // Separators have no command to look up.
    if (child->Caption != "-" && dynamic_cast<TPluginMenuItem*>(child)) RefreshItem(menu, child);
  }
}

void TPluginMenus::RefreshPluginMenus() {
  if (!pluginsItem_ || !container_) return;
  try {
    int k = 0;
    // Here k runs on over all entries while p changes the menu they are looked up in. With
    // mirrored_ = {3, 0, 2}, entries 0 to 2 belong to menu 0, none to menu 1, and entries 3 and 4
    // to menu 2.
    for (size_t p = 0; p < mirrored_.size(); ++p) {
      HMENU menu = GetSubMenu(container_, int(p));
      for (int n = 0; n < mirrored_[p] && k < pluginsItem_->Count(); ++n, ++k)
        if (menu) RefreshItem(menu, pluginsItem_->Items(k));
    }
  } catch (const std::exception&) {
    // A refresh that fails leaves the entries as they were.
  }
}

}  // namespace ui::plugins
