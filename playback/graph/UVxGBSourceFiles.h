#pragma once
// Opening a file or address for the media-file player: the graph's own
// source lookup adds the source, then the splitter is searched here rather
// than left to the graph (fewest candidates first, blacklist applied, each
// candidate connected directly to the source pin). Also the creation of a
// filter graph and the pin-tag lists the file player keeps its pins in.
// User-interface thread only.
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/dshow/GraphInterfaces.h"
#include "playback/graph/UVxGBTypes.h"
#include "playback/graph/UVxGraphBuilder.h"

namespace playback::graph {

// FindSplitter's success when the source has no free output pin: no splitter.
inline constexpr HRESULT kNoFreeSourcePin = 11;

struct TPinTag {
  std::u16string Name;
  TMTList MediaTypes;
  com::ComPtr<IPin> Pin;
};

struct TPinTagList {
  std::vector<TPinTag> Items;
  int32_t Count = 0;
};

// The splitter (or the source itself when it already delivers streams) goes
// to splitter; it may stay empty with a success code (kNoFreeSourcePin).
HRESULT RenderSourceFile(IGraphBuilder* graph, const std::u16string& fileName, com::ComPtr<IBaseFilter>& splitter,
                         const TGraphLogEvent& log);
HRESULT FindSplitter(IGraphBuilder* graph, IBaseFilter* source, com::ComPtr<IBaseFilter>& splitter,
                     const TGraphLogEvent& log);
void EnumerateSplitters(const TMTList& types, TMatchList& list, const TGraphLogEvent& log);
// S_OK with splitter set when a candidate took the pin; E_FAIL otherwise.
HRESULT TrySplitters(IGraphBuilder* graph, IPin* sourcePin, TMatchList& list, com::ComPtr<IBaseFilter>& splitter,
                     const TGraphLogEvent& log);
HRESULT CreateFilterGraph(com::ComPtr<IGraphBuilder>& graph);
void AddPinTag(TPinTagList& list, IPin* pin, const std::u16string& name);
void ClearPinTags(TPinTagList& list);

}  // namespace playback::graph
