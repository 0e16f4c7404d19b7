/*
 * Turns a section of skin menu text into a pop-up menu's tree of entries. ExtractMenuSection cuts
 * out the lines in the form BuildPopupFromLines takes, leading spaces included, since those decide
 * the nesting. Each line passes through ConfigureMenuItem, which tries the separator, then the
 * special names, then the host's actions. A special name is filled by CopyMenuItems from the
 * host's own menu, so the pop-up holds a snapshot that does not follow later changes there.
 */
#include "ui/skin/USkinMenu.h"

#include <vector>

namespace ui {

namespace {

struct SkinSubMenuName {
  const char* text;
  TSkinSubMenu menu;
};

constexpr SkinSubMenuName kSkinSubMenuNames[] = {
    {"actPortal", TSkinSubMenu::Portal},   {"actSubtitles", TSkinSubMenu::Subtitles},
    {"actAudioChannels", TSkinSubMenu::AudioChannels}, {"actPiP", TSkinSubMenu::PiP},
    {"actShaders", TSkinSubMenu::Shaders}, {"actVolume", TSkinSubMenu::Volume},
    {"actAspect", TSkinSubMenu::Aspect},   {"actPlugins", TSkinSubMenu::Plugins},
    {"actFilters", TSkinSubMenu::Filters},
};

// The menus that are built on opening are built anew before they are copied.
bool SkinSubMenuRebuilt(TSkinSubMenu menu) {
  return menu == TSkinSubMenu::Portal || menu == TSkinSubMenu::Subtitles || menu == TSkinSubMenu::AudioChannels ||
         menu == TSkinSubMenu::PiP;
}

void ApplySkinSubMenuRule(TSkinSubMenu menu, vcl::TMenuItem& item) {
  const int n = item.Count();
  switch (menu) {
    case TSkinSubMenu::Portal:
    case TSkinSubMenu::AudioChannels:
    case TSkinSubMenu::Shaders:
      item.Enabled = n > 0;
      break;
    case TSkinSubMenu::Subtitles:
    case TSkinSubMenu::Filters:
      item.Enabled = n > 1;  // the first entry alone ("Off", "None") offers no choice
      break;
    case TSkinSubMenu::PiP:
      item.Enabled = n > 2;  // "None" and a separator come first
      break;
    case TSkinSubMenu::Volume:
    case TSkinSubMenu::Aspect:
      item.Enabled = true;
      break;
    case TSkinSubMenu::Plugins:
      item.Visible = n > 0;
      break;
  }
}

vcl::TComponent* SkinMenuEntryOwner(vcl::TPopupMenu& popup) {
  return popup.Owner() ? popup.Owner() : &popup;
}

}  // namespace

bool SkinSubMenuByName(std::string_view text, TSkinSubMenu& menu) {
  for (const SkinSubMenuName& name : kSkinSubMenuNames) {
    // This match is exact in case, while action names are matched ignoring case: "ACTPIP" is no
    // special name and goes on to the action search.
    if (text == name.text) {
      menu = name.menu;
      return true;
    }
  }
  return false;
}

void ExtractMenuSection(int n, const rtl::TStringList& lines, rtl::TStringList& out) {
  const std::string header = rtl::Format("[Menu%d]", n);
  int i = 0;
  while (i < lines.Count() && !rtl::SameText(lines[i], header)) ++i;
  // The first ++i steps over the header itself. When no header was found, i is already Count(), so
  // the loop body never runs and out stays as it was.
  for (++i; i < lines.Count(); ++i) {
    const std::string& line = lines[i];
    // The empty test must come first, because line[0] is read only once the line is known to hold
    // a character.
    if (rtl::Trim(line).empty() || line[0] == '[') break;
    out.Add(line);
  }
}

void ConfigureMenuItem(ISkinMenuHost& host, const std::string& text, vcl::TMenuItem& item) {
  item.Caption = text;
  if (text == "-") return;
  TSkinSubMenu menu;
  if (SkinSubMenuByName(text, menu)) {
    if (vcl::TMenuItem* source = host.SkinSubMenu(menu, SkinSubMenuRebuilt(menu))) {
      CopyMenuItems(*source, item);
      // CopyMenuItems replaces only the entries below item, so without this the entry would still
      // show the raw name from the skin's text.
      item.Caption = source->Caption;
    } else {
      FreeMenuEntries(item);
    }
    // Applied without a source too: the count is then 0, which disables a Portal entry, hides a
    // Plugins entry and leaves a Volume entry enabled.
    ApplySkinSubMenuRule(menu, item);
    return;
  }
  if (vcl::TActionList* actions = host.SkinActions()) {
    for (int i = 0; i < actions->ActionCount(); ++i) {
      vcl::TAction* action = actions->Actions(i);
      if (rtl::SameText(action->Name(), text)) {
        item.SetAction(action);
        return;
      }
    }
  }
}

void BuildPopupFromLines(const rtl::TStringList& lines, vcl::TPopupMenu& popup, ISkinMenuHost& host,
                         const TSkinMenuCallback& callback) {
  vcl::TMenuItem& root = *popup.Items();
  FreeMenuEntries(root);
  for (const std::string& line : lines) {
    vcl::TMenuItem* level = &root;
    size_t depth = 0;
    // Each space steps into the last entry added at the level reached so far. After the lines "A"
    // and " B", the line "  C" lands below B; directly after "A" it would become a child of A
    // captioned " C".
    while (depth < line.size() && line[depth] == ' ' && level->Count() > 0) {
      ++depth;
      level = level->Items(level->Count() - 1);
    }
    auto* item = new vcl::TMenuItem(SkinMenuEntryOwner(popup));  // owned by the popup's form
    ConfigureMenuItem(host, line.substr(depth), *item);
    if (callback) callback(*item);
    level->Add(item);
  }
}

void CopyMenuItems(const vcl::TMenuItem& source, vcl::TMenuItem& target) {
  for (const vcl::TMenuItem* p = &target; p; p = p->Parent())
    if (p == &source) return;  // copying into itself would never end
  FreeMenuEntries(target);
  for (int i = 0; i < source.Count(); ++i) {
    const vcl::TMenuItem& from = *source.Items(i);
    vcl::TMenuItem* to = target.AddNew(from.Caption);
    // Has to precede the assignments below, as linking an action overwrites the entry's properties
    // with the action's.
    to->SetAction(from.Action());
    // The entry's own values win over what the action just gave it.
    to->Caption = from.Caption;
    to->ShortCut = from.ShortCut;
    to->RadioItem = from.RadioItem;
    to->Checked = from.Checked;
    to->Enabled = from.Enabled;
    to->Visible = from.Visible;
    to->OnClick = from.OnClick;
    to->HelpContext = from.HelpContext;
    to->Hint = from.Hint;
    to->Tag = from.Tag;
    if (from.Count() > 0) CopyMenuItems(from, *to);
  }
}

void FreeMenuEntries(vcl::TMenuItem& item) {
  // Deepest first, without recursion: a skin's menu text may nest deeply.
  std::vector<vcl::TMenuItem*> all;
  for (int i = 0; i < item.Count(); ++i) all.push_back(item.Items(i));
  // Appending while walking lists every parent before its children, so deleting from the back
  // frees children first. The loop uses indexes because push_back may move the vector's storage.
  for (size_t k = 0; k < all.size(); ++k)
    for (int i = 0; i < all[k]->Count(); ++i) all.push_back(all[k]->Items(i));
  for (size_t k = all.size(); k-- > 0;) delete all[k];
}

}  // namespace ui
