// The options dialog's Decoder page: for each media-type group the decoder
// the graph builder inserts first, chosen in a drop-down right in the tree.
#include <charconv>

#include "playback/graph/UVxGBMediaTypes.h"
#include "ui/dialogs/UOptions.h"
#include "ui/dialogs/UPlaceControl.h"

namespace ui {

namespace gb = playback::graph;

namespace {

// These indexes follow the order of the AddColumn calls in BuildDecoderPage. Text, painting and
// editing all go by them, so a column moved there has to move here as well.
constexpr vcl::TColumnIndex kDecoderGroupColumn = 0;
constexpr vcl::TColumnIndex kDecoderAvailableColumn = 1;
constexpr vcl::TColumnIndex kDecoderPreferredColumn = 2;
constexpr gdi::TColor kDecoderSelectionColor = 0xFFDCC8;
constexpr char kDecoderAutoText[] = "(0) - AUTO";

// The number shown is one-based because 0 belongs to the "AUTO" entry. DecoderChoiceIndex reads
// only this number back, so two decoders with the same name stay distinct.
std::string DecoderChoiceText(int number, const std::string& name) {
  return "(" + std::to_string(number) + ") - " + name;
}

// "(n) - name" gives n - 1; text that holds no number gives -1.
int DecoderChoiceIndex(const std::string& text) {
  // Empty text is turned away first, as the substr(1) below would throw on it.
  if (text.empty()) return -1;
  // The first character is dropped unseen and the digits run up to the ")". "(3) - X" leaves "3"
  // and gives index 2; "(0) - AUTO" gives -1, the same value as unreadable text, so both end as
  // "Auto".
  const std::string rest = text.substr(1);
  const std::string digits = rest.substr(0, rest.find(')'));
  int n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // The number must fill the whole bracket: "(2x) - X" stops at the "x" and gives -1 instead of
  // index 1.
  if (ec != std::errc() || end != digits.data() + digits.size()) return -1;
  return n - 1;
}

}  // namespace

void TfrmOptions::BuildDecoderPage() {
  PFTree = PlaceControl<vcl::TVirtualStringTree>(TabSheet6, this, "PFTree", 4, 66, 504, 330);
  PFTree->Tag = 1;  // the rows are settings, not texts
  PFTree->Header.Visible = true;
  PFTree->Header.AddColumn("Group", 180);
  PFTree->Header.AddColumn("Available", 70).Alignment = vcl::THAlign::Center;
  PFTree->Header.AddColumn("Preferred", 228);
  PFTree->Header.MainColumn = kDecoderPreferredColumn;
  PFTree->DefaultNodeHeight = 21;
  PFTree->TreeOptions.FullRowSelect = true;
  PFTree->TreeOptions.Editable = true;
  PFTree->TreeOptions.ShowRoot = false;
  PFTree->TreeOptions.ShowButtons = false;
  PFTree->TreeOptions.ShowTreeLines = false;
  PFTree->Colors.FocusedSelectionColor = kDecoderSelectionColor;
  PFTree->Colors.UnfocusedSelectionColor = kDecoderSelectionColor;
  PFTree->Colors.FocusedSelectionTextColor = gdi::clBlack;
  PFTree->Colors.UnfocusedSelectionTextColor = gdi::clBlack;

  PFTree->OnGetText = [this](vcl::PVirtualNode node, vcl::TColumnIndex column, vcl::TVSTTextType, std::string& text) {
    PFTreeGetText(node, column, text);
  };
  PFTree->OnPaintText = [this](gdi::TCanvas& canvas, vcl::PVirtualNode node, vcl::TColumnIndex column,
                               vcl::TVSTTextType) { PFTreePaintText(canvas, node, column); };
  PFTree->OnAfterItemPaint = [this](gdi::TCanvas& canvas, vcl::PVirtualNode node, const gdi::TRect& r) {
    PFTreeAfterItemPaint(canvas, node, r);
  };
  PFTree->OnFocusChanged = [this](vcl::PVirtualNode node, vcl::TColumnIndex column) {
    PFTreeFocusChanged(node, column);
  };
  PFTree->OnEditing = [this](vcl::PVirtualNode node, vcl::TColumnIndex column, bool& allowed) {
    PFTreeEditing(node, column, allowed);
  };
  PFTree->OnCreateEditor = [this](vcl::PVirtualNode node, vcl::TColumnIndex column,
                                  std::unique_ptr<vcl::IVTEditLink>& link) { PFTreeCreateEditor(node, column, link); };
  PFTree->OnNewText = [this](vcl::PVirtualNode node, vcl::TColumnIndex column, const std::string& text) {
    PFTreeNewText(node, column, text);
  };
  // The handler holds the tree itself and not the form, since rows can still be freed when the
  // form's own members are no longer usable.
  vcl::TBaseVirtualTree* tree = PFTree;
  PFTree->OnFreeNode = [tree](vcl::PVirtualNode node) { PFTreeFreeNode(*tree, node); };
}

// Rows are read from gb::MTGSettings, while a choice is written to MTGCopy; the row's Group index
// links the two by position. Each group also gets a separator row below it, so a node's position
// in the tree is not its group index.
void TfrmOptions::FillDecoderTree() {
  // The size has to be known before the first AddChild, because each node carries a whole
  // TDecoderNodeData.
  PFTree->SetNodeDataSize(int(sizeof(TDecoderNodeData)));
  PFTree->BeginUpdate();
  PFTree->Clear();
  for (size_t i = 0; i < gb::MTGSettings.Groups.size(); ++i) {
    const gb::TMediaTypeGroup& group = gb::MTGSettings.Groups[i];
    TDecoderNodeData row;
    row.Name = group.Name;
    gb::GetGroupFilters(group, row.Filters);
    row.Available = !row.Filters.Items.empty();
    row.Group = int(i);
    // The preferred decoder is found by CLSID, not by name. The loop runs to the end, so of
    // several equal CLSIDs the last one counts; with no match Selected stays -1 and the row shows
    // "Auto".
    for (size_t f = 0; f < row.Filters.Items.size(); ++f)
      if (row.Filters.Items[f].CLSID == group.Preferred.CLSID) row.Selected = int(f);
    PFTree->InitNode(PFTree->AddChild(nullptr, row));

    TDecoderNodeData separator;
    separator.Separator = true;
    vcl::PVirtualNode s = PFTree->AddChild(nullptr, separator);
    PFTree->SetDisabled(s, true);
    // The height of 6 leaves room for the line that PFTreeAfterItemPaint draws 3 pixels below the
    // row's top.
    PFTree->SetNodeHeight(s, 6);
  }
  PFTree->EndUpdate();
}

void TfrmOptions::PFTreeGetText(vcl::PVirtualNode node, vcl::TColumnIndex column, std::string& text) {
  text.clear();
  const auto* d = PFTree->GetNodeData<TDecoderNodeData>(node);
  if (!d || d->Separator) return;
  switch (column) {
    case kDecoderGroupColumn:
      text = d->Name;
      break;
    case kDecoderAvailableColumn:
      text = d->Available ? "OK" : "FAILED";
      break;
    case kDecoderPreferredColumn:
      // Index 0 is shown as "(1) - name". The editor builds its items with the same function and
      // constant, so the cell's text equals one of them.
      if (d->Selected < 0 || d->Selected >= int(d->Filters.Items.size()))
        text = kDecoderAutoText;
      else
        text = DecoderChoiceText(d->Selected + 1, d->Filters.Items[size_t(d->Selected)].Name);
      break;
    default:
      break;
  }
}

// Each case sets both colour and style, so a cell does not inherit the font of the cell painted
// before it.
void TfrmOptions::PFTreePaintText(gdi::TCanvas& canvas, vcl::PVirtualNode node, vcl::TColumnIndex column) {
  const auto* d = PFTree->GetNodeData<TDecoderNodeData>(node);
  if (!d || d->Separator) return;
  switch (column) {
    case kDecoderGroupColumn:
      canvas.Font.Color = gdi::clBlack;
      canvas.Font.Style = gdi::fsBold;
      break;
    case kDecoderAvailableColumn:
      canvas.Font.Color = d->Available ? gdi::RGB(0, 128, 0) : gdi::clRed;
      canvas.Font.Style = gdi::fsBold;
      break;
    default:
      canvas.Font.Color = gdi::clBlack;
      canvas.Font.Style = 0;
      break;
  }
}

void TfrmOptions::PFTreeAfterItemPaint(gdi::TCanvas& canvas, vcl::PVirtualNode node, const gdi::TRect& r) {
  const auto* d = PFTree->GetNodeData<TDecoderNodeData>(node);
  if (!d || !d->Separator || r.Width() <= 0) return;
  // A thin line that fades from grey into the row's background.
  const int y = r.Top + 3;
  const int w = r.Width();
  constexpr int kSteps = 32;
  for (int i = 0; i < kSteps; ++i) {
    // Each step ends where the next begins, so rounding leaves no gaps. With a width of 100 the
    // first steps cover 0 to 3 and 3 to 6, the last one 96 to 100; in a row narrower than 32
    // pixels some steps are simply empty.
    const int x0 = r.Left + w * i / kSteps, x1 = r.Left + w * (i + 1) / kSteps;
    // Dividing by kSteps - 1 lets the last step reach pure white: step 0 gives 128, step 16 gives
    // 193 and step 31 gives 255.
    const auto v = uint8_t(128 + (255 - 128) * i / (kSteps - 1));
    canvas.Brush.Style = gdi::TBrushStyle::bsSolid;
    canvas.Brush.Color = gdi::RGB(v, v, v);
    canvas.FillRect(gdi::Rect(x0, y, x1, y + 1));
  }
}

// Focusing a decoder row in whatever column opens the drop-down in the Preferred column, so no
// separate edit command is needed.
void TfrmOptions::PFTreeFocusChanged(vcl::PVirtualNode node, vcl::TColumnIndex) {
  const auto* d = PFTree->GetNodeData<TDecoderNodeData>(node);
  if (d && !d->Separator) PFTree->EditNode(node, kDecoderPreferredColumn);
}

// Consent is given without a check here; PFTreeFocusChanged opens the editor on decoder rows only,
// and PFTreeNewText drops text meant for a separator or another column.
void TfrmOptions::PFTreeEditing(vcl::PVirtualNode, vcl::TColumnIndex, bool& allowed) { allowed = true; }

// "Auto" comes first and the decoders follow in the order of Filters. That order is what lets the
// number in a chosen item lead back to the right decoder. Ownership of the finished editor passes
// to the caller through link.
void TfrmOptions::PFTreeCreateEditor(vcl::PVirtualNode node, vcl::TColumnIndex,
                                     std::unique_ptr<vcl::IVTEditLink>& link) {
  auto combo = std::make_unique<vcl::TComboEditLink>();
  combo->Items.push_back(kDecoderAutoText);
  if (const auto* d = PFTree->GetNodeData<TDecoderNodeData>(node))
    for (size_t n = 0; n < d->Filters.Items.size(); ++n)
      combo->Items.push_back(DecoderChoiceText(int(n) + 1, d->Filters.Items[n].Name));
  link = std::move(combo);
}

void TfrmOptions::PFTreeNewText(vcl::PVirtualNode node, vcl::TColumnIndex column, const std::string& text) {
  if (column != kDecoderPreferredColumn) return;
  auto* d = PFTree->GetNodeData<TDecoderNodeData>(node);
  if (!d || d->Separator) return;
  // With three decoders, "(2) - X" selects index 1, while "(9) - X" gives 8 and is reset to -1 by
  // the range check that follows.
  d->Selected = DecoderChoiceIndex(text);
  // A number past the row's decoders names none: "Auto", not a read past the list.
  if (d->Selected < 0 || d->Selected >= int(d->Filters.Items.size())) d->Selected = -1;
  // The group copy may have been reshaped on the MediaTypes page since the tree was filled.
  if (d->Group < 0 || d->Group >= int(MTGCopy.Groups.size())) return;
  // The choice lands in the dialog's working copy, not in gb::MTGSettings. "Auto" is stored as
  // AutoFilterItem, so an earlier preference is overwritten and not left standing.
  MTGCopy.Groups[size_t(d->Group)].Preferred =
      d->Selected < 0 ? gb::AutoFilterItem : d->Filters.Items[size_t(d->Selected)];
}

// The explicit destructor call releases the row's name and decoder list but not the node's memory,
// which stays with the tree. It must run once for each row, separators included, as they hold a
// TDecoderNodeData too.
void TfrmOptions::PFTreeFreeNode(vcl::TBaseVirtualTree& tree, vcl::PVirtualNode node) {
  if (auto* d = tree.GetNodeData<TDecoderNodeData>(node)) d->~TDecoderNodeData();
}

}  // namespace ui
