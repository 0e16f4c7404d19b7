#pragma once
// The graph builder's records and process-wide settings: media-type groups
// with their preferred decoders, the preferred renderers, the multichannel
// WaveOut switch, the filter blacklist and the two post-filter lists.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com/Guid.h"
#include "platform/rtl/IniFile.h"

namespace playback::graph {

using com::GUID;
using com::HRESULT;

struct TFilterItem {
  std::string Name;  // friendly name, also the name in a graph
  GUID CLSID = com::GUID_NULL;
  bool operator==(const TFilterItem&) const = default;
};

// "Auto" with GUID_NULL: no preference.
extern const TFilterItem AutoFilterItem;

struct TFilterItemList {
  std::vector<TFilterItem> Items;
  int32_t Count = 0;  // always Items.size()
  void Add(TFilterItem item) {
    Items.push_back(std::move(item));
    Count = int32_t(Items.size());
  }
  void Clear() {
    Items.clear();
    Count = 0;
  }
};

struct TSimpleGroup {
  GUID MajorType = com::GUID_NULL;
  std::vector<GUID> SubTypes;
  int32_t SubCount = 0;
};

struct TMediaTypeGroup {
  std::string Name;
  std::vector<TSimpleGroup> Types;
  int32_t TypeCount = 0;
  TFilterItem Preferred;  // empty: none
};

struct TMTGSettings {
  std::vector<TMediaTypeGroup> Groups;  // group n (from 1) is Groups[n-1]
  int32_t Count = 0;
};

struct TBlackListSettings {
  bool Ignore = false;            // blacklisted filters are never used
  bool ShowConfirmation = false;  // ask before one is used (Ignore false)
  TFilterItemList Filters;        // only the CLSIDs are compared
  bool Contains(const GUID& clsid) const;
};

// One wide text line per call; the players pass their own log method.
using TGraphLogEvent = std::function<void(const std::string& line)>;

// Module state, user-interface thread only.
extern TMTGSettings MTGSettings;
extern TFilterItem PreferredVideoRenderer;
extern TFilterItem PreferredAudioRenderer;
extern bool UseWaveOut;
extern TBlackListSettings BlackList;
extern TFilterItemList AudioFilters;
extern TFilterItemList VideoFilters;

// The text form: Name + "|" + the GUID's registry text.
std::string FilterItemToText(const TFilterItem& item);
// No bar, or no valid GUID after it: the empty item.
TFilterItem ParseFilterItem(std::string_view text);

// The built-in groups as INI text (section "MGT").
std::string_view BuiltInMediaTypeGroupsText();
// Reads the "MGT" layout; E_FAIL when ini is null or reading raised (out
// then holds what was read so far).
HRESULT ReadMediaTypeGroups(const rtl::TMemIniFile* ini, TMTGSettings& out);
// Parses the built-in text into MTGSettings; done once at start-up.
void LoadDefaultMediaTypeGroups();
TMTGSettings DefaultMediaTypeGroups();

// Sorts the first Count items by name, ASCII letters folded to upper case.
void SortFilterItems(TFilterItemList& list);
// The comparison SortFilterItems uses: <0, 0, >0.
int CompareFilterNames(std::string_view a, std::string_view b);

}  // namespace playback::graph
