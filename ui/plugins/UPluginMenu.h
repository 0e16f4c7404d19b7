#pragma once
// The "Plugins" entry of the main pop-up menu: each plugin fills a native
// menu of its own, whose pop-ups are mirrored into the entry; a click sends
// the command id to every plugin, and opening the entry refreshes the
// mirrored states. User-interface thread only.
#include <functional>
#include <vector>

#include "platform/vcl/menus/Menus.h"
#include "platform/vcl/menus/NativeMenu.h"

namespace ui::plugins {

class TNotifier;

// A menu entry mirrored from a plugin's native menu (Tag: its command id).
class TPluginMenuItem : public vcl::TMenuItem {
public:
  using vcl::TMenuItem::TMenuItem;
};

class TPluginMenus {
public:
  // Position of the "Plugins" entry in the main pop-up menu.
  static constexpr int kPluginsPosition = 15;
  static constexpr int kMaxCaption = 80;

  // Entries are owned by owner, which must outlive this object; the host is
  // read when a command is clicked.
  TPluginMenus(vcl::TComponent* owner, vcl::TMenuItem* mainItems, std::function<TNotifier*()> host);
  ~TPluginMenus();
  TPluginMenus(const TPluginMenus&) = delete;
  TPluginMenus& operator=(const TPluginMenus&) = delete;

  // Hands every plugin with SetMenuHandle a new menu and mirrors it.
  void Load(TNotifier& host);
  // Appends the entries of native menu h to e, recursively.
  void MirrorPluginMenu(HMENU h, vcl::TMenuItem* e);
  void PluginMenuClick(vcl::TMenuItem* item);
  void RefreshPluginMenus();

  // Null when no plugin fills a menu.
  vcl::TMenuItem* PluginsMenuItem() const { return pluginsItem_; }
  HMENU PluginMenus() const { return container_; }

private:
  void RefreshItem(HMENU menu, vcl::TMenuItem* item);

  vcl::TComponent* owner_;
  vcl::TMenuItem* mainItems_;
  std::function<TNotifier*()> host_;
  vcl::TMenuItem* pluginsItem_ = nullptr;
  HMENU container_ = nullptr;
  // Per plugin menu of the container, how many children of the entry came from it.
  std::vector<int> mirrored_;
};

}  // namespace ui::plugins
