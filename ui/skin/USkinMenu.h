#pragma once
// Pop-up menus a skin defines in its menu text (MenuList.ini): sections
// "[Menu<n>]" of lines whose leading spaces give the depth (one per level)
// and whose text is "-", one of nine names standing for a whole sub-menu of
// the main window, or the name of a main-window action.
// User-interface thread.
#include <functional>
#include <string>
#include <string_view>

#include "platform/rtl/Strings.h"
#include "platform/vcl/actions/ActnList.h"
#include "platform/vcl/menus/Menus.h"

namespace ui {

// The main-window menus a skin menu line can stand for.
enum class TSkinSubMenu { Portal, Subtitles, AudioChannels, PiP, Shaders, Volume, Aspect, Plugins, Filters };

// What the skin menus need of the main window, which implements it.
class ISkinMenuHost {
public:
  virtual ~ISkinMenuHost() = default;
  // The main window's menu for a special name; with rebuildFirst it is built
  // anew for what plays now, as on opening. Null when the window has none.
  virtual vcl::TMenuItem* SkinSubMenu(TSkinSubMenu menu, bool rebuildFirst) = 0;
  // The main window's actions, asked in list order; null when none.
  virtual vcl::TActionList* SkinActions() = 0;
};

// The special name's sub-menu ("actPiP" ...); false for any other text.
bool SkinSubMenuByName(std::string_view text, TSkinSubMenu& menu);

// Appends section n's lines (unchanged, not trimmed) to out: the lines after
// the first one equal to "[Menu<n>]" ignoring case, up to a line that is empty
// after trimming or starts with "[". Nothing when the section is missing.
void ExtractMenuSection(int n, const rtl::TStringList& lines, rtl::TStringList& out);

// Gives an entry its meaning from its text: a separator, a copy of a main
// window sub-menu with its enabling rule, an action matched ignoring case, or
// else an inert entry captioned with the text.
void ConfigureMenuItem(ISkinMenuHost& host, const std::string& text, vcl::TMenuItem& item);

using TSkinMenuCallback = std::function<void(vcl::TMenuItem& item)>;
// Replaces the pop-up menu's entries by the tree the lines build. Spaces
// beyond the depth that exists stay in the entry's text. The callback (when
// given) sees each configured entry before it is added.
void BuildPopupFromLines(const rtl::TStringList& lines, vcl::TPopupMenu& popup, ISkinMenuHost& host,
                         const TSkinMenuCallback& callback = {});

// Replaces target's entries by copies of source's, recursively. Nothing when
// target is source or lies inside it.
void CopyMenuItems(const vcl::TMenuItem& source, vcl::TMenuItem& target);

// Frees every entry below item, at any depth.
void FreeMenuEntries(vcl::TMenuItem& item);

}  // namespace ui
