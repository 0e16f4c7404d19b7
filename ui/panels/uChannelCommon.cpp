// Channel tree helpers and the shared view settings.
#include "ui/panels/uChannelCommon.h"

#include "core/USettings.h"

namespace ui {

// Bit i of Filters belongs to name i, and loading and saving both walk the array by that index.
// Reordering the names would change what a bit means, and renaming one would lose its stored
// value.
const char* const FilterTypeNames[7] = {"ftTV", "ftRadio", "ftFTA", "ftEncrypted", "ftAC3", "ftFavorite", "ftCanTune"};

// The object is created on the first call and lives until the program ends, so the reference can
// be kept. It holds the struct's defaults until LoadChannelListSettings() runs.
TChannelListSettings& ChannelListSettings() {
  static TChannelListSettings settings;
  return settings;
}

// Two spellings of one section: the settings store ignores case, and a new
// file keeps the spelling of the first write.
void LoadChannelListSettings() {
  core::TSettings& s = core::GetSettings();
  TChannelListSettings& v = ChannelListSettings();
  v.UseAVID = s.ReadBool("ChannelList", "UseAVID", true);
  v.Grouping = s.ReadInteger("ChannelList", "ItemIndex", 2);
  v.ShowChannelNr = s.ReadBool("Channellist", "ShowChannelNr", false);
  v.SortChannels = s.ReadBool("Channellist", "SortChannels", false);
  v.SortCategorie = s.ReadBool("Channellist", "SortCategorie", false);
  v.ShowEPG = s.ReadBool("ChannelList", "ShowEPG", true);
  // The mask is rebuilt from zero, so filters set before the load don't survive it. With only ftTV
  // and ftFavorite stored as true, it becomes 1 + 32 = 33.
  v.Filters = 0;
  for (unsigned i = 0; i < 7; ++i)
    if (s.ReadBool("Channellist", FilterTypeNames[i], false)) v.Filters = uint8_t(v.Filters | 1u << i);
}

void SaveChannelListSettings() {
  core::TSettings& s = core::GetSettings();
  const TChannelListSettings& v = ChannelListSettings();
  s.WriteBool("Channellist", "UseAVID", v.UseAVID);
  s.WriteInteger("Channellist", "ItemIndex", v.Grouping);
  s.WriteBool("Channellist", "ShowChannelNr", v.ShowChannelNr);
  s.WriteBool("Channellist", "SortChannels", v.SortChannels);
  s.WriteBool("Channellist", "SortCategorie", v.SortCategorie);
  s.WriteBool("ChannelList", "ShowEPG", v.ShowEPG);
  // Cleared filters are written as false too; otherwise an old true in the file would return at
  // the next load.
  for (unsigned i = 0; i < 7; ++i) s.WriteBool("Channellist", FilterTypeNames[i], v.Filters & (1u << i));
}

// The type asked for must be the one the node was created with. Callers check the result for null
// before using it.
TChannelData* ChannelData(vcl::TBaseVirtualTree& tree, vcl::PVirtualNode node) {
  return tree.GetNodeData<TChannelData>(node);
}

namespace {

vcl::PVirtualNode AddChannelTextNode(vcl::TBaseVirtualTree& tree, vcl::PVirtualNode parent, const std::string& text,
                                     int32_t kind) {
  TChannelData d;
  d.Text = text;
  d.Kind = kind;
  return tree.AddChild(parent, d);
}

}  // namespace

// Matches by text among the top-level nodes, so repeated calls with one name return the same node.
// The TV and Radio children are made only together with a new root; withTVRadio has no effect on
// one that already exists.
vcl::PVirtualNode FindOrAddRootNode(vcl::TBaseVirtualTree& tree, const std::string& text, bool withTVRadio) {
  for (vcl::PVirtualNode n = tree.RootNode()->FirstChild; n; n = n->NextSibling) {
    TChannelData* d = ChannelData(tree, n);
    if (d && d->Text == text) return n;
  }
  vcl::PVirtualNode root = AddChannelTextNode(tree, nullptr, text, nkRoot);
  if (withTVRadio) {
    AddChannelTextNode(tree, root, "TV", nkTVRadio);
    AddChannelTextNode(tree, root, "Radio", nkTVRadio);
  }
  return root;
}

// A null parent means the top level: the search then runs under the tree's hidden root, while
// AddChild is still given the null. Only direct children are compared, so the same text may appear
// under different parents.
vcl::PVirtualNode FindOrAddGroupNode(vcl::TBaseVirtualTree& tree, vcl::PVirtualNode parent, const std::string& text) {
  vcl::PVirtualNode p = parent ? parent : tree.RootNode();
  for (vcl::PVirtualNode n = p->FirstChild; n; n = n->NextSibling) {
    TChannelData* d = ChannelData(tree, n);
    if (d && d->Text == text) return n;
  }
  return AddChannelTextNode(tree, parent, text, nkGroup);
}

// Goes down through root and TV/Radio nodes and adds the direct child count of any other node it
// meets. For a root whose TV node has groups of 3 and 4 channels and whose Radio node is empty,
// the result is 7. Subchannels below those channels are not counted.
int CountChannelsBelow(vcl::TBaseVirtualTree& tree, vcl::PVirtualNode node) {
  int count = 0;
  for (vcl::PVirtualNode n = tree.GetFirstChild(node); n; n = tree.GetNextSibling(n)) {
    TChannelData* d = ChannelData(tree, n);
    if (d && (d->Kind == nkRoot || d->Kind == nkTVRadio))
      count += CountChannelsBelow(tree, n);
    else
      count += int(tree.ChildCount(n));
  }
  return count;
}

// The focused picture replaces the channel's own, so the encrypted mark is hidden while a channel
// has the focus. Root nodes look the same either way. A node without data, or of an unknown kind,
// keeps the index passed in.
void GetChannelImageIndex(vcl::TBaseVirtualTree& tree, vcl::PVirtualNode node, vcl::TVTImageKind,
                          vcl::TColumnIndex column, bool&, int& imageIndex) {
  if (column != 0) return;
  TChannelData* d = ChannelData(tree, node);
  if (!d) return;
  const bool focused = tree.FocusedNode() == node;
  auto channelImage = [&](bool radio) {
    // A node without a channel gets the unencrypted picture.
    const bool encrypted = d->Channel && d->Channel->IsEncrypted();
    return radio ? (encrypted ? 8 : 2) : (encrypted ? 1 : 0);
  };
  switch (d->Kind) {
    case nkRoot:
      imageIndex = 4;
      break;
    case nkGroup:
    case nkTVRadio:
      imageIndex = focused ? 7 : 6;
      break;
    case nkTVChannel:
      imageIndex = focused ? 5 : channelImage(false);
      break;
    case nkRadioChannel:
      imageIndex = focused ? 5 : channelImage(true);
      break;
    case nkSubchannel:
      imageIndex = focused ? 5 : channelImage(d->Channel && d->Channel->ChannelKind() == 2);
      break;
    default:
      break;
  }
}

namespace {

// Background of the strip, also given to AddStrip as its mask colour, so no picture may use it for
// a visible part.
constexpr gdi::TColor kChannelIconBack = gdi::RGB(255, 0, 255);

// In these drawing helpers x0 is the left edge of a 16-pixel cell, which is the image index times
// 16.
void ChannelIconTV(gdi::Bitmap& b, int x0, gdi::TColor frame) {
  b.FillRect({x0 + 1, 3, x0 + 15, 12}, frame);
  b.FillRect({x0 + 2, 4, x0 + 14, 11}, gdi::RGB(90, 150, 220));
  b.FillRect({x0 + 6, 12, x0 + 10, 14}, frame);
  b.FillRect({x0 + 4, 14, x0 + 12, 15}, frame);
}

void ChannelIconRadio(gdi::Bitmap& b, int x0, gdi::TColor body) {
  b.FillRect({x0 + 1, 6, x0 + 15, 14}, body);
  b.FillRect({x0 + 3, 8, x0 + 7, 12}, gdi::RGB(230, 230, 230));
  b.FillRect({x0 + 9, 8, x0 + 13, 9}, gdi::RGB(230, 230, 230));
  b.FillRect({x0 + 9, 10, x0 + 13, 11}, gdi::RGB(230, 230, 230));
  // The aerial rises to the right, two columns for each row, from (4, 5) to (12, 1) within the
  // cell.
  for (int i = 0; i < 5; ++i) b.SetColor(x0 + 4 + i * 2, 5 - i, body);
}

void ChannelIconKey(gdi::Bitmap& b, int x0) {
  b.FillRect({x0 + 10, 0, x0 + 16, 6}, gdi::RGB(200, 150, 0));
  // The hole in the key is filled with the mask colour.
  b.FillRect({x0 + 12, 2, x0 + 14, 4}, kChannelIconBack);
}

void ChannelIconFolder(gdi::Bitmap& b, int x0, bool open) {
  const gdi::TColor c = open ? gdi::RGB(250, 210, 90) : gdi::RGB(220, 180, 60);
  b.FillRect({x0 + 1, 3, x0 + 7, 5}, c);
  b.FillRect({x0 + 1, 5, x0 + 15, 14}, c);
  b.FillRect({x0 + 1, 13, x0 + 15, 14}, gdi::RGB(150, 110, 20));
  if (open) b.FillRect({x0 + 3, 7, x0 + 15, 12}, gdi::RGB(255, 235, 150));
}

void ChannelIconGlobe(gdi::Bitmap& b, int x0) {
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      // Doubling the coordinates puts the centre, 7.5, on a whole number. The limit 196 is 14
      // squared, a radius of 7 pixels: column 0 gives 225 and stays empty, while column 1 gives
      // 169 and is filled from row 5 to row 10.
      const int dx = 2 * x - 15, dy = 2 * y - 15;
      if (dx * dx + dy * dy <= 196)
        b.SetColor(x0 + x, y, (x == 7 || y == 7) ? gdi::RGB(20, 90, 30) : gdi::RGB(60, 160, 90));
    }
}

void ChannelIconPlay(gdi::Bitmap& b, int x0) {
  for (int y = 2; y < 14; ++y) {
    // w climbs from 1 to 6 and falls back to 1, the two middle rows sharing 6. The right edge
    // therefore runs from x0 + 6 to x0 + 14 and back, which makes the triangle.
    const int w = y < 8 ? y - 1 : 14 - y;
    b.FillRect({x0 + 4, y, x0 + 5 + w * 3 / 2, y + 1}, gdi::RGB(20, 160, 40));
  }
}

}  // namespace

// Cells are drawn at their index times 16, so the order must match the numbers in
// GetChannelImageIndex(). Cell 3 is left as background to keep the later indices in place.
void AddChannelImages(vcl::TImageList& images) {
  gdi::Bitmap strip(16 * 9, 16);
  strip.Fill(kChannelIconBack);
  ChannelIconTV(strip, 0, gdi::RGB(40, 40, 40));
  ChannelIconTV(strip, 16, gdi::RGB(40, 40, 40));
  // The key is drawn after the TV, which would otherwise cover its lower half.
  ChannelIconKey(strip, 16);
  ChannelIconRadio(strip, 32, gdi::RGB(120, 70, 30));
  ChannelIconGlobe(strip, 64);
  ChannelIconPlay(strip, 80);
  ChannelIconFolder(strip, 96, false);
  ChannelIconFolder(strip, 112, true);
  ChannelIconRadio(strip, 128, gdi::RGB(120, 70, 30));
  ChannelIconKey(strip, 128);
  images.AddStrip(strip, kChannelIconBack);
}

}  // namespace ui
