// The options dialog's pages that are hidden at creation: Enhanced and
// Visuals hold nothing that is loaded or saved; Blacklist and MediaTypes show
// and edit the dialog's blacklist and media-type group copies.
#include <algorithm>
#include <charconv>

#include "platform/rtl/Strings.h"
#include "playback/graph/UVxGBMediaTypes.h"
#include "ui/dialogs/UOptions.h"
#include "ui/dialogs/UPlaceControl.h"
#include "ui/dialogs/USelectMediatype.h"

namespace ui {

namespace gb = playback::graph;

namespace {

// The label is returned, but the calls on these pages ignore it: the form is its owner, so no
// member has to keep it.
vcl::TLabel* HiddenPageLabel(vcl::TWinControl* parent, vcl::TComponent* owner, const char* name, const char* caption,
                             int x, int y, int w = 120) {
  auto* l = PlaceControl<vcl::TLabel>(parent, owner, name, x, y, w, 16);
  l->SetCaption(caption);
  return l;
}

// The names keep the order of the items, which lets a list row serve directly as an index into the
// same vector.
rtl::TStringList HiddenPageNames(const std::vector<gb::TFilterItem>& items) {
  rtl::TStringList names;
  for (const auto& item : items) names.Add(item.Name);
  return names;
}

}  // namespace

bool TfrmOptions::IsMulticastAddress(std::string_view text) {
  std::vector<std::string_view> parts;
  for (size_t from = 0;;) {
    const size_t dot = text.find('.', from);
    // Empty parts are kept on purpose. "224.0.0." gives four parts, the last one empty, and is
    // refused below; skipping empty parts would let "224..0.0.1" through.
    parts.push_back(text.substr(from, dot == std::string_view::npos ? std::string_view::npos : dot - from));
    if (dot == std::string_view::npos) break;
    from = dot + 1;
  }
  if (parts.size() != 4) return false;
  int first = -1;
  for (std::string_view p : parts) {
    int v = 0;
    const auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), v);
    // from_chars accepts a minus sign and stops at the first foreign character, hence the tests
    // for a negative value and for the end of the part. "1a" parses as 1 but does not reach the
    // end.
    if (p.empty() || p.size() > 3 || ec != std::errc() || end != p.data() + p.size() || v < 0 || v > 255) return false;
    // -1 means that no part has been read yet. Valid values are 0 or more, so this takes the first
    // part and no later one.
    if (first < 0) first = v;
  }
  return first >= 224 && first <= 239;
}

void TfrmOptions::BuildHiddenPages() {
  // Enhanced.
  gbMulticast = PlaceControl<vcl::TGroupBox>(Tabsheet7, this, "gbMulticast", 12, 72, 486, 110);
  gbMulticast->SetCaption(" Multicast Streaming Settings ");
  HiddenPageLabel(gbMulticast, this, "lblNetInterface", "Network Interface:", 12, 26);
  cbNetInterface = PlaceControl<vcl::TComboBox>(gbMulticast, this, "cbNetInterface", 140, 22, 330, 21);
  cbNetInterface->Style = vcl::TComboBoxStyle::csDropDownList;
  HiddenPageLabel(gbMulticast, this, "lblMulticastIP", "IP Address:", 12, 54);
  edMulticastIP = PlaceControl<vcl::TEdit>(gbMulticast, this, "edMulticastIP", 140, 50, 120, 21);
  edMulticastIP->SetText("239.255.0.1");
  HiddenPageLabel(gbMulticast, this, "lblMulticastPort", "Port:", 12, 82);
  edMulticastPort = PlaceControl<vcl::TEdit>(gbMulticast, this, "edMulticastPort", 140, 78, 60, 21);
  edMulticastPort->SetText("1234");
  // Only a multicast address is taken; anything else goes back to the last one.
  auto lastAddress = std::make_shared<std::string>(edMulticastIP->Text);
  edMulticastIP->OnExit = [this, lastAddress] {
    if (IsMulticastAddress(edMulticastIP->Text))
      *lastAddress = edMulticastIP->Text;
    else
      edMulticastIP->SetText(*lastAddress);
  };
  gbSiehFern = PlaceControl<vcl::TGroupBox>(Tabsheet7, this, "gbSiehFern", 12, 192, 486, 80);
  gbSiehFern->SetCaption(" SiehFern Info");
  pbSiehFern = PlaceControl<vcl::TProgressBar>(gbSiehFern, this, "pbSiehFern", 12, 26, 360, 18);
  btnSiehFernScan = PlaceControl<vcl::TButton>(gbSiehFern, this, "btnSiehFernScan", 390, 22, 80, 25);
  btnSiehFernScan->SetCaption("&Scan");

  // Blacklist.
  vcl::TTabSheet* b = TabSheet5;
  rbBlacklistIgnore = PlaceControl<vcl::TRadioButton>(b, this, "rbBlacklistIgnore", 12, 72, 480, 18);
  rbBlacklistIgnore->SetCaption("Do not use blacklisted filters at all");
  rbBlacklistAllow = PlaceControl<vcl::TRadioButton>(b, this, "rbBlacklistAllow", 12, 94, 480, 18);
  rbBlacklistAllow->SetCaption("Allow blacklisted filters to be used");
  chkBlacklistConfirm = PlaceControl<vcl::TCheckBox>(b, this, "chkBlacklistConfirm", 32, 116, 460, 18);
  chkBlacklistConfirm->SetCaption("Ask before a blacklisted filter is used");
  // Both buttons get the handler, since a click on either can change the choice. The question
  // before use only makes sense while blacklisted filters are allowed at all.
  for (vcl::TRadioButton* r : {rbBlacklistIgnore, rbBlacklistAllow})
    r->OnClick = [this] { chkBlacklistConfirm->SetEnabled(rbBlacklistAllow->Checked); };
  HiddenPageLabel(b, this, "lblBlacklisted", "Blacklisted Filters", 12, 142, 200);
  lbBlacklist = PlaceControl<vcl::TListBox>(b, this, "lbBlacklist", 12, 160, 236, 230);
  HiddenPageLabel(b, this, "lblAllFilters", "All Filters", 260, 142, 200);
  lbAllFilters = PlaceControl<vcl::TListBox>(b, this, "lbAllFilters", 260, 160, 236, 230);
  lbAllFilters->DragMode = vcl::TDragMode::dmAutomatic;
  // Only a drag that starts in the list of all filters is accepted, so entries of the blacklist
  // cannot be dropped onto itself.
  lbBlacklist->OnDragOver = [this](vcl::TControl* source, int, int, vcl::TDragState, bool& accept) {
    accept = source == lbAllFilters;
  };
  // The drop adds the row selected in the source list; where it lands does not matter, as
  // BlacklistAdd appends.
  lbBlacklist->OnDragDrop = [this](vcl::TControl* source, int, int) {
    if (source == lbAllFilters) BlacklistAdd(lbAllFilters->ItemIndex());
  };
  lbBlacklist->OnDblClick = [this] { BlacklistRemove(lbBlacklist->ItemIndex()); };
  // Delete does the same as a double click. With nothing selected the index is -1, which
  // BlacklistRemove refuses.
  lbBlacklist->OnKeyDown = [this](win::WORD& key, vcl::TShiftState) {
    if (key == win::VK_DELETE) BlacklistRemove(lbBlacklist->ItemIndex());
  };

  // MediaTypes.
  vcl::TTabSheet* m = TabSheet1;
  HiddenPageLabel(m, this, "lblGroups", "Groups", 12, 72);
  lbGroups = PlaceControl<vcl::TListBox>(m, this, "lbGroups", 12, 90, 150, 270);
  lbGroups->OnClick = [this] { ShowMediaTypeGroup(); };
  btnAddGroup = PlaceControl<vcl::TButton>(m, this, "btnAddGroup", 12, 366, 72, 23);
  btnAddGroup->SetCaption("Add");
  btnDeleteGroup = PlaceControl<vcl::TButton>(m, this, "btnDeleteGroup", 90, 366, 72, 23);
  btnDeleteGroup->SetCaption("Delete");
  HiddenPageLabel(m, this, "lblGroupName", "Name:", 174, 72);
  edGroupName = PlaceControl<vcl::TEdit>(m, this, "edGroupName", 174, 90, 322, 21);
  // Renames the selected group with each keystroke. Text put into the box by ShowMediaTypeGroup
  // equals the stored name, so the comparison ends the handler there and the list is not rebuilt
  // without need.
  edGroupName->OnChange = [this] {
    const int g = lbGroups->ItemIndex();
    if (g < 0 || g >= int(MTGCopy.Groups.size()) || MTGCopy.Groups[size_t(g)].Name == edGroupName->Text) return;
    MTGCopy.Groups[size_t(g)].Name = edGroupName->Text;
    ListMediaTypeGroups();
    lbGroups->SetItemIndex(g);
  };
  HiddenPageLabel(m, this, "lblMajorTypes", "Major Types", 174, 118);
  lbMajorTypes = PlaceControl<vcl::TListBox>(m, this, "lbMajorTypes", 174, 136, 322, 80);
  lbMajorTypes->OnClick = [this] { ShowSubTypes(); };
  btnAddMajorType = PlaceControl<vcl::TButton>(m, this, "btnAddMajorType", 174, 220, 72, 23);
  btnAddMajorType->SetCaption("Add");
  btnAddMajorType->OnClick = [this] { AddMediaType(true); };
  btnDeleteMajorType = PlaceControl<vcl::TButton>(m, this, "btnDeleteMajorType", 252, 220, 72, 23);
  btnDeleteMajorType->SetCaption("Delete");
  btnDeleteMajorType->OnClick = [this] { DeleteMediaType(true); };
  HiddenPageLabel(m, this, "lblSubTypes", "Sub Types", 174, 248);
  lbSubTypes = PlaceControl<vcl::TListBox>(m, this, "lbSubTypes", 174, 266, 322, 94);
  btnAddSubType = PlaceControl<vcl::TButton>(m, this, "btnAddSubType", 174, 366, 72, 23);
  btnAddSubType->SetCaption("Add");
  btnAddSubType->OnClick = [this] { AddMediaType(false); };
  btnDeleteSubType = PlaceControl<vcl::TButton>(m, this, "btnDeleteSubType", 252, 366, 72, 23);
  btnDeleteSubType->SetCaption("Delete");
  btnDeleteSubType->OnClick = [this] { DeleteMediaType(false); };
  btnAddGroup->OnClick = [this] {
    gb::TMediaTypeGroup group;
    // The default name counts from the current size: with three groups the new one is called
    // "MediaTypeGroup4".
    group.Name = "MediaTypeGroup" + std::to_string(MTGCopy.Groups.size() + 1);
    MTGCopy.Groups.push_back(group);
    // Count repeats the size of the vector and has to be set after each change to it; the same
    // holds for TypeCount and SubCount further down.
    MTGCopy.Count = int32_t(MTGCopy.Groups.size());
    ListMediaTypeGroups();
    // ListMediaTypeGroups leaves the first row selected, so the new last group is selected and
    // shown in a second step.
    lbGroups->SetItemIndex(MTGCopy.Count - 1);
    ShowMediaTypeGroup();
  };
  btnDeleteGroup->OnClick = [this] {
    const int g = lbGroups->ItemIndex();
    if (g < 0 || g >= int(MTGCopy.Groups.size())) return;
    MTGCopy.Groups.erase(MTGCopy.Groups.begin() + g);
    MTGCopy.Count = int32_t(MTGCopy.Groups.size());
    // Rebuilding the list moves the selection to the first remaining group and refills the name
    // and both type lists, so nothing of the deleted group stays on show.
    ListMediaTypeGroups();
  };

  // Visuals.
  vcl::TTabSheet* v = tsVisuals;
  HiddenPageLabel(v, this, "lblVisualsFolder", "Plugin Folder:", 12, 76);
  edVisualsFolder = PlaceControl<vcl::TEdit>(v, this, "edVisualsFolder", 120, 72, 376, 21);
  HiddenPageLabel(v, this, "lblVisuals", "Plugins:", 12, 104);
  lbVisuals = PlaceControl<vcl::TListBox>(v, this, "lbVisuals", 120, 104, 376, 200);
  HiddenPageLabel(v, this, "lblRenderSize", "Render Size:", 12, 316);
  cbRenderSize = PlaceControl<vcl::TComboBox>(v, this, "cbRenderSize", 120, 312, 120, 21);
  cbRenderSize->Style = vcl::TComboBoxStyle::csDropDownList;
  cbRenderSize->SetItemsCommaText("320x240,512x384,640x480");
  cbRenderSize->SetItemIndex(0);

  // Controls that hold values, not texts.
  for (vcl::TControl* c : std::initializer_list<vcl::TControl*>{
           cbNetInterface, edMulticastIP, edMulticastPort, lbBlacklist, lbAllFilters, lbGroups, edGroupName,
           lbMajorTypes, lbSubTypes, edVisualsFolder, lbVisuals, cbRenderSize})
    c->Tag = 1;
}

void TfrmOptions::LoadBlacklistPage() {
  (BlackListCopy.Ignore ? rbBlacklistIgnore : rbBlacklistAllow)->SetChecked(true);
  // The enabled state is set here as well and not left to the radio buttons' OnClick, so it is
  // right from the first display.
  chkBlacklistConfirm->SetEnabled(!BlackListCopy.Ignore);
  chkBlacklistConfirm->SetChecked(BlackListCopy.ShowConfirmation);
  // Sorting has to come before the names are listed. BlacklistAdd uses the row as an index into
  // AllFilters, and a later sort would make it pick another filter.
  gb::GetLegacyFilters(AllFilters);
  gb::SortFilterItems(AllFilters);
  lbAllFilters->SetItems(HiddenPageNames(AllFilters.Items));
  lbBlacklist->SetItems(HiddenPageNames(BlackListCopy.Filters.Items));
}

// Only the two choices are fetched here, because BlacklistAdd and BlacklistRemove change the
// copy's filters at once. The confirmation box is stored even while it is disabled, so its setting
// survives.
void TfrmOptions::StoreBlacklistPage() {
  BlackListCopy.Ignore = rbBlacklistIgnore->Checked;
  BlackListCopy.ShowConfirmation = chkBlacklistConfirm->Checked;
}

void TfrmOptions::BlacklistAdd(int allFiltersIndex) {
  if (allFiltersIndex < 0 || allFiltersIndex >= int(AllFilters.Items.size())) return;
  const gb::TFilterItem& item = AllFilters.Items[size_t(allFiltersIndex)];
  const auto& listed = BlackListCopy.Filters.Items;
  // Duplicates are recognised by name alone, since the name is all the list shows. A second drop
  // of the same filter changes nothing.
  if (std::any_of(listed.begin(), listed.end(), [&](const gb::TFilterItem& f) { return f.Name == item.Name; })) return;
  BlackListCopy.Filters.Add(item);
  // The row is appended just as the item was, so row and index in the copy stay equal, which
  // BlacklistRemove needs.
  lbBlacklist->AddItem(item.Name);
}

void TfrmOptions::BlacklistRemove(int index) {
  auto& items = BlackListCopy.Filters.Items;
  if (index < 0 || index >= int(items.size())) return;
  items.erase(items.begin() + index);
  // The erase goes straight to the vector, past the list's own Add, so Count has to be corrected
  // by hand.
  BlackListCopy.Filters.Count = int32_t(items.size());
  lbBlacklist->DeleteItem(index);
}

// Ends with the first group selected and shown. A caller that wants another group has to select it
// afterwards.
void TfrmOptions::ListMediaTypeGroups() {
  rtl::TStringList names;
  for (const auto& g : MTGCopy.Groups) names.Add(g.Name);
  lbGroups->SetItems(std::move(names));
  lbGroups->SetItemIndex(0);
  ShowMediaTypeGroup();
}

// Starts the chain from group to major types to sub types: each level fills its list, selects the
// first row and lets the next level follow. Without a valid group the name is cleared and both
// lists come out empty.
void TfrmOptions::ShowMediaTypeGroup() {
  const int g = lbGroups->ItemIndex();
  rtl::TStringList majors;
  if (g >= 0 && g < int(MTGCopy.Groups.size())) {
    edGroupName->SetText(MTGCopy.Groups[size_t(g)].Name);
    for (const auto& t : MTGCopy.Groups[size_t(g)].Types) majors.Add(gb::GuidToTypeName(gb::MajorTypeNames, t.MajorType));
  } else {
    edGroupName->SetText("");
  }
  lbMajorTypes->SetItems(std::move(majors));
  lbMajorTypes->SetItemIndex(0);
  ShowSubTypes();
}

// Both indexes are checked against the copy, so a group without major types gives an empty list
// and not a read past the end.
void TfrmOptions::ShowSubTypes() {
  const int g = lbGroups->ItemIndex(), t = lbMajorTypes->ItemIndex();
  rtl::TStringList subs;
  if (g >= 0 && g < int(MTGCopy.Groups.size()) && t >= 0 && t < int(MTGCopy.Groups[size_t(g)].Types.size()))
    for (const auto& sub : MTGCopy.Groups[size_t(g)].Types[size_t(t)].SubTypes)
      subs.Add(gb::GuidToTypeName(gb::SubTypeNames, sub));
  lbSubTypes->SetItems(std::move(subs));
}

void TfrmOptions::AddMediaType(bool major) {
  const int g = lbGroups->ItemIndex(), t = lbMajorTypes->ItemIndex();
  if (g < 0 || g >= int(MTGCopy.Groups.size())) return;
  gb::TMediaTypeGroup& group = MTGCopy.Groups[size_t(g)];
  // A sub type belongs to a major type, so adding one needs a selected row; a major type needs
  // only the group.
  if (!major && (t < 0 || t >= int(group.Types.size()))) return;
  std::string text;
  // The choice is made before anything changes, so a cancelled selection leaves the copy and the
  // lists untouched.
  if (!SelectMediaType(major ? gb::MajorTypeNames : gb::SubTypeNames, text)) return;
  if (major) {
    gb::TSimpleGroup simple;
    simple.MajorType = gb::TypeNameToGuid(gb::MajorTypeNames, text);
    group.Types.push_back(simple);
    group.TypeCount = int32_t(group.Types.size());
    ShowMediaTypeGroup();
    // ShowMediaTypeGroup has just selected the first major type. The new one is selected instead,
    // and the ShowSubTypes call at the end then lists its sub types, of which it has none yet.
    lbMajorTypes->SetItemIndex(group.TypeCount - 1);
  } else {
    gb::TSimpleGroup& simple = group.Types[size_t(t)];
    // The major type's row stays selected in this branch, so only the list of sub types needs to
    // be filled again.
    simple.SubTypes.push_back(gb::TypeNameToGuid(gb::SubTypeNames, text));
    simple.SubCount = int32_t(simple.SubTypes.size());
  }
  ShowSubTypes();
}

// Deleting a major type takes its sub types with it; deleting a sub type needs a valid row in both
// lists.
void TfrmOptions::DeleteMediaType(bool major) {
  const int g = lbGroups->ItemIndex(), t = lbMajorTypes->ItemIndex(), s = lbSubTypes->ItemIndex();
  if (g < 0 || g >= int(MTGCopy.Groups.size())) return;
  gb::TMediaTypeGroup& group = MTGCopy.Groups[size_t(g)];
  if (t < 0 || t >= int(group.Types.size())) return;
  if (major) {
    group.Types.erase(group.Types.begin() + t);
    group.TypeCount = int32_t(group.Types.size());
    // Later types move up by one: of three types with row 1 deleted, the former row 2 becomes row
    // 1. Filling the list again keeps rows and indexes equal.
    ShowMediaTypeGroup();
    return;
  }
  gb::TSimpleGroup& simple = group.Types[size_t(t)];
  if (s < 0 || s >= int(simple.SubTypes.size())) return;
  simple.SubTypes.erase(simple.SubTypes.begin() + s);
  simple.SubCount = int32_t(simple.SubTypes.size());
  ShowSubTypes();
}

}  // namespace ui
