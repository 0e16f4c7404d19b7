// The channel list panel.
#include "ui/panels/UChannelList.h"

#include <algorithm>
#include <unordered_map>

#include "core/UConfigDir.h"
#include "core/UTranslator.h"
#include "core/uLangConst.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Strings.h"
#include "platform/vcl/dialogs/Dialogs.h"
#include "platform/vcl/menus/ShortCuts.h"
#include "ui/dialogs/UChannelInfo.h"
#include "ui/shell/UProgram.h"
#include "ui/shell/UfrmMain.h"

namespace ui {

namespace {

// Upper case as the user's code pages have it: ASCII, Latin-1, Greek and
// Cyrillic letters, so a search finds names in any of those scripts.
char32_t ChannelListUpperChar(char32_t c) {
  if (c >= U'a' && c <= U'z') return c - 32;
  if (c < 0x80) return c;
  // F7 is the division sign, no letter: 32 less would turn it into the multiplication sign.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 32;
  // The capital of this letter lies outside Latin-1, so no fixed distance leads to it.
  if (c == 0xFF) return 0x178;
  // 3C2 is the final sigma; 32 below it there is no letter, so it stays as it is.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 32;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  // These letters lie 80 from their capitals, not 32: 451 becomes 401 (hexadecimal).
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  return c;
}

// Works on whole code points, since a letter outside ASCII takes several bytes in UTF-8. Both the
// search text and the channel names go through here, so the two can be compared byte by byte.
std::string ChannelListUpper(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) rtl::AppendUtf8(out, ChannelListUpperChar(rtl::NextUtf8(s, i)));
  return out;
}

// A text of the language file filled in: "%d" takes the number and "%s" the
// text, each once; any other conversion stays as it is. The texts come from
// a file a user may edit, so they never reach printf.
std::string ChannelListFormat(std::string_view pattern, const int* number, const std::string& text) {
  std::string out;
  // Without a number "%d" counts as used up and stays in the text. With 7, "%d of %d" becomes "7
  // of %d". Text that has been put in is not scanned again, so a percent sign in a channel name
  // does no harm, and a single one at the end of the pattern is copied.
  bool numberUsed = !number, textUsed = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size()) {
      const char k = pattern[i + 1];
      if (k == '%') {
        out += '%';
        ++i;
        continue;
      }
      if (k == 'd' && !numberUsed) {
        out += std::to_string(*number);
        numberUsed = true;
        ++i;
        continue;
      }
      if (k == 's' && !textUsed) {
        out += text;
        textUsed = true;
        ++i;
        continue;
      }
    }
    out += pattern[i];
  }
  return out;
}

// Subchannel nodes hold a channel too but do not count here: they belong to their parent channel
// and have no place of their own in the channel list.
bool ChannelListIsChannelKind(int32_t kind) { return kind == nkTVChannel || kind == nkRadioChannel; }

}  // namespace

TframeDVBChannelList::TframeDVBChannelList(vcl::TComponent* owner) : vcl::TFrame(owner) {
  SetName("tvChannels");
  Width = 250;
  Height = 400;

  pnlFilter = Create<vcl::TPanel>();
  pnlFilter->SetName("pnlFilter");
  pnlFilter->SetParent(this);
  pnlFilter->Height = 24;
  pnlFilter->BevelOuter = vcl::TPanelBevel::bvNone;
  pnlFilter->SetCaption("");
  pnlFilter->SetAlign(vcl::TAlign::alTop);
  btnFavourite = Create<vcl::TSpeedButton>();
  btnFavourite->SetName("btnFavourite");
  btnFavourite->SetParent(pnlFilter);
  btnFavourite->Width = 23;
  btnFavourite->SetVisible(false);
  btnFavourite->SetAlign(vcl::TAlign::alRight);
  pnlSearch = Create<vcl::TPanel>();
  pnlSearch->SetName("pnlSearch");
  pnlSearch->SetParent(pnlFilter);
  pnlSearch->BevelOuter = vcl::TPanelBevel::bvNone;
  pnlSearch->BorderWidth = 1;
  pnlSearch->SetCaption("");
  pnlSearch->SetAlign(vcl::TAlign::alClient);
  edSearch = Create<vcl::TEdit>();
  edSearch->SetName("edSearch");
  edSearch->SetParent(pnlSearch);
  edSearch->SetAlign(vcl::TAlign::alClient);
  // The tree is rebuilt before OnChange runs, so a listener sees the new count and nodes.
  edSearch->OnChange = [this] {
    Rebuild();
    if (OnChange) OnChange();
  };
  edSearch->OnKeyPress = [this](char32_t& key) { edKeyPress(key); };

  pnlChannelInfo = Create<vcl::TPanel>();
  pnlChannelInfo->SetName("pnlChannelInfo");
  pnlChannelInfo->SetParent(this);
  pnlChannelInfo->Height = 18;
  pnlChannelInfo->BevelOuter = vcl::TPanelBevel::bvNone;
  pnlChannelInfo->Alignment = vcl::THAlign::Left;
  pnlChannelInfo->SetCaption("");
  pnlChannelInfo->SetAlign(vcl::TAlign::alBottom);

  tvChannels = Create<vcl::TVirtualStringTree>();
  tvChannels->SetName("tvChannels");
  tvChannels->SetParent(this);
  tvChannels->SetAlign(vcl::TAlign::alClient);
  tvChannels->SetNodeDataSize(int(sizeof(TChannelData)));
  tvChannels->Header.AddColumn("Main", 200).Position = 0;
  tvChannels->Header.AddColumn("Count", 45).Position = 1;
  tvChannels->Header.Visible = false;
  tvChannels->Header.MainColumn = 0;
  tvChannels->TreeOptions.IncrementalSearch = true;
  tvChannels->TreeOptions.ToggleOnDblClick = true;
  tvChannels->TreeOptions.RightClickSelect = true;
  tvChannels->TreeOptions.Editable = true;
  tvChannels->EditDelay = 500;

  auto* tree = tvChannels;
  // The data lies in memory the tree hands out with the node, so its destructor has to be called
  // by hand; otherwise the string inside would leak with each freed node.
  tree->OnFreeNode = [this](vcl::PVirtualNode node) {
    if (TChannelData* d = Data(node)) d->~TChannelData();
  };
  tree->OnGetText = [this](vcl::PVirtualNode node, vcl::TColumnIndex column, vcl::TVSTTextType, std::string& text) {
    tvChannelsGetText(node, column, text);
  };
  tree->OnPaintText = [this](gdi::TCanvas& canvas, vcl::PVirtualNode node, vcl::TColumnIndex column,
                             vcl::TVSTTextType) {
    if (column == 1) {
      canvas.Font.Color = gdi::clBlue;
      return;
    }
    TChannelData* d = Data(node);
    // A selected node keeps the tree's own text colour, so that it stays readable on the selection
    // bar.
    if (column == 0 && d && d->Channel && !tvChannels->Selected(node) && core::IsSecondGeneration(d->Channel->Tuning))
      canvas.Font.Color = gdi::clBlue;
  };
  tree->OnGetImageIndex = [this](vcl::PVirtualNode node, vcl::TVTImageKind kind, vcl::TColumnIndex column,
                                 bool& ghosted, int& imageIndex) {
    GetChannelImageIndex(*tvChannels, node, kind, column, ghosted, imageIndex);
  };
  // A result of 0 means no preference. Groups compare by name when grouped by frequency, or when
  // grouped by category with category sorting on; channels compare when channel sorting is on.
  // Roots, TV/radio nodes and subchannels give 0. SortIfWanted has to test the same settings, or a
  // wanted sort would not be started.
  tree->OnCompareNodes = [this](vcl::PVirtualNode a, vcl::PVirtualNode b, vcl::TColumnIndex, int& result) {
    result = 0;
    TChannelData* da = Data(a);
    TChannelData* db = Data(b);
    if (!da || !db) return;
    const TChannelListSettings& s = ChannelListSettings();
    switch (da->Kind) {
      case nkGroup:
        if ((s.Grouping == 3 || ((s.Grouping == 1 || s.Grouping == 2) && s.SortCategorie)) && db->Kind == nkGroup)
          result = rtl::CompareText(da->Text, db->Text);
        break;
      case nkTVChannel:
      case nkRadioChannel:
        if (s.SortChannels) result = rtl::CompareText(da->Text, db->Text);
        break;
      default:
        break;
    }
  };
  tree->OnChange = [this](vcl::PVirtualNode node) { tvChannelsChange(node); };
  // Entering a tree without a focused node picks the first one, so the arrow keys and Return have
  // something to work on. On an empty tree SetFocus gets null and does nothing.
  tree->OnEnter = [this] {
    if (!tvChannels->FocusedNode()) SetFocus(tvChannels->GetFirst());
  };
  tree->OnKeyDown = [this](win::WORD& key, vcl::TShiftState shift) { tvChannelsKeyDown(key, shift); };
  tree->OnMouseDown = [this](vcl::TMouseButton b, vcl::TShiftState s, int x, int y) {
    tvChannelsMouseDown(b, s, x, y);
  };
  // One rule serves both dragging and renaming: edit mode must be on, and the fixed TV and radio
  // nodes are left out because they stand for a kind of channel, not for a stored name.
  auto editable = [this](vcl::PVirtualNode node, vcl::TColumnIndex, bool& allowed) {
    TChannelData* d = Data(node);
    allowed = EditMode() && d && d->Kind != nkTVRadio;
  };
  tree->OnDragAllowed = editable;
  tree->OnEditing = editable;
  tree->OnDragOver = [this](vcl::TControl* source, vcl::TShiftState, vcl::TDragState, vcl::TPoint pt, vcl::TDropMode,
                            int& effect, bool& accept) {
    effect = vcl::DROPEFFECT_MOVE;
    vcl::PVirtualNode target = tvChannels->GetNodeAt(pt.X, pt.Y);
    // Drags from other controls are refused, because MoveNode can work only with nodes of this
    // tree.
    accept = source == tvChannels && CanDrop(tvChannels->GetFirstSelected(), target);
  };
  tree->OnDragDrop = [this](vcl::TControl*, vcl::TShiftState, vcl::TPoint pt, int&, vcl::TDropMode) {
    if (tvChannels->SelectedCount() > 0) MoveNode(tvChannels->GetFirstSelected(), tvChannels->GetNodeAt(pt.X, pt.Y));
  };
  tree->OnNewText = [this](vcl::PVirtualNode node, vcl::TColumnIndex, const std::string& text) {
    RenameNode(node, text);
  };

  BuildMenu();
  tvChannels->PopupMenu = ChannelPopupmenu;

  // Registered last, when the tree, the search field and the menu that Notify may reach through
  // the captured pointer exist.
  link_ = std::make_shared<uNotify::TNotifyLink>(
      [this](uint8_t kind, int32_t code, int32_t data, bool& cancel) { Notify(kind, code, data, cancel); });
  uNotify::GetNotifier().Register(link_, uNotify::MaskOf({uNotify::NotifyKindLanguage, uNotify::NotifyKindChannels}));
}

TframeDVBChannelList::~TframeDVBChannelList() {
  // Notifications are cut off before the tree is emptied, because Notify could otherwise rebuild a
  // tree that is being taken down.
  link_->Cut();
  uNotify::GetNotifier().Unregister(link_.get());
  // The tree frees its nodes (and their data) while the panel still stands.
  tvChannels->Clear();
}

void TframeDVBChannelList::BuildMenu() {
  ChannelPopupmenu = Create<vcl::TPopupMenu>();
  ChannelPopupmenu->SetName("ChannelPopupmenu");
  ChannelPopupmenu->OnPopup = [this] { ChannelPopupmenuPopup(); };
  // Separators pass an empty name and stay unnamed. The frame creates the items, while the parent
  // item only lists them.
  auto item = [this](vcl::TMenuItem* parent, const char* name, const char* caption, vcl::TNotifyEvent click = {}) {
    auto* m = Create<vcl::TMenuItem>();
    if (name[0]) m->SetName(name);
    m->SetCaption(caption);
    m->OnClick = std::move(click);
    parent->Add(m);
    return m;
  };
  auto line = [&](vcl::TMenuItem* parent) { item(parent, "", "-"); };
  auto rebuildClick = [this] { ChangedView(); };
  // The click flips the filter's bit in the shared settings and rebuilds. The tick is set again
  // from those settings each time the menu opens, so it follows changes made elsewhere too.
  auto filterItem = [&](vcl::TMenuItem* parent, const char* name, const char* caption, core::TFilterTypes f) {
    vcl::TMenuItem* m = item(parent, name, caption, [this, f] {
      ChannelListSettings().ToggleFilter(f);
      ChangedView();
    });
    m->AutoCheck = true;
    return m;
  };
  vcl::TMenuItem* root = ChannelPopupmenu->Items();
  mnuExpand = item(root, "mnuExpand", "Expand Tree", [this] {
    tvChannels->BeginUpdate();
    // Opens the containers only: a channel with subchannels stays as it is, so the list does not
    // fill up with audio variants.
    for (vcl::PVirtualNode n = tvChannels->GetFirst(); n; n = tvChannels->GetNext(n)) {
      TChannelData* d = Data(n);
      if (d && (d->Kind == nkRoot || d->Kind == nkGroup || d->Kind == nkTVRadio)) tvChannels->SetExpanded(n, true);
    }
    tvChannels->EndUpdate();
  });
  mnuCollapse = item(root, "mnuCollapse", "Collapse Tree", [this] { tvChannels->FullCollapse(); });
  line(root);
  mnuHide = item(root, "mnuHide", "Hide Filter");
  mnuTV = filterItem(mnuHide, "mnuTV", "TV", core::TFilterTypes::ftTV);
  mnuTV->ShortCut = vcl::ShortCut(win::VK_F1, 0);
  mnuRadio = filterItem(mnuHide, "mnuRadio", "Radio", core::TFilterTypes::ftRadio);
  mnuRadio->ShortCut = vcl::ShortCut(win::VK_F1 + 1, 0);
  line(mnuHide);
  mnuFreetoAir = filterItem(mnuHide, "mnuFreetoAir", "Free to Air", core::TFilterTypes::ftFTA);
  mnuFreetoAir->ShortCut = vcl::ShortCut(win::VK_F1 + 2, 0);
  mnuEncrypted = filterItem(mnuHide, "mnuEncrypted", "Encrypted", core::TFilterTypes::ftEncrypted);
  mnuEncrypted->ShortCut = vcl::ShortCut(win::VK_F1 + 3, 0);
  mnuFilter = item(root, "mnuFilter", "Filter");
  mnuAC3 = filterItem(mnuFilter, "mnuAC3", "Is AC3", core::TFilterTypes::ftAC3);
  mnuAC3->Hint = "Shows only Channels With AC3 audio.";
  mnuIsFavourite = filterItem(mnuFilter, "mnuIsFavourite", "Is Favourite", core::TFilterTypes::ftFavorite);
  mnuIsFavourite->Hint = "Shows only Favourite Channels.";
  line(root);
  mnuGroupby = item(root, "mnuGroupby", "Group by");
  const char* const groupNames[4][2] = {{"mnuNone", "None"},
                                        {"mnuCategory", "Category"},
                                        {"mnuSatCategory", "Sat + Category"},
                                        {"mnuSatFrequency", "Sat + Frequency"}};
  vcl::TMenuItem* groups[4];
  for (int i = 0; i < 4; ++i) {
    // The loop counter is captured by value, so each item keeps its own grouping number from 0 to
    // 3. The same number selects the branches in AddChannelNode.
    groups[i] = item(mnuGroupby, groupNames[i][0], groupNames[i][1], [this, i] {
      ChannelListSettings().Grouping = i;
      ChangedView();
    });
    groups[i]->RadioItem = true;
    // Continues after the four hide filters on F1 to F4: i = 0 gives F5 and i = 3 gives F8.
    groups[i]->ShortCut = vcl::ShortCut(win::WORD(win::VK_F1 + 4 + i), 0);
  }
  mnuNone = groups[0];
  mnuCategory = groups[1];
  mnuSatCategory = groups[2];
  mnuSatFrequency = groups[3];
  line(root);
  // AutoCheck has already flipped the tick when the handler runs, so Checked is the new value and
  // is simply stored.
  mnuUseAudioVideoNodes = item(root, "mnuUseAudioVideoNodes", "Show Audio/Video Nodes", [this, rebuildClick] {
    ChannelListSettings().UseAVID = mnuUseAudioVideoNodes->Checked;
    rebuildClick();
  });
  mnuUseAudioVideoNodes->AutoCheck = true;
  mnuShowchannelnr = item(root, "mnuShowchannelnr", "Show channel numbers", [this] {
    // The number is put together in tvChannelsGetText when a node is drawn, so repainting is
    // enough and the nodes, the focus and the expansion survive.
    ChannelListSettings().ShowChannelNr = mnuShowchannelnr->Checked;
    tvChannels->Invalidate();
  });
  mnuShowchannelnr->AutoCheck = true;
  mnuSortbyChannelname = item(root, "mnuSortbyChannelname", "Sort by Channel name", [this, rebuildClick] {
    ChannelListSettings().SortChannels = mnuSortbyChannelname->Checked;
    rebuildClick();
  });
  mnuSortbyChannelname->AutoCheck = true;
  mnuSortbyCat = item(root, "mnuSortbyCat", "Sort by Categorie", [this, rebuildClick] {
    ChannelListSettings().SortCategorie = mnuSortbyCat->Checked;
    rebuildClick();
  });
  mnuSortbyCat->AutoCheck = true;
  line(root);
  mnuInfo = item(root, "mnuInfo", "Info", [this] {
    vcl::PVirtualNode node = tvChannels->FocusedNode();
    TChannelData* d = Data(node);
    if (EditMode() || !d || !d->Channel) return;
    TfrmInfo& info = GetInfoDialog();
    info.ShowChannel(*d->Channel);
    info.Show();
  });
  mnuInfo->Visible = false;
  mnuEditmode = item(root, "mnuEditmode", "Editmode", [this] { mnuEditmodeClick(); });
  mnuEditmode->AutoCheck = true;
  mnuDelete = item(root, "mnuDelete", "Delete", [this] {
    if (tvChannels->FocusedNode()) DeleteNode(tvChannels->FocusedNode(), true);
  });
  mnuDelete->Visible = false;
  line(root);
  mnuaddtofavourites = item(root, "mnuaddtofavourites", "Add to Favourites");
}

// Brings the ticks in line with the settings just before the menu shows. Edit mode works on a
// fixed view, so the items that would filter, group or sort it are disabled, and Delete appears
// instead. The audio/video split needs root nodes to split, so it is offered for groupings 2 and 3
// only.
void TframeDVBChannelList::ChannelPopupmenuPopup() {
  const TChannelListSettings& s = ChannelListSettings();
  const bool edit = EditMode();
  mnuExpand->Enabled = s.Grouping != 0;
  mnuCollapse->Enabled = s.Grouping != 0;
  mnuHide->Enabled = !edit;
  mnuTV->Checked = s.HasFilter(core::TFilterTypes::ftTV);
  mnuRadio->Checked = s.HasFilter(core::TFilterTypes::ftRadio);
  mnuFreetoAir->Checked = s.HasFilter(core::TFilterTypes::ftFTA);
  mnuEncrypted->Checked = s.HasFilter(core::TFilterTypes::ftEncrypted);
  mnuFilter->Enabled = !edit;
  mnuAC3->Checked = s.HasFilter(core::TFilterTypes::ftAC3);
  mnuIsFavourite->Checked = s.HasFilter(core::TFilterTypes::ftFavorite);
  mnuGroupby->Enabled = !edit;
  vcl::TMenuItem* groups[4] = {mnuNone, mnuCategory, mnuSatCategory, mnuSatFrequency};
  for (int i = 0; i < 4; ++i) groups[i]->Checked = s.Grouping == i;
  mnuUseAudioVideoNodes->Enabled = (s.Grouping == 2 || s.Grouping == 3) && !edit;
  mnuUseAudioVideoNodes->Checked = s.UseAVID && !edit;
  mnuShowchannelnr->Checked = s.ShowChannelNr;
  mnuSortbyChannelname->Checked = s.SortChannels;
  mnuSortbyChannelname->Enabled = !edit;
  mnuSortbyCat->Checked = s.SortCategorie;
  mnuSortbyCat->Enabled = (s.Grouping == 1 || s.Grouping == 2) && !edit;
  mnuDelete->Visible = edit;
  TChannelData* d = Data(tvChannels->FocusedNode());
  mnuaddtofavourites->Enabled = !edit && d && (d->Kind == nkGroup || ChannelListIsChannelKind(d->Kind));
}

void TframeDVBChannelList::ChangedView() {
  Rebuild();
  if (OnChange) OnChange();
}

// A window set by the owner comes before the global one. Both may be null, so callers check the
// result.
streamengine::IVCRMainWindow* TframeDVBChannelList::Main() const {
  if (MainWindow) return MainWindow;
  return frmMain;
}

// The selection is remembered by id and not by pointer, so it can be looked up again after
// channels have been freed. Returns null when nothing is selected or the channel has left the
// list.
core::TBaseChannel* TframeDVBChannelList::SelectedChannel() const {
  if (selectedId_.empty()) return nullptr;
  core::TBaseChannel* c = core::GlobalChannelList().FindChannel(selectedId_);
  // The lookup takes the best partial match; only the channel itself will do.
  return c && c->ChannelId() == selectedId_ ? c : nullptr;
}

// The old selection is cleared first, so that exactly this node ends up selected; setting the
// focus alone would not promise that.
void TframeDVBChannelList::SetFocus(vcl::PVirtualNode node) {
  if (!node) return;
  tvChannels->ClearSelection();
  tvChannels->SetFocusedNode(node);
  tvChannels->SetSelected(node, true);
  tvChannels->ScrollIntoView(node);
}

void TframeDVBChannelList::SelectChannel(const core::TBaseChannel* channel) {
  // A pending rebuild means the nodes may name channels that are gone.
  if (!channel || rebuildPending_) return;
  // Matches by list position and APID instead of by address, so another object describing the same
  // channel finds its node. Comparing APID as well tells nodes with the same position apart. The
  // first match in tree order wins, and without one the focus stays.
  for (vcl::PVirtualNode n = tvChannels->GetFirst(); n; n = tvChannels->GetNext(n)) {
    TChannelData* d = Data(n);
    if (d && d->Channel && d->Channel->ListIndex == channel->ListIndex &&
        d->Channel->Tuning.APID == channel->Tuning.APID) {
      SetFocus(n);
      return;
    }
  }
}

// Compares addresses and never looks into the channel, so Rebuild may pass a pointer whose channel
// has been freed.
vcl::PVirtualNode TframeDVBChannelList::FindChannelNode(const core::TBaseChannel* channel) {
  for (vcl::PVirtualNode n = tvChannels->GetFirst(); n; n = tvChannels->GetNext(n)) {
    TChannelData* d = Data(n);
    if (d && d->Channel == channel) return n;
  }
  return nullptr;
}

// A search text must occur in the name before the filters are looked at. The TV, radio, free and
// encrypted filters hide what they name, whereas AC3 and favourite keep only what they name. They
// add up: with both TV and radio set, no channel is left.
bool TframeDVBChannelList::Accepts(const core::TBaseChannel& channel) const {
  if (searching_ && ChannelListUpper(channel.Name).find(searchUpper_) == std::string::npos) return false;
  const TChannelListSettings& s = ChannelListSettings();
  if (s.Filters == 0) return true;
  using core::TFilterTypes;
  const bool video = HasVideoFlag(channel);
  if (s.HasFilter(TFilterTypes::ftTV) && video) return false;
  if (s.HasFilter(TFilterTypes::ftRadio) && !video) return false;
  if (s.HasFilter(TFilterTypes::ftFTA) && !channel.IsEncrypted()) return false;
  if (s.HasFilter(TFilterTypes::ftEncrypted) && channel.IsEncrypted()) return false;
  if (s.HasFilter(TFilterTypes::ftAC3) && !channel.HasAC3()) return false;
  if (s.HasFilter(TFilterTypes::ftFavorite)) {
    const std::string id = channel.ChannelId();
    std::vector<std::string> ids;
    if (FavouriteIds) {
      ids = FavouriteIds();
    } else {
      std::string text;
      if (rtl::ReadFileBytes(core::GetConfigFile("favourites.ini", false), text)) {
        size_t start = 0;
        // Splits at line feeds and drops a carriage return before them: "A\r\nB" gives A and B.
        // The comparison with <= lets a last line without a line feed through, and the step to end
        // + 1 then ends the loop.
        while (start <= text.size()) {
          size_t end = text.find('\n', start);
          if (end == std::string::npos) end = text.size();
          std::string_view ln(text.data() + start, end - start);
          if (!ln.empty() && ln.back() == '\r') ln.remove_suffix(1);
          ids.emplace_back(ln);
          start = end + 1;
        }
      }
    }
    return std::any_of(ids.begin(), ids.end(), [&](const std::string& f) { return rtl::SameText(f, id); });
  }
  return true;
}

// Adds one channel below its root and group, creating these when needed. The cached nodes save a
// search while neighbouring channels share root and group. During a search the group stays null
// and the channels form a flat list. Rebuild must reset the caches before the first call, as they
// would point to nodes that Clear has freed.
void TframeDVBChannelList::AddChannelNode(core::TBaseChannel* channel) {
  const TChannelListSettings& s = ChannelListSettings();
  vcl::PVirtualNode group = nullptr;
  const bool video = HasVideoFlag(*channel);
  if (!searching_) {
    vcl::PVirtualNode parent = nullptr;
    if (s.Grouping == 2 || s.Grouping == 3) {
      // The flag is needed beside the text, because an empty root name is a valid value and would
      // match the empty cache. A new root also drops the cached group, since groups belong to one
      // parent.
      if (!cacheRootSet_ || channel->Root != cacheRootText_) {
        cacheRoot_ = FindOrAddRootNode(*tvChannels, channel->Root, s.UseAVID);
        cacheRootText_ = channel->Root;
        cacheRootSet_ = true;
        cacheParent_ = nullptr;
        cacheGroupSet_ = false;
      }
      // Relies on a split root having its TV node as the first child and its radio node as the
      // last.
      parent = s.UseAVID ? (video ? cacheRoot_->FirstChild : cacheRoot_->LastChild) : cacheRoot_;
    }
    if (s.Grouping == 1 || s.Grouping == 2 || s.Grouping == 3) {
      const std::string text = s.Grouping == 3 ? core::FrequencyText(channel->Tuning) : channel->Category;
      if (s.Grouping == 1) {
        if (!cacheGroupSet_ || text != cacheGroupText_) {
          cacheGroup_ = FindOrAddRootNode(*tvChannels, text, false);
          // The helper is made for roots, but in this grouping the category itself is the top
          // level, so its kind is changed to make it sort, rename and count as a group.
          Data(cacheGroup_)->Kind = nkGroup;
          cacheGroupText_ = text;
          cacheGroupSet_ = true;
        }
      } else if (!cacheGroupSet_ || text != cacheGroupText_ || parent != cacheParent_) {
        // The parent takes part in the test because a category can exist on both sides: after a TV
        // channel in "News", a radio channel in "News" has the same text but needs a group below
        // the radio node.
        cacheGroup_ = FindOrAddGroupNode(*tvChannels, parent, text);
        cacheGroupText_ = text;
        cacheParent_ = parent;
        cacheGroupSet_ = true;
      }
      group = cacheGroup_;
    }
  }
  TChannelData d;
  d.Channel = channel;
  d.Text = channel->Name;
  d.Kind = video ? nkTVChannel : nkRadioChannel;
  vcl::PVirtualNode node = tvChannels->AddChild(group, d);
  // Subchannel nodes exist at once, for the counts and images.
  for (int i = 1; i < channel->SubchannelCount(); ++i) {
    // Position 0 is the channel itself, already added, so the loop starts at 1. The child with
    // index 0 therefore shows subchannel 1, and MoveNode and DeleteNode add 1 to a node's index
    // for that reason.
    TChannelData sub;
    sub.Channel = channel->GetSubchannel(i);
    sub.Text = sub.Channel ? sub.Channel->Name : std::string();
    sub.Kind = nkSubchannel;
    tvChannels->AddChild(node, sub);
  }
}

// Sorts only when OnCompareNodes would order something. Otherwise the nodes stay in the order of
// the channel list, which edit mode depends on.
void TframeDVBChannelList::SortIfWanted() {
  const TChannelListSettings& s = ChannelListSettings();
  if (s.Grouping == 3 || s.SortChannels || ((s.Grouping == 1 || s.Grouping == 2) && s.SortCategorie))
    tvChannels->SortTree(0, vcl::TSortDirection::sdAscending);
}

// Builds the tree anew from the global channel list and puts the focus back on the channel that
// had it. While the panel is hidden the work is only noted and done once by Shown, however many
// changes arrive.
void TframeDVBChannelList::Rebuild() {
  if (hidden_) {
    rebuildPending_ = true;
    return;
  }
  // Compared by address only: a hidden panel's nodes may name freed channels.
  const core::TBaseChannel* keep = nullptr;
  if (TChannelData* d = Data(tvChannels->FocusedNode())) keep = d->Channel;
  tvChannels->BeginUpdate();
  // Clearing the tree may report a selection change. The flag makes tvChannelsChange ignore it, so
  // selectedId_ still names the chosen channel after the rebuild.
  rebuilding_ = true;
  tvChannels->Clear();
  rebuilding_ = false;
  count_ = 0;
  selectedIndex_ = -1;
  selectedName_.clear();
  // These point into the tree just cleared and must not be used by AddChannelNode.
  cacheRoot_ = cacheParent_ = cacheGroup_ = nullptr;
  cacheRootSet_ = cacheGroupSet_ = false;
  cacheRootText_.clear();
  cacheGroupText_.clear();
  searchUpper_ = ChannelListUpper(edSearch->Text);
  searching_ = !searchUpper_.empty();
  core::TChannelList& list = core::GlobalChannelList();
  vcl::PVirtualNode keepNode = nullptr;
  for (int i = 0; i < list.Count(); ++i) {
    core::TBaseChannel* c = list.GetChannel(i);
    if (!Accepts(*c)) continue;
    AddChannelNode(c);
    // Counts accepted channels; subchannels add nodes but are not counted.
    ++count_;
  }
  SortIfWanted();
  tvChannels->EndUpdate();
  const TChannelListSettings& s = ChannelListSettings();
  std::string filtered;
  if (s.Filters) {
    filtered = "filtered (";
    // Bit i of the filters stands for letter i of the string: with bits 0 and 2 set the caption
    // shows "filtered (TF)".
    for (unsigned i = 0; i < 7; ++i)
      if (s.Filters & (1u << i)) filtered += "TRFEAVC"[i];
    filtered += ")";
  }
  pnlChannelInfo->SetCaption(ChannelListFormat(core::DialogTexts()[9], &count_, filtered));
  // When the focused channel no longer passes the filter or has left the list, no node is found
  // and the tree stays without a focus.
  if (keep) keepNode = FindChannelNode(keep);
  if (keepNode) SetFocus(keepNode);
  rebuildPending_ = false;
}

void TframeDVBChannelList::tvChannelsGetText(vcl::PVirtualNode node, vcl::TColumnIndex column, std::string& text) {
  TChannelData* d = Data(node);
  if (!d) return;
  if (column == 0) {
    // The number is the position in the channel list, as in "[12]  Name", and is added for display
    // only; the node's stored text stays plain.
    if (ChannelListIsChannelKind(d->Kind) && ChannelListSettings().ShowChannelNr && d->Channel)
      text = "[" + std::to_string(d->Channel->ListIndex) + "]  " + d->Text;
    else
      text = d->Text;
    // A TV or radio node without children hides itself when its text is first asked for. DumpTree
    // depends on this.
    if (d->Kind == nkTVRadio && tvChannels->ChildCount(node) == 0 && tvChannels->IsVisible(node))
      tvChannels->SetVisible(node, false);
  } else if (column == 1) {
    // Roots and TV/radio nodes count the channels further down, because their direct children can
    // be groups; a group's children are its channels.
    if (d->Kind == nkRoot || d->Kind == nkTVRadio)
      text = std::to_string(CountChannelsBelow(*tvChannels, node));
    else if (d->Kind == nkGroup)
      text = std::to_string(tvChannels->ChildCount(node));
    else
      text.clear();
  }
}

// Records the selected channel's id, position and name. The old values are cleared first, so
// selecting a group leaves nothing selected. In edit mode the channel is recorded but not passed
// on, so arranging the list does not act on each click.
void TframeDVBChannelList::tvChannelsChange(vcl::PVirtualNode node) {
  if (rebuilding_) return;
  selectedId_.clear();
  selectedIndex_ = -1;
  selectedName_.clear();
  TChannelData* d = Data(node);
  if (!d || !d->Channel) return;
  selectedId_ = d->Channel->ChannelId();
  selectedIndex_ = d->Channel->ListIndex;
  selectedName_ = d->Channel->Name;
  if (!EditMode()) OnChannelChange(d->Channel);
}

// Does nothing for a node without a channel or when there is no main window. The hourglass covers
// the call, which returns before the cursor is set back.
void TframeDVBChannelList::PlayNodeChannel(vcl::PVirtualNode node) {
  TChannelData* d = Data(node);
  streamengine::IVCRMainWindow* main = Main();
  if (!d || !d->Channel || !main) return;
  vcl::Screen().SetCursor(vcl::TCursor::crHourGlass);
  main->PlayChannel(d->Channel, true);
  vcl::Screen().SetCursor(vcl::TCursor::crDefault);
}

void TframeDVBChannelList::tvChannelsKeyDown(win::WORD& key, vcl::TShiftState) {
  vcl::PVirtualNode node = tvChannels->FocusedNode();
  // While a name is being edited, Return and Delete belong to the edit field.
  if (!node || tvChannels->IsEditing()) return;
  if (key == win::VK_RETURN) {
    TChannelData* d = Data(node);
    if (d && d->Channel) {
      PlayNodeChannel(node);
      // Zero marks the key as used. Return on a group is not consumed and is left to the tree.
      key = 0;
    }
  } else if (key == win::VK_DELETE && EditMode()) {
    DeleteNode(node, true);
    key = 0;
  }
}

// A double click plays the node under the pointer, which need not be the focused one. Over empty
// space there is no node, and PlayNodeChannel then does nothing. In edit mode a double click does
// not play.
void TframeDVBChannelList::tvChannelsMouseDown(vcl::TMouseButton button, vcl::TShiftState shift, int x, int y) {
  if (button != vcl::TMouseButton::mbLeft || !(shift & vcl::ssDouble) || EditMode() || !tvChannels->FocusedNode())
    return;
  PlayNodeChannel(tvChannels->GetNodeAt(x, y));
}

void TframeDVBChannelList::edKeyPress(char32_t& key) {
  // Return has nothing to confirm, as the list already follows each change of the text.
  if (key == U'\r') key = 0;
}

// Decides whether a drop makes sense, so that TV and radio stay apart. Roots go among roots,
// channels to channels or groups of their own kind, and subchannels stay within their channel. It
// changes nothing and is asked again as the pointer moves.
bool TframeDVBChannelList::CanDrop(vcl::PVirtualNode source, vcl::PVirtualNode target) {
  if (!source || !target || source == target) return false;
  TChannelData* s = Data(source);
  TChannelData* t = Data(target);
  if (!s || !t) return false;
  auto kindOf = [this](vcl::PVirtualNode n) -> int {
    TChannelData* d = Data(n);
    return d ? d->Kind : -1;
  };
  switch (s->Kind) {
    case nkRoot:
      return t->Kind == nkRoot;
    case nkGroup: {
      // A group has no kind of its own, so its first child tells whether it holds TV or radio
      // channels.
      const int sourceChild = kindOf(tvChannels->GetFirstChild(source));
      if (t->Kind == nkTVRadio) {
        vcl::PVirtualNode first = tvChannels->GetFirstChild(target);
        // Goes two levels down: the target's first group, then that group's first channel. An
        // empty TV or radio node accepts no group.
        return first && kindOf(tvChannels->GetFirstChild(first)) == sourceChild;
      }
      return t->Kind == nkGroup && kindOf(tvChannels->GetFirstChild(target)) == sourceChild;
    }
    case nkTVChannel:
    case nkRadioChannel:
      // An empty group gives -1 here, which matches no channel kind, so it takes no channels.
      if (t->Kind == nkGroup) return kindOf(tvChannels->GetFirstChild(target)) == s->Kind;
      return t->Kind == s->Kind;
    case nkSubchannel: {
      vcl::PVirtualNode parent = tvChannels->NodeParent(source);
      return target == parent || (t->Kind == nkSubchannel && tvChannels->NodeParent(target) == parent);
    }
    default:
      return false;
  }
}

namespace {

// The channel first met going down the first-child chain.
core::TBaseChannel* ChannelListFirstChannel(vcl::TBaseVirtualTree& tree, vcl::PVirtualNode node) {
  for (vcl::PVirtualNode n = node; n; n = tree.GetFirstChild(n))
    if (TChannelData* d = ChannelData(tree, n); d && d->Channel) return d->Channel;
  return nullptr;
}

// Every channel and subchannel node below a node (and the node itself).
template <class F>
void ChannelListForChannels(vcl::TBaseVirtualTree& tree, vcl::PVirtualNode node, F f) {
  TChannelData* d = ChannelData(tree, node);
  if (d && d->Channel) f(*d);
  for (vcl::PVirtualNode n = tree.GetFirstChild(node); n; n = tree.GetNextSibling(n))
    ChannelListForChannels(tree, n, f);
}

// Looks for the address in the tree without reading through it, so it can be asked about a node
// that has been freed.
bool ChannelListIsLiveNode(vcl::TBaseVirtualTree& tree, vcl::PVirtualNode node) {
  if (!node) return false;
  for (vcl::PVirtualNode n = tree.GetFirst(); n; n = tree.GetNext(n))
    if (n == node) return true;
  return false;
}

}  // namespace

// Puts the global list into the order of the tree. The channels are taken out with their ownership
// and added again in the order their nodes are met; with A, B, C in the list and C, A in the tree
// the result is C, A, B. The objects themselves stay where they are, so the pointers in the nodes
// remain valid.
void TframeDVBChannelList::Renumber() {
  core::TChannelList& list = core::GlobalChannelList();
  std::vector<std::unique_ptr<core::TBaseChannel>> old = list.ClearLists();
  std::unordered_map<core::TBaseChannel*, size_t> slot;
  for (size_t i = 0; i < old.size(); ++i) slot[old[i].get()] = i;
  for (vcl::PVirtualNode n = tvChannels->GetFirst(); n; n = tvChannels->GetNext(n)) {
    TChannelData* d = Data(n);
    if (!d || !ChannelListIsChannelKind(d->Kind) || !d->Channel) continue;
    auto it = slot.find(d->Channel);
    // An empty slot has already been added, which keeps a channel from entering the list twice.
    if (it == slot.end() || !old[it->second]) continue;
    list.Add(std::move(old[it->second]));
  }
  // Channels the tree does not show keep their order behind the rest.
  for (auto& c : old)
    if (c) list.Add(std::move(c));
}

// Carries out a drop in three steps: change the channels' root, category or subchannels, move the
// node, then renumber the list from the tree. The kinds are expected to fit as CanDrop demands;
// only the existence of both nodes is checked again here.
void TframeDVBChannelList::MoveNode(vcl::PVirtualNode source, vcl::PVirtualNode target) {
  // The nodes come from a drag that began earlier: either may be gone by now.
  if (!ChannelListIsLiveNode(*tvChannels, source) || !ChannelListIsLiveNode(*tvChannels, target) || source == target)
    return;
  TChannelData* s = Data(source);
  TChannelData* t = Data(target);
  vcl::TVTNodeAttachMode mode = vcl::TVTNodeAttachMode::amAddChildLast;
  if (s->Kind == t->Kind) {
    // Between nodes of one parent the source takes the target's place. In A, B, C, dragging C onto
    // A gives C, A, B and dragging A onto C gives B, C, A. Coming from another parent, it goes in
    // front of the target.
    bool below = false;
    for (vcl::PVirtualNode n = tvChannels->GetNext(target); n; n = tvChannels->GetNext(n))
      if (n == source) {
        below = true;
        break;
      }
    mode = tvChannels->NodeParent(source) != tvChannels->NodeParent(target) || below
               ? vcl::TVTNodeAttachMode::amInsertBefore
               : vcl::TVTNodeAttachMode::amInsertAfter;
  }
  bool moveNode = true;
  switch (s->Kind) {
    case nkGroup: {
      // The moved group takes over the root of the place it lands in, read from the first channel
      // found there. With no channel below the target the root becomes empty.
      core::TBaseChannel* first = ChannelListFirstChannel(*tvChannels, target);
      const std::string root = first ? first->Root : std::string();
      ChannelListForChannels(*tvChannels, source, [&](TChannelData& d) { d.Channel->SetRoot(root); });
      break;
    }
    case nkTVChannel:
    case nkRadioChannel:
      if (t->Kind == nkGroup) {
        s->Channel->SetCategory(t->Text);
        if (core::TBaseChannel* first = ChannelListFirstChannel(*tvChannels, target)) s->Channel->SetRoot(first->Root);
      } else if (ChannelListIsChannelKind(t->Kind)) {
        // The same service with an APID the target lacks is another sound track, so the channel
        // becomes a subchannel of the target. One that has subchannels itself is not merged but
        // moved as a whole.
        if (core::SameService(s->Channel->Tuning, t->Channel->Tuning) && tvChannels->ChildCount(source) == 0 &&
            t->Channel->IndexOfAPID(s->Channel->Tuning.APID) == -1) {
          // Ownership goes from the list to the target channel. The node turns into a subchannel
          // node and is added as the last child, to match.
          std::unique_ptr<core::TBaseChannel> taken = core::GlobalChannelList().Extract(s->Channel);
          if (taken) t->Channel->AddSubchannel(taken.release());
          s->Kind = nkSubchannel;
          mode = vcl::TVTNodeAttachMode::amAddChildLast;
        } else {
          s->Channel->SetCategory(t->Channel->Category);
          s->Channel->SetRoot(t->Channel->Root);
        }
      }
      break;
    case nkSubchannel: {
      // Subchannels swap places instead of moving. Dropping on the parent makes the source the
      // main one at position 0; otherwise both indexes are raised by 1, so children 0 and 2 swap
      // positions 1 and 3. The nodes stay and exchange their texts.
      vcl::PVirtualNode parent = tvChannels->NodeParent(source);
      TChannelData* p = Data(parent);
      if (!p || !p->Channel) return;
      if (target == parent)
        p->Channel->SwapSubchannels(0, int(source->Index) + 1);
      else
        p->Channel->SwapSubchannels(int(target->Index) + 1, int(source->Index) + 1);
      std::swap(s->Text, t->Text);
      moveNode = false;
      break;
    }
    default:
      break;
  }
  if (moveNode) tvChannels->MoveTo(source, target, mode);
  // Must follow the move, because the new order is read from the tree.
  Renumber();
  // The nodes are used before the announcement: a panel outside edit mode
  // rebuilds on it, which frees them.
  SetFocus(source);
  // Opens the node the source now lies in, so the moved entry can be seen.
  vcl::PVirtualNode expand = tvChannels->NodeParent(source) == target ? target : tvChannels->NodeParent(source);
  if (expand) tvChannels->SetExpanded(expand, true);
  AnnounceChange();
}

// Writes a new name to where it is stored. Roots and groups have no object of their own: their
// name lives in the channels, so it is set in each channel and subchannel below. A channel's name
// is cut to the length the list can hold.
void TframeDVBChannelList::RenameNode(vcl::PVirtualNode node, const std::string& text) {
  TChannelData* d = Data(node);
  if (!d) return;
  d->Text = text;
  if (!d->Channel) {
    const bool root = d->Kind == nkRoot;
    if (root || d->Kind == nkGroup)
      for (vcl::PVirtualNode n = tvChannels->GetFirstChild(node); n; n = tvChannels->GetNextSibling(n))
        ChannelListForChannels(*tvChannels, n, [&](TChannelData& c) {
          if (root)
            c.Channel->SetRoot(text);
          else
            c.Channel->SetCategory(text);
        });
  } else {
    d->Channel->Name = core::CutChars(text, core::ChannelNameLength);
  }
  // Renaming does not move the selection, so the remembered id and name are refreshed by hand.
  // This comes before the announcement, which may free the node.
  tvChannelsChange(node);
  AnnounceChange();
}

void TframeDVBChannelList::DeleteNode(vcl::PVirtualNode node, bool confirm) {
  TChannelData* d = Data(node);
  if (!d) return;
  // Asks only when other nodes would go along with this one; a node without children is deleted at
  // once.
  if (confirm && tvChannels->ChildCount(node) > 0) {
    const std::string question = ChannelListFormat(core::DialogTexts()[3], nullptr, tvChannels->NodeText(node, 0));
    if (vcl::MessageBox(question, Caption, vcl::MB_ICONQUESTION | vcl::MB_OKCANCEL) != vcl::IDOK) return;
  }
  // Chosen while the node still has neighbours: the next sibling, else the previous one, else the
  // parent. For a single root it stays null and the focus is left alone.
  vcl::PVirtualNode next = tvChannels->GetNextSibling(node);
  if (!next) next = tvChannels->GetPreviousSibling(node);
  if (!next) next = tvChannels->NodeParent(node);
  if (d->Kind == nkSubchannel) {
    TChannelData* p = Data(tvChannels->NodeParent(node));
    if (p && p->Channel) p->Channel->DeleteSubchannel(int(node->Index) + 1);
    tvChannels->DeleteNode(node);
  } else {
    // Collects the channels before any node is freed, as the nodes are the only way to them. The
    // walk stops at each channel: its subchannels belong to it and must not be deleted from the
    // list separately.
    std::vector<core::TBaseChannel*> doomed;
    std::vector<vcl::PVirtualNode> stack{node};
    while (!stack.empty()) {
      vcl::PVirtualNode n = stack.back();
      stack.pop_back();
      TChannelData* nd = Data(n);
      if (nd && ChannelListIsChannelKind(nd->Kind) && nd->Channel) {
        doomed.push_back(nd->Channel);
        continue;
      }
      for (vcl::PVirtualNode c = tvChannels->GetFirstChild(n); c; c = tvChannels->GetNextSibling(c)) stack.push_back(c);
    }
    // The nodes go before their channels, so no node names a freed channel.
    if (d->Kind == nkTVRadio)
      tvChannels->DeleteChildren(node);
    else
      tvChannels->DeleteNode(node);
    for (core::TBaseChannel* c : doomed) core::GlobalChannelList().Delete(c);
  }
  // When a TV or radio node was chosen, only its children went, and the focus still moves to its
  // neighbour.
  SetFocus(next);
  AnnounceChange();
}

// The last step of each change made in the tree. This panel ignores the channel announcement in
// edit mode, so its own nodes survive while other listeners catch up.
void TframeDVBChannelList::AnnounceChange() {
  // Renames and swaps change the channels, not the list: mark it all the same.
  core::GlobalChannelList().SetModified();
  uNotify::TNotifier& n = uNotify::GetNotifier();
  n.Notify(uNotify::NotifyKindChannels, -1, -1);
  n.Notify(uNotify::NotifyKindGeneral, uNotify::NotifyChannelDataChanged, -1);
}

void TframeDVBChannelList::ChannelsChanged() {
  if (hidden_) {
    rebuildPending_ = true;
    return;
  }
  Rebuild();
  // Rebuild restores the focus when it can; only without one does the channel now playing get
  // selected.
  if (!tvChannels->FocusedNode())
    if (streamengine::IVCRMainWindow* main = Main(); main && main->Channel()) SelectChannel(main->Channel());
}

void TframeDVBChannelList::Retranslate() {
  core::TranslateForm(*this);
  translated_ = true;
}

// In edit mode the tree is where the changes come from, and a rebuild would throw away the nodes
// being worked on. A language change while hidden is noted and made up for in Shown.
void TframeDVBChannelList::Notify(uint8_t kind, int32_t code, int32_t, bool&) {
  if (kind == uNotify::NotifyKindChannels) {
    if (!EditMode()) ChannelsChanged();
  } else if (kind == uNotify::NotifyKindLanguage && code == uNotify::NotifyLanguageChanged) {
    if (hidden_)
      translated_ = false;
    else
      Retranslate();
  }
}

void TframeDVBChannelList::VisibleChanging(bool visible) {
  vcl::TFrame::VisibleChanging(visible);
  if (!visible) {
    hidden_ = true;
    return;
  }
  Shown();
}

// The order matters: Rebuild does nothing but note itself while hidden_ is set, and SelectChannel
// refuses while a rebuild is pending.
void TframeDVBChannelList::Shown() {
  hidden_ = false;
  if (!translated_) Retranslate();
  if (rebuildPending_) Rebuild();
  if (streamengine::IVCRMainWindow* main = Main(); main && main->Channel()) SelectChannel(main->Channel());
}

// Edit mode needs the unfiltered, unsorted tree by root and category, because Renumber takes the
// list order from it. The user's view is saved on entering and put back on leaving.
void TframeDVBChannelList::mnuEditmodeClick() {
  TChannelListSettings& s = ChannelListSettings();
  if (mnuEditmode->Checked) {
    saved_ = s;
    savedSearch_ = edSearch->Text;
    s.Grouping = 2;
    s.SortCategorie = false;
    s.SortChannels = false;
    s.Filters = 0;
    s.UseAVID = true;
    pnlFilter->SetVisible(false);
    edSearch->SetText("");
  } else {
    // Copied field by field and not as a whole, so that a change to the channel number display
    // made during editing is kept.
    s.Grouping = saved_.Grouping;
    s.SortCategorie = saved_.SortCategorie;
    s.SortChannels = saved_.SortChannels;
    s.Filters = saved_.Filters;
    s.UseAVID = saved_.UseAVID;
    edSearch->SetText(savedSearch_);
    pnlFilter->SetVisible(true);
  }
  // Needed even though a changed search text rebuilds by itself: with an empty search before and
  // after, nothing else would apply the new settings.
  Rebuild();
}

// Gives the visible tree as text, two spaces per level, with the count after a bar, as in "  News
// | 12".
std::string TframeDVBChannelList::DumpTree() {
  std::string out;
  for (vcl::PVirtualNode n = tvChannels->GetFirst(); n; n = tvChannels->GetNext(n)) {
    std::string t0, t1;
    // Asked before the visibility test, because asking for the text is what hides an empty TV or
    // radio node.
    tvChannelsGetText(n, 0, t0);
    tvChannelsGetText(n, 1, t1);
    if (!tvChannels->IsVisible(n)) continue;
    out += std::string(size_t(tvChannels->NodeLevel(n)) * 2, ' ') + t0;
    if (!t1.empty()) out += " | " + t1;
    out += "\n";
  }
  return out;
}

}  // namespace ui
