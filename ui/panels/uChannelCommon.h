#pragma once
// What every channel tree shares: the node data and kinds, the lookups that
// build the group levels, the channel counts, the node images and the view
// settings, which are process-wide (one set for every panel, kept in section
// ChannelList of dvboptions.ini).
#include <cstdint>
#include <string>

#include "core/uChannelDef.h"
#include "platform/vcl/controls/ImgList.h"
#include "platform/vcl/controls/VirtualTrees.h"

namespace ui {

enum TChannelNodeKind : int32_t {
  nkRoot = 0,
  nkGroup = 1,
  nkTVRadio = 2,
  nkTVChannel = 3,
  nkRadioChannel = 4,
  nkSubchannel = 5,
};

// The data of every node. The tree constructs it in place; the owner of the
// tree destroys it in OnFreeNode.
struct TChannelData {
  core::TBaseChannel* Channel = nullptr;
  std::string Text;
  int32_t Kind = nkRoot;
};

// The shared view settings.
struct TChannelListSettings {
  bool UseAVID = true;
  int32_t Grouping = 2;  // 0 None, 1 Category, 2 Sat + Category, 3 Sat + Frequency
  bool ShowChannelNr = false;
  bool SortChannels = false;
  bool SortCategorie = true;
  bool ShowEPG = true;
  uint8_t Filters = 0;  // one bit per core::TFilterTypes member

  bool HasFilter(core::TFilterTypes f) const { return Filters & (1u << unsigned(f)); }
  void ToggleFilter(core::TFilterTypes f) { Filters = uint8_t(Filters ^ (1u << unsigned(f))); }
};

TChannelListSettings& ChannelListSettings();
void LoadChannelListSettings();
void SaveChannelListSettings();

// The member names of the filters, in member order (also their settings keys).
extern const char* const FilterTypeNames[7];

// The video flag of a tuning record (the Encrypted byte's bit 3).
inline bool HasVideoFlag(const core::TBaseChannel& c) { return c.Tuning.Encrypted & 0x08; }

TChannelData* ChannelData(vcl::TBaseVirtualTree& tree, vcl::PVirtualNode node);
vcl::PVirtualNode FindOrAddRootNode(vcl::TBaseVirtualTree& tree, const std::string& text, bool withTVRadio);
vcl::PVirtualNode FindOrAddGroupNode(vcl::TBaseVirtualTree& tree, vcl::PVirtualNode parent, const std::string& text);
int CountChannelsBelow(vcl::TBaseVirtualTree& tree, vcl::PVirtualNode node);

// The image of a node in column 0; other columns keep imageIndex.
void GetChannelImageIndex(vcl::TBaseVirtualTree& tree, vcl::PVirtualNode node, vcl::TVTImageKind kind,
                          vcl::TColumnIndex column, bool& ghosted, int& imageIndex);

// The nine 16 x 16 pictures the indices above name, drawn here: 0 TV, 1 TV
// encrypted, 2 radio, 3 unused, 4 root, 5 focused, 6 group, 7 focused group,
// 8 radio encrypted.
void AddChannelImages(vcl::TImageList& images);

}  // namespace ui
