#pragma once
// Named media-type tables, the video renderer choices and the listings of
// registered filters that the options dialog shows.
#include <string>
#include <string_view>
#include <vector>

#include "playback/graph/UVxGBTypes.h"

namespace playback::graph {

struct TNamedGuid {
  std::string Name;
  GUID Guid;
};

struct TVideoRendererChoice {
  std::string Name;
  GUID ID;          // stored as the preferred video renderer
  GUID ProbeCLSID;  // GUID_NULL: always offered
};

extern const std::vector<TNamedGuid> MajorTypeNames;
extern const std::vector<TNamedGuid> SubTypeNames;
extern const std::vector<TVideoRendererChoice> VideoRendererChoices;

// The program's own renderer ids; none is a registered class.
inline constexpr GUID kVMR9RendererID = {0x07B53101, 0xF528, 0x4461, {0x8B, 0x34, 0xF3, 0x12, 0xFF, 0x26, 0x54, 0x4C}};
inline constexpr GUID kOwnRendererID = {0x1FDE1381, 0x68D8, 0x42A5, {0xAC, 0xF5, 0x9E, 0xA3, 0x5C, 0xDE, 0x29, 0xBC}};
inline constexpr GUID kEVRRendererID = {0xFA6FEB8A, 0x5BB5, 0x40B7, {0xBE, 0xBE, 0xCE, 0xBF, 0xF9, 0x6D, 0x12, 0x82}};
inline constexpr GUID CLSID_EnhancedVideoRenderer = {0xFA10746C, 0x9B63, 0x4B6C, {0xBC, 0x49, 0xFC, 0x30, 0x0E, 0xA5, 0xF2, 0x56}};

// The first row's name, else the GUID's registry text.
std::string GuidToTypeName(const std::vector<TNamedGuid>& table, const GUID& guid);
// A GUID text, else the first row named exactly so, else GUID_NULL.
GUID TypeNameToGuid(const std::vector<TNamedGuid>& table, std::string_view text);

// Registered decoders that take any type of the group.
HRESULT GetGroupFilters(const TMediaTypeGroup& group, TFilterItemList& out);
HRESULT GetAudioRenderers(TFilterItemList& out);
// Choices whose probe class can be made (EVR only where it exists).
HRESULT GetVideoRenderers(TFilterItemList& out);
HRESULT GetLegacyFilters(TFilterItemList& out);

}  // namespace playback::graph
