/*
 * Opens a file or address in a filter graph and finds the filter that splits it into streams.
 * RenderSourceFile adds the source and passes it to FindSplitter, which takes a free output pin,
 * lists and sorts the matching filters and lets TrySplitters test them one by one. A candidate is
 * judged by really connecting it: it joins the graph, its inputs are tried against the source pin,
 * and it is removed again if none connects. Exceptions from creating, adding or connecting filters
 * are turned into failures, so one bad filter does not end the search.
 */
#include "playback/graph/UVxGBSourceFiles.h"

#include <cstdio>
#include <exception>

#include "platform/com/ClassFactory.h"
#include "platform/com/Guid.h"
#include "platform/com/HResult.h"
#include "platform/com/PropertyBag.h"
#include "platform/dshow/AsyncInterfaces.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/FilterMapper.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/PinUtil.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Strings.h"
#include "playback/graph/UVxGBGraphOps.h"

namespace playback::graph {

namespace {

using com::ComPtr;

// The cast gives %X the unsigned value it expects; E_FAIL becomes "80004005". Eight digits and the
// terminator fit the buffer.
std::string SfHex8(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08X", uint32_t(hr));
  return buf;
}

std::string SfAddFilterError(HRESULT hr) {
  switch (hr) {
    case com::E_POINTER: return "E_POINTER";
    case com::VFW_E_DUPLICATE_NAME: return "VFW_E_DUPLICATE_NAME";
    case HRESULT(0x8004022Eu): return "VFW_E_CERTIFICATION_FAILURE";
    case com::E_OUTOFMEMORY: return "E_OUTOFMEMORY";
    default: return "unknown error";
  }
}

// Friendly name and class of a candidate; a class that is missing or does
// not parse is GUID_NULL.
void SfReadMoniker(com::IMoniker* moniker, std::string& name, GUID& clsid) {
  // Set before anything can fail, so the early return also reports a null class. The name is left
  // as the caller passed it in that case.
  clsid = com::GUID_NULL;
  ComPtr<com::IPropertyBag> bag;
  if (com::FAILED(moniker->BindToStorage(nullptr, nullptr, com::IID_IPropertyBag, reinterpret_cast<void**>(bag.Put()))) ||
      !bag)
    return;
  com::ReadBagString(bag.Get(), "FriendlyName", name);
  std::string text;
  if (!com::ReadBagString(bag.Get(), "CLSID", text) || !com::StringToGUID(text, clsid)) clsid = com::GUID_NULL;
}

// One candidate; true when one of its inputs took the source pin.
bool SfTryCandidate(IGraphBuilder* graph, IPin* sourcePin, com::IMoniker* moniker, ComPtr<IBaseFilter>& splitter,
                    const TGraphLogEvent& log) {
  std::string name;
  GUID clsid{};
  SfReadMoniker(moniker, name, clsid);
  // Checked before BindToObject, so a blacklisted filter is not even created.
  if (!BlackListAllows(clsid, name)) return false;
  ComPtr<IBaseFilter> filter;
  HRESULT hr = com::E_FAIL;
  try {
    hr = moniker->BindToObject(nullptr, nullptr, dshow::IID_IBaseFilter, reinterpret_cast<void**>(filter.Put()));
  } catch (const std::exception&) {
    hr = com::E_FAIL;
  }
  if (com::FAILED(hr) || !filter) return false;
  const std::u16string wide = rtl::Utf8ToUtf16(name);
  try {
    // Pins can be connected through the graph only once their filter belongs to it, so each
    // candidate has to be added before it is tested.
    hr = graph->AddFilter(filter.Get(), wide.c_str());
  } catch (const std::exception&) {
    hr = com::E_FAIL;
  }
  if (com::FAILED(hr)) {
    ops::Log(log, "      GraphBuilder.AddFilter Failed (" + name + ") : " + SfAddFilterError(hr));
    // Done even though adding failed, because a call that threw may have got part of the way. The
    // helper swallows exceptions, so this cannot hide the original failure.
    ops::RemoveFromGraph(graph, filter.Get());
    return false;
  }
  int32_t n = 0;
  TPinList pins;
  GetFilterPins(filter.Get(), pkAll, n, pins);
  for (const auto& pin : pins) {
    if (dshow::DirectionOf(pin.Get()) != dshow::PINDIR_INPUT) continue;
    HRESULT connected = com::E_FAIL;
    try {
      connected = ConnectPins(graph, sourcePin, pin.Get());
    } catch (const std::exception&) {
      connected = com::E_FAIL;
    }
    // Only a plain S_OK counts. Any other success code is treated as a refusal and the pins are
    // disconnected again.
    if (connected == com::S_OK) {
      ops::Log(log, "      Splitter Succeeded : " + name);
      // The accepted filter stays in the graph, connected to the source pin.
      splitter = filter;
      return true;
    }
    // Disconnect releases only the pin it is given, so both ends need a call. The source pin must
    // be free again before the next input or candidate is tried.
    ops::DisconnectQuietly(graph, sourcePin);
    ops::DisconnectQuietly(graph, pin.Get());
  }
  // No input took the pin; removing the filter keeps rejected candidates from piling up in the
  // graph.
  ops::RemoveFromGraph(graph, filter.Get());
  return false;
}

}  // namespace

// On failure graph is empty and the result is always a failure code: a creation that reports
// success but delivers no object becomes E_FAIL.
HRESULT CreateFilterGraph(ComPtr<IGraphBuilder>& graph) {
  graph.Reset();
  HRESULT hr = com::E_FAIL;
  try {
    graph = com::CreateInstance<IGraphBuilder>(dshow::CLSID_FilterGraph, dshow::IID_IGraphBuilder, &hr);
  } catch (const std::exception&) {
    graph.Reset();
    return com::E_FAIL;
  }
  if (!graph) return com::FAILED(hr) ? hr : com::E_FAIL;
  return hr;
}

void AddPinTag(TPinTagList& list, IPin* pin, const std::u16string& name) {
  // The tag's media types start empty; only name and pin are filled here.
  list.Items.push_back(TPinTag{name, {}, ComPtr<IPin>(pin)});
  list.Count = int32_t(list.Items.size());
}

void ClearPinTags(TPinTagList& list) {
  // Destroying the items also releases their references to the pins, so filters are not held
  // longer than needed.
  list.Items.clear();
  list.Count = 0;
}

void EnumerateSplitters(const TMTList& types, TMatchList& list, const TGraphLogEvent& log) {
  // The same enumeration with a merit of MERIT_UNLIKELY and the splitter heading for the log.
  EnumerateMatchingFilters(types, list, dshow::MERIT_UNLIKELY, "      Enumerating Available Splitters : ", log);
}

HRESULT TrySplitters(IGraphBuilder* graph, IPin* sourcePin, TMatchList& list, ComPtr<IBaseFilter>& splitter,
                     const TGraphLogEvent& log) {
  splitter.Reset();
  if (!graph || !sourcePin) return com::E_FAIL;
  // Items are tried in list order and the first success ends the search, so the caller's sorting
  // decides which filter wins.
  for (TMatchItem& item : list) {
    if (!item.Matches) continue;
    // The enumerator may already have been advanced, so it is rewound to offer all its candidates.
    item.Matches->Reset();
    ComPtr<com::IMoniker> m;
    while (item.Matches->Next(1, m.Put(), nullptr) == com::S_OK && m) {
      bool done = false;
      try {
        done = SfTryCandidate(graph, sourcePin, m.Get(), splitter, log);
      } catch (const std::exception&) {
        done = false;  // a moniker or filter that throws is passed over
      }
      if (done) return com::S_OK;
    }
  }
  splitter.Reset();
  return com::E_FAIL;
}

HRESULT FindSplitter(IGraphBuilder* graph, IBaseFilter* source, ComPtr<IBaseFilter>& splitter,
                     const TGraphLogEvent& log) {
  splitter.Reset();
  if (!graph || !source) return com::E_FAIL;
  int32_t n = 0;
  TPinList outputs;
  GetFilterPins(source, pkOutput, n, outputs);
  ComPtr<IPin> pin;
  for (const auto& p : outputs)
    if (!IsPinConnected(p.Get())) {
      pin = p;
      break;
    }
  // The code is positive and so passes SUCCEEDED. Callers must test splitter itself before using
  // it.
  if (!pin) return kNoFreeSourcePin;

  TMTList types;
  GetPinMediaTypes(pin.Get(), n, types);
  bool stream = false;
  for (const auto& mt : types)
    if (mt.majortype == dshow::MEDIATYPE_Stream) stream = true;
  // A pin that offers neither a stream type nor IAsyncReader does not deliver raw file data, so
  // there is nothing to split. The source is then returned as its own splitter, and callers may
  // get the same filter in both roles.
  if (!stream && !com::QueryAs<dshow::IAsyncReader>(pin.Get(), dshow::IID_IAsyncReader)) {
    splitter = ComPtr<IBaseFilter>(source);
    return com::S_OK;
  }
  TMatchList matches;
  EnumerateSplitters(types, matches, log);
  // Sorting must come before the attempts, because TrySplitters stops at the first candidate that
  // connects.
  SortMatchList(matches);
  const HRESULT hr = TrySplitters(graph, pin.Get(), matches, splitter, log);
  if (com::FAILED(hr)) splitter.Reset();
  return hr;
}

HRESULT RenderSourceFile(IGraphBuilder* graph, const std::u16string& fileName, ComPtr<IBaseFilter>& splitter,
                         const TGraphLogEvent& log) {
  splitter.Reset();
  if (!graph) return com::E_FAIL;
  const std::string name = rtl::Utf16ToUtf8(fileName);
  if (!rtl::FileExists(name) && rtl::LowerCase(name).find("://") == std::string::npos) {
    ops::Log(log, "      Error - URL Does not exist : " + name + " - Exiting !!!");
    return com::E_FAIL;
  }
  ComPtr<IBaseFilter> source;
  HRESULT hr = com::E_FAIL;
  try {
    hr = graph->AddSourceFilter(fileName.c_str(), fileName.c_str(), source.Put());
  } catch (const std::exception&) {
    hr = com::E_FAIL;
  }
  // A success code without a filter counts as a failure, so the code below can rely on source
  // being set.
  if (com::SUCCEEDED(hr) && !source) hr = com::E_FAIL;
  ops::Log(log, std::string("    Trying source filter from registry") + (com::SUCCEEDED(hr) ? " : SUCCEEDED" : " : FAILED"));
  if (com::FAILED(hr)) return hr;

  ops::Log(log, "      Trying automatically for a proper splitter");
  hr = FindSplitter(graph, source.Get(), splitter, log);
  // The source filter added above is still in the graph when this path returns.
  if (com::FAILED(hr)) {
    ops::Log(log, "      No propert splitter could be found : 0x" + SfHex8(hr));
    splitter.Reset();
    return hr;
  }
  ops::Log(log, "      Splitter located successfully");
  // Returns FindSplitter's code unchanged, so kNoFreeSourcePin also arrives here, with splitter
  // empty.
  return hr;
}

}  // namespace playback::graph
