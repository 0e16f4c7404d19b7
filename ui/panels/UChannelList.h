#pragma once
// The channel list panel: the global channel list as a tree, grouped by
// satellite, category or frequency, searched and filtered; in edit mode its
// nodes are renamed, deleted and moved, straight into the channel objects
// and the order of the list. Embedded in the main, EPG and recorder windows.
// User-interface thread only.
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "core/uChannelDef.h"
#include "core/uNotify.h"
#include "platform/vcl/controls/Buttons.h"
#include "platform/vcl/controls/ExtCtrls.h"
#include "platform/vcl/controls/StdCtrls.h"
#include "platform/vcl/controls/VirtualTrees.h"
#include "platform/vcl/forms/Forms.h"
#include "platform/vcl/menus/Menus.h"
#include "ui/panels/uChannelCommon.h"

namespace streamengine {
class IVCRMainWindow;
}

namespace ui {

// The panel's focus event: its argument is the newly focused channel. A
// handler that takes no argument may be assigned too.
class TChannelEvent {
 public:
  template <class F>
  TChannelEvent& operator=(F f) {
    if constexpr (std::is_invocable_v<F, core::TBaseChannel*>)
      fn_ = std::move(f);
    else
      fn_ = [f = std::move(f)](core::TBaseChannel*) { f(); };
    return *this;
  }
  explicit operator bool() const { return bool(fn_); }
  void operator()(core::TBaseChannel* channel) const {
    if (fn_) fn_(channel);
  }

 private:
  std::function<void(core::TBaseChannel*)> fn_;
};

class TframeDVBChannelList : public vcl::TFrame {
 public:
  explicit TframeDVBChannelList(vcl::TComponent* owner);
  ~TframeDVBChannelList() override;

  // ---- components
  vcl::TPanel* pnlFilter;
  vcl::TPanel* pnlSearch;
  vcl::TEdit* edSearch;
  vcl::TSpeedButton* btnFavourite;
  vcl::TVirtualStringTree* tvChannels;
  vcl::TPanel* pnlChannelInfo;
  vcl::TPopupMenu* ChannelPopupmenu;
  vcl::TMenuItem *mnuExpand, *mnuCollapse, *mnuHide, *mnuTV, *mnuRadio, *mnuFreetoAir, *mnuEncrypted, *mnuFilter,
      *mnuAC3, *mnuIsFavourite, *mnuGroupby, *mnuNone, *mnuCategory, *mnuSatCategory, *mnuSatFrequency,
      *mnuUseAudioVideoNodes, *mnuShowchannelnr, *mnuSortbyChannelname, *mnuSortbyCat, *mnuInfo, *mnuEditmode,
      *mnuDelete, *mnuaddtofavourites;

  // ---- events
  TChannelEvent OnChannelChange;
  vcl::TNotifyEvent OnChange;
  vcl::TNotifyEvent OnChannelSelect;  // kept for the main window, which hooks it

  // The window whose current channel a shown panel focuses and whose
  // PlayChannel Enter calls; null: the program's main window.
  streamengine::IVCRMainWindow* MainWindow = nullptr;
  // The favourites' channel ids for the "Is Favourite" filter; unset: the
  // lines of favourites.ini.
  std::function<std::vector<std::string>()> FavouriteIds;

  // ---- operations
  // The channel of the last focus change, looked up again in the global list
  // each time: null when that node had none or the channel is gone.
  core::TBaseChannel* SelectedChannel() const;
  void SelectChannel(const core::TBaseChannel* channel);
  void Rebuild();
  bool Accepts(const core::TBaseChannel& channel) const;
  void AddChannelNode(core::TBaseChannel* channel);
  bool CanDrop(vcl::PVirtualNode source, vcl::PVirtualNode target);
  void MoveNode(vcl::PVirtualNode source, vcl::PVirtualNode target);
  void RenameNode(vcl::PVirtualNode node, const std::string& text);
  void DeleteNode(vcl::PVirtualNode node, bool confirm);
  void AnnounceChange();
  void ChannelsChanged();
  void Retranslate();
  void edKeyPress(char32_t& key);
  void mnuEditmodeClick();
  void ChannelPopupmenuPopup();
  bool EditMode() const { return mnuEditmode->Checked; }
  bool Hidden() const { return hidden_; }
  bool RebuildPending() const { return rebuildPending_; }
  int ShownCount() const { return count_; }
  std::string StatusText() const { return pnlChannelInfo->Caption; }

  // What the panel does when it becomes visible (translate, a pending rebuild,
  // focus the main window's channel). SetVisible runs it; a window that
  // embeds the panel visible and shows it with itself calls it on its show.
  void Shown();

  // The main window's copies of the settings calls.
  void LoadSettings() { LoadChannelListSettings(); }
  void SaveSettings() { SaveChannelListSettings(); }

  // The tree as indented text, one node a line (its column texts, "|" between).
  std::string DumpTree();

  // Event handlers of the tree, public for the windows that embed the panel.
  void tvChannelsGetText(vcl::PVirtualNode node, vcl::TColumnIndex column, std::string& text);
  void tvChannelsChange(vcl::PVirtualNode node);
  void tvChannelsKeyDown(win::WORD& key, vcl::TShiftState shift);
  void tvChannelsMouseDown(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y);
  void PlayNodeChannel(vcl::PVirtualNode node);

 protected:
  void VisibleChanging(bool visible) override;

 private:
  void BuildMenu();
  void Notify(uint8_t kind, int32_t code, int32_t data, bool& cancel);
  void SetFocus(vcl::PVirtualNode node);
  vcl::PVirtualNode FindChannelNode(const core::TBaseChannel* channel);
  void ChangedView();
  void SortIfWanted();
  void Renumber();
  streamengine::IVCRMainWindow* Main() const;
  TChannelData* Data(vcl::PVirtualNode node) const { return ChannelData(*tvChannels, node); }

  std::shared_ptr<uNotify::TNotifyLink> link_;
  bool hidden_ = true;
  bool translated_ = false;
  bool rebuildPending_ = true;
  bool searching_ = false;
  bool rebuilding_ = false;  // the tree's clear is no focus change
  std::string searchUpper_;
  int count_ = 0;
  // The selection: the channel's id, list index and Name (by id, since edit
  // mode frees channels that other holders still name).
  std::string selectedId_;
  int32_t selectedIndex_ = -1;
  std::string selectedName_;
  // Values saved on entering edit mode.
  TChannelListSettings saved_;
  std::string savedSearch_;
  // Lookup cache of a rebuild.
  vcl::PVirtualNode cacheRoot_ = nullptr;
  std::string cacheRootText_;
  bool cacheRootSet_ = false;
  vcl::PVirtualNode cacheParent_ = nullptr;
  vcl::PVirtualNode cacheGroup_ = nullptr;
  std::string cacheGroupText_;
  bool cacheGroupSet_ = false;
};

}  // namespace ui
