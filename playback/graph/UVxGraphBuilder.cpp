/*
 * Builds a DirectShow playback graph by trial, from an output pin down to the renderers.
 * RenderStream tries to link the pin to a filter, and RenderFilterOutputs then does the same for
 * that filter's outputs, so the two call each other until AddAudioRenderer or AddVideoRenderer
 * ends a branch. Uncompressed pins first run through the post-filter lists. An attempt that fails
 * is disconnected and its filter removed before the next one starts. The choices depend on the
 * module settings MTGSettings, BlackList and the preferred renderers, and on the registered
 * makers, so these must be set before rendering begins.
 */
#include "playback/graph/UVxGraphBuilder.h"

#include <cstdio>
#include <exception>
#include <map>

#include "platform/com/ClassFactory.h"
#include "platform/com/HResult.h"
#include "platform/com/PropertyBag.h"
#include "platform/com/SysDevEnum.h"
#include "platform/com/TaskMem.h"
#include "platform/dshow/FilterMapper.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/PinUtil.h"
#include "platform/dshow/PropertyPage.h"
#include "platform/dshow/PropertyPageInterfaces.h"
#include "platform/media/NullRenderer.h"
#include "platform/media/audio/AudioRenderer.h"
#include "platform/rtl/CodePage.h"
#include "platform/vcl/dialogs/Dialogs.h"
#include "playback/audio/UAudioFilter.h"
#include "playback/graph/UDVBSourcePage.h"
#include "playback/graph/UVxGBGraphOps.h"
#include "playback/graph/UVxGBMediaTypes.h"
#include "playback/scene/UVideoFilter.h"

namespace playback::graph {

namespace {

using com::ComPtr;
using dshow::PINDIR_INPUT;
using dshow::PINDIR_OUTPUT;
using ops::Log;
using ops::RemoveFromGraph;

// These subtypes share all but their first 32 bits, so the first field is enough to build one.
constexpr GUID GbMsSub(uint32_t d1) { return {d1, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}}; }
// The parameter takes an array of exactly five characters, four plus the terminator, so a literal
// of another length does not compile.
constexpr GUID GbFourCC(const char (&s)[5]) { return com::FourCCGUID(com::MakeFourCC(s[0], s[1], s[2], s[3])); }

// IsUncompressedVideo searches the whole table, so the order is free. A video subtype not listed
// here counts as compressed, and its pin goes to the decoder search instead of the video
// post-filters.
constexpr GUID kUncompressedVideo[] = {
    GbMsSub(0xE436EB78),  // RGB1
    GbMsSub(0xE436EB79),  // RGB4
    GbMsSub(0xE436EB7A),  // RGB8
    GbMsSub(0xE436EB7C),  // RGB555
    GbMsSub(0xE436EB7B),  // RGB565
    GbMsSub(0xE436EB7D),  // RGB24
    GbMsSub(0xE436EB7E),  // RGB32
    {0x773C9AC0, 0x3274, 0x11D0, {0xB7, 0x24, 0x00, 0xAA, 0x00, 0x6C, 0x1A, 0x01}},  // ARGB32
    GbFourCC("YVU9"), GbFourCC("Y411"), GbFourCC("Y41P"), GbFourCC("YUY2"),
    GbFourCC("YVYU"), GbFourCC("UYVY"), GbFourCC("YV12"), GbFourCC("Y211"),
};
constexpr GUID kPcmObsolete = GbMsSub(0xE436EB8A);
constexpr GUID kSubtitleMajor = {0xE487EB08, 0x6B26, 0x4BE9, {0x9D, 0xD3, 0x99, 0x34, 0x34, 0xD3, 0x13, 0xFD}};
constexpr GUID kSubtitleSub = {0x3020560F, 0x255A, 0x4DDC, {0x80, 0x6E, 0x6C, 0x5C, 0xC6, 0xDC, 0xD7, 0x0A}};

std::string Hex(HRESULT hr) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", uint32_t(hr));
  return buf;
}

std::string FilterNameOf(IBaseFilter* filter) {
  if (!filter) return {};
  dshow::FILTER_INFO info{};
  if (com::FAILED(filter->QueryFilterInfo(&info))) return {};
  // QueryFilterInfo hands out a counted reference to the graph; without this release each name
  // lookup would keep the graph alive.
  if (info.pGraph) info.pGraph->Release();
  // Ends the fixed-size array in any case, so the conversion cannot read beyond it.
  info.achName[dshow::MAX_FILTER_NAME - 1] = 0;
  return rtl::Utf16ToUtf8(info.achName);
}

std::string PinNameOf(IPin* pin) { return rtl::Utf16ToUtf8(dshow::PinName(pin)); }

// Turns an exception into an empty pointer, which lets callers deal with a pin without an owner in
// one test.
ComPtr<IBaseFilter> OwnerOf(IPin* pin) {
  try {
    return dshow::FilterOf(pin);
  } catch (const std::exception&) {
    return {};
  }
}

std::string GuidText(const GUID& g) { return com::GUIDToString(g); }

enum class TTypeClass { None, Video, Audio, Subtitle };

// The class of the first type that fits one.
TTypeClass ClassOfTypes(const TMTList& types) {
  // Types that fit no class are passed over: a pin offering H264 first and YUY2 second is still
  // Video. The comparison with S_OK matters, as the two uncompressed tests answer S_FALSE for a
  // compressed type.
  for (const dshow::MediaType& mt : types) {
    if (IsUncompressedVideo(&mt) == com::S_OK) return TTypeClass::Video;
    if (IsUncompressedAudio(&mt) == com::S_OK) return TTypeClass::Audio;
    if (IsSubtitle(&mt) == com::S_OK) return TTypeClass::Subtitle;
  }
  return TTypeClass::None;
}

HRESULT AddToGraph(IGraphBuilder* graph, IBaseFilter* filter, const std::string& name) {
  const std::u16string wide = rtl::Utf8ToUtf16(name);
  return graph->AddFilter(filter, wide.c_str());
}

// Both ends, through the graph; a pin that throws is left as it is.
void DisconnectPair(IGraphBuilder* graph, IPin* a, IPin* b) {
  ops::DisconnectQuietly(graph, a);
  ops::DisconnectQuietly(graph, b);
}

// Connects the pin to the filter's inputs in order and renders what the
// filter gives; the line prefix names the step.
bool ConnectAndRenderThrough(IGraphBuilder* graph, IPin* pin, IBaseFilter* filter, const std::string& prefix,
                             const TGraphLogEvent& log) {
  int32_t n = 0;
  TPinList inputs;
  // The result can be ignored because a failure leaves inputs empty, and the function then returns
  // false.
  GetFilterPins(filter, pkInput, n, inputs);
  for (const auto& in : inputs) {
    if (ConnectPins(graph, pin, in.Get()) != com::S_OK) continue;
    Log(log, prefix + FilterNameOf(filter) + "; PinName=" + PinNameOf(in.Get()));
    HRESULT hr = com::E_FAIL;
    try {
      // May come back to this function for filters further down, so true means that the part of
      // the graph behind this filter was built too.
      hr = RenderFilterOutputs(graph, filter, log);
    } catch (const std::exception&) {
      hr = com::E_FAIL;
    }
    // S_FALSE passes as well: a filter with three outputs of which one was rendered is kept.
    if (com::SUCCEEDED(hr)) return true;
    // Only the link is undone here. When false is returned the filter is still in the graph, and
    // the caller has to remove it.
    DisconnectPair(graph, pin, in.Get());
  }
  return false;
}

std::map<TMakerKind, TFilterMaker>& Makers() {
  // A local static is built at the first call, so makers can be registered from static
  // initialisers in other files. A static registration initialised by RegisterFilterMaker is
  // complete after the map is, and is therefore destroyed before it.
  static std::map<TMakerKind, TFilterMaker> makers;
  return makers;
}

// Gives an empty pointer when the kind is not registered, when its maker is empty and when the
// maker throws; callers cannot tell these cases apart.
ComPtr<IBaseFilter> MakeBy(TMakerKind kind) {
  auto it = Makers().find(kind);
  if (it == Makers().end() || !it->second) return {};
  try {
    return it->second();
  } catch (const std::exception&) {
    return {};
  }
}

HRESULT DefaultPropertyFrame(IBaseFilter* filter, const std::string&) {
  // The DVB Source's page has a form of its own on the property sheet.
  if (com::QueryAs<streamengine::IDVBSourceProperties>(filter, streamengine::IID_IDVBSourceProperties))
    return ShowDVBSourcePropertySheet(filter);
  auto frame = com::Make<dshow::TPropertyFrame>();
  const HRESULT hr = frame->Open(filter);
  // Close runs whatever Open returned, and the caller gets Open's result.
  frame->Close();
  return hr;
}

// Holds the one opener in use. SetPropertyFrameOpener never stores an empty function in it, so
// ShowFilterPropertyPages can call it unchecked.
TPropertyFrameOpener& FrameOpener() {
  static TPropertyFrameOpener opener = DefaultPropertyFrame;
  return opener;
}

// hr may be null. An exception is reported as E_FAIL, so callers need no try block around the
// creation itself.
ComPtr<IBaseFilter> CreateFilter(const GUID& clsid, HRESULT* hr) {
  try {
    return com::CreateInstance<IBaseFilter>(clsid, dshow::IID_IBaseFilter, hr);
  } catch (const std::exception&) {
    if (hr) *hr = com::E_FAIL;
    return {};
  }
}

}  // namespace

// --- media-type classes ---

HRESULT IsUncompressedVideo(const AM_MEDIA_TYPE* mt) {
  // Gives three answers: S_OK for a listed subtype, S_FALSE for video in another subtype such as
  // H264, E_FAIL for null or another major type. S_FALSE passes SUCCEEDED, so callers must compare
  // with S_OK.
  if (!mt || mt->majortype != dshow::MEDIATYPE_Video) return com::E_FAIL;
  for (const GUID& g : kUncompressedVideo)
    if (mt->subtype == g) return com::S_OK;
  return com::S_FALSE;
}

HRESULT IsUncompressedAudio(const AM_MEDIA_TYPE* mt) {
  // Answers in the same three ways as IsUncompressedVideo: an AC3 type is audio but not PCM and
  // gives S_FALSE.
  if (!mt || mt->majortype != dshow::MEDIATYPE_Audio) return com::E_FAIL;
  return mt->subtype == dshow::MEDIASUBTYPE_PCM || mt->subtype == kPcmObsolete ? com::S_OK : com::S_FALSE;
}

HRESULT IsSubtitle(const AM_MEDIA_TYPE* mt) {
  // There is no S_FALSE here. A text major type is enough with any subtype, while the second kind
  // must match in both major type and subtype.
  if (!mt) return com::E_FAIL;
  if (mt->majortype == dshow::MEDIATYPE_Text) return com::S_OK;
  if (mt->majortype == kSubtitleMajor && mt->subtype == kSubtitleSub) return com::S_OK;
  return com::E_FAIL;
}

// --- listings ---

HRESULT GetFilterPins(IBaseFilter* filter, int kind, int32_t& count, TPinList& list) {
  // Emptied before anything can fail, so an error leaves an empty list and a count of 0.
  list.clear();
  count = 0;
  if (!filter) return com::E_FAIL;
  try {
    // A kind other than pkInput and pkOutput leaves dir empty, and no direction is asked for.
    std::optional<dshow::PIN_DIRECTION> dir;
    if (kind == pkInput) dir = PINDIR_INPUT;
    if (kind == pkOutput) dir = PINDIR_OUTPUT;
    list = dshow::PinsOf(filter, dir);
  } catch (const std::exception&) {
    list.clear();
    return com::E_FAIL;
  }
  count = int32_t(list.size());
  return com::S_OK;
}

HRESULT GetPinMediaTypes(IPin* pin, int32_t& count, TMTList& list) {
  list.clear();
  count = 0;
  if (!pin) return com::E_FAIL;
  try {
    ComPtr<dshow::IEnumMediaTypes> e;
    if (com::FAILED(pin->EnumMediaTypes(e.Put())) || !e) return com::E_FAIL;
    AM_MEDIA_TYPE* mt = nullptr;
    // A pin that never ends its list is cut off.
    while (list.size() < 256 && e->Next(1, &mt, nullptr) == com::S_OK && mt) {
      list.emplace_back(*mt);
      // The structure that Next returned belongs to this code and is freed on each pass, format
      // block included. Clearing mt afterwards makes the loop end, rather than free it twice, if a
      // pin reports S_OK without delivering a type.
      dshow::DeleteMediaType(mt);
      mt = nullptr;
    }
  } catch (const std::exception&) {
    list.clear();
    return com::E_FAIL;
  }
  count = int32_t(list.size());
  return com::S_OK;
}

void FreeMediaTypes(int32_t& count, TMTList& list) {
  list.clear();
  count = 0;
}

bool IsPinConnected(IPin* pin) {
  if (!pin) return false;
  try {
    ComPtr<IPin> peer;
    // Needs both S_OK and a peer. A pin that fails or throws therefore counts as free, and callers
    // will try to connect it.
    return pin->ConnectedTo(peer.Put()) == com::S_OK && peer;
  } catch (const std::exception&) {
    return false;
  }
}

HRESULT ConnectPins(IGraphBuilder* graph, IPin* outPin, IPin* inPin) {
  if (!graph || !outPin || !inPin) return com::E_FAIL;
  // A pin that was connected before keeps its connection: telling it to
  // disconnect would cut one end of a link the caller still relies on.
  const bool outWasFree = !IsPinConnected(outPin), inWasFree = !IsPinConnected(inPin);
  HRESULT hr = com::E_FAIL;
  try {
    // ConnectDirect joins just these two pins and inserts no filters between them. The null media
    // type leaves the choice of format to the pins.
    hr = graph->ConnectDirect(outPin, inPin, nullptr);
  } catch (const std::exception&) {
    hr = com::E_FAIL;
  }
  // Folds every success code into S_OK, which is why callers can compare with S_OK.
  if (com::SUCCEEDED(hr)) return com::S_OK;
  try {
    // A failed attempt can leave one end believing that it is connected. Each pin has its own try
    // block so that a throw from the first does not keep the second from being freed.
    if (outWasFree) outPin->Disconnect();
  } catch (const std::exception&) {
  }
  try {
    if (inWasFree) inPin->Disconnect();
  } catch (const std::exception&) {
  }
  return com::E_FAIL;
}

HRESULT RenderPin(IGraphBuilder* graph, IPin* pin) {
  if (!graph || !pin) return com::E_FAIL;
  // Render may add filters of the graph's own choosing. Unlike ConnectPins, this passes on both
  // success codes and exceptions.
  return graph->Render(pin);
}

HRESULT GetGraphFilters(IGraphBuilder* graph, int32_t& count, TFilterList& list) {
  list.clear();
  count = 0;
  if (!graph) return com::E_FAIL;
  ComPtr<dshow::IEnumFilters> e;
  if (com::FAILED(graph->EnumFilters(e.Put())) || !e) return com::E_FAIL;
  // The list is a snapshot that holds references. Callers add and remove filters while they walk
  // it, which would put a live enumerator out of step with the graph.
  ComPtr<IBaseFilter> f;
  while (e->Next(1, f.Put(), nullptr) == com::S_OK && f) list.push_back(f);
  count = int32_t(list.size());
  return com::S_OK;
}

HRESULT FindFilterByCLSID(IGraphBuilder* graph, const GUID& clsid, ComPtr<IBaseFilter>& filter) {
  filter.Reset();
  int32_t n = 0;
  TFilterList filters;
  if (com::FAILED(GetGraphFilters(graph, n, filters))) return com::E_FAIL;
  // The first filter with the class wins, in the order in which the graph lists them. A filter
  // that cannot tell its class is skipped.
  for (const auto& f : filters) {
    GUID id{};
    if (com::SUCCEEDED(f->GetClassID(&id)) && id == clsid) {
      filter = f;
      return com::S_OK;
    }
  }
  return com::E_FAIL;
}

TPropertyFrameOpener SetPropertyFrameOpener(TPropertyFrameOpener opener) {
  // Returns the opener used until now, so a caller can put it back later. An empty opener restores
  // the default one.
  return std::exchange(FrameOpener(), opener ? std::move(opener) : TPropertyFrameOpener(DefaultPropertyFrame));
}

HRESULT ShowFilterPropertyPages(IGraphBuilder* graph, const std::string& name) {
  int32_t n = 0;
  TFilterList filters;
  if (com::FAILED(GetGraphFilters(graph, n, filters))) return com::E_FAIL;
  for (const auto& f : filters) {
    const std::string own = FilterNameOf(f.Get());
    // Both names go through code page 1252, so a name that has already been through that page
    // compares equal to the filter's full one. Case counts here, unlike in CompareFilterNames.
    if (rtl::Utf8ToCodePage(own, 1252) != rtl::Utf8ToCodePage(name, 1252)) continue;
    auto spp = com::QueryAs<dshow::ISpecifyPropertyPages>(f.Get(), dshow::IID_ISpecifyPropertyPages);
    if (!spp) continue;
    dshow::CAUUID pages{0, nullptr};
    if (com::FAILED(spp->GetPages(&pages))) continue;
    // The number of pages is all that is needed; the array belongs to the caller of GetPages and
    // is freed before any decision. A filter without pages does not end the search, as another one
    // may bear the same name.
    const uint32_t count = pages.cElems;
    com::CoTaskMemFree(pages.pElems);
    if (count == 0) continue;
    return FrameOpener()(f.Get(), own);
  }
  return com::E_FAIL;
}

HRESULT RemoveDownstream(IGraphBuilder* graph, IPin* pin) {
  if (!graph || !pin) return com::E_POINTER;
  // An input pin is refused, while an output with no peer is a success with nothing to do; that is
  // where the recursion ends.
  if (dshow::DirectionOf(pin) != PINDIR_OUTPUT) return com::E_FAIL;
  ComPtr<IPin> peer = dshow::ConnectedPin(pin);
  if (!peer) return com::S_OK;
  ComPtr<IBaseFilter> filter = OwnerOf(peer.Get());
  if (!filter) return com::E_FAIL;
  int connectedInputs = 0;
  // Clears what lies behind the filter before touching the filter itself. For source, decoder,
  // renderer, a call with the source's output first recurses into the decoder's output and removes
  // the renderer, then cuts the decoder's link and removes the decoder.
  for (const auto& p : dshow::PinsOf(filter.Get())) {
    if (dshow::DirectionOf(p.Get()) == PINDIR_OUTPUT)
      RemoveDownstream(graph, p.Get());
    else if (IsPinConnected(p.Get()))
      ++connectedInputs;
  }
  graph->Disconnect(pin);
  graph->Disconnect(peer.Get());
  // The inputs were counted before the disconnect, so 1 means that the link just cut was the last
  // one. A filter still fed through another input stays in the graph.
  if (connectedInputs == 1) graph->RemoveFilter(filter.Get());
  return com::S_OK;
}

HRESULT TerminateWithNullRenderer(IGraphBuilder* graph, IPin* pin) {
  if (!graph || !pin || IsPinConnected(pin)) return com::E_FAIL;
  ComPtr<IBaseFilter> renderer;
  try {
    HRESULT hr = com::S_OK;
    renderer = CreateFilter(media::CLSID_NullRenderer, &hr);
    // Creation can give no object and yet no error code; the caller must still see a failure.
    if (!renderer) return com::FAILED(hr) ? hr : com::E_FAIL;
    hr = graph->AddFilter(renderer.Get(), u"Null Renderer");
    if (com::FAILED(hr)) return hr;
    // The Null Renderer has a single pin, its input, so the first pin is the one to connect.
    auto pins = dshow::PinsOf(renderer.Get());
    if (pins.empty()) {
      graph->RemoveFilter(renderer.Get());
      return com::E_FAIL;
    }
    hr = ConnectPins(graph, pin, pins.front().Get());
    if (com::FAILED(hr)) {
      // From here on the renderer is in the graph, so each failure takes it out again.
      graph->RemoveFilter(renderer.Get());
      return hr;
    }
    return com::S_OK;
  } catch (const std::exception&) {
    RemoveFromGraph(graph, renderer.Get());
    return com::E_UNEXPECTED;
  }
}

// Clearing drops the references the list held; a pin that the graph or someone else still holds
// lives on. The same goes for the two functions below.
void FreePinList(TPinList& list) { list.clear(); }
void FreeFilterList(TFilterList& list) { list.clear(); }
void FreeMatchList(TMatchList& list) { list.clear(); }

// --- preferred decoders, decoder search, blacklist ---

HRESULT CreatePreferredFilter(IGraphBuilder* graph, const AM_MEDIA_TYPE* mt, ComPtr<IBaseFilter>& filter,
                              const TGraphLogEvent& log) {
  // filter stays empty until the new filter is in the graph, so an empty pointer tells the caller
  // that there is nothing to remove.
  filter.Reset();
  if (!mt || MTGSettings.Groups.empty() || MTGSettings.Count <= 0) return com::E_FAIL;
  Log(log, "         VxGraphBuilder.CreatePreferredFilter");
  Log(log, "            Type : " + GuidText(mt->majortype) + " - " + GuidText(mt->subtype));
  const TMediaTypeGroup* found = nullptr;
  // The first group that lists the exact pair of major type and subtype decides, so a pair found
  // in two groups belongs to the lower-numbered one. found also carries the exit out through the
  // outer loops, since a break leaves just one.
  for (const TMediaTypeGroup& g : MTGSettings.Groups) {
    for (const TSimpleGroup& t : g.Types) {
      if (t.MajorType != mt->majortype) continue;
      for (const GUID& sub : t.SubTypes)
        if (sub == mt->subtype) {
          found = &g;
          break;
        }
      if (found) break;
    }
    if (found) break;
  }
  if (!found) {
    Log(log, "            Not Found");
    return com::E_FAIL;
  }
  const TFilterItem preferred = found->Preferred;
  const std::string line = "            Trying Filter : Name=" + preferred.Name + " ";
  HRESULT hr = com::S_OK;
  // A group without a preferred decoder is not singled out: its GUID_NULL is tried like any other
  // class, and RenderStream moves on when that fails.
  ComPtr<IBaseFilter> made = CreateFilter(preferred.CLSID, &hr);
  if (!made && com::SUCCEEDED(hr)) hr = com::E_FAIL;
  if (made) {
    try {
      hr = AddToGraph(graph, made.Get(), preferred.Name);
    } catch (const std::exception&) {
      hr = com::E_FAIL;
    }
    if (com::FAILED(hr)) RemoveFromGraph(graph, made.Get());
  }
  if (com::FAILED(hr)) {
    Log(log, line + ": Failed");
    return hr;
  }
  Log(log, line + ": Success");
  filter = made;
  return com::S_OK;
}

void EnumerateMatchingFilters(const TMTList& types, TMatchList& list, uint32_t minMerit, const std::string& heading,
                              const TGraphLogEvent& log) {
  // Makes one entry per type under the same index, so even without a mapper the list has full
  // length with counts of 0. SortMatchList later breaks the link between index and type.
  list.assign(types.size(), TMatchItem{});
  Log(log, heading);
  auto mapper = com::CreateInstance<dshow::IFilterMapper2>(dshow::CLSID_FilterMapper2, dshow::IID_IFilterMapper2);
  if (!mapper) {
    Log(log, "      ## ERROR ## - Failed creating FilterMapper2");
    return;
  }
  for (size_t i = 0; i < types.size(); ++i) {
    const dshow::MediaType& mt = types[i];
    Log(log, "      Type " + std::to_string(i + 1) + " : " + GuidText(mt.majortype) + " - " + GuidText(mt.subtype));
    const GUID in[2] = {mt.majortype, mt.subtype};
    TMatchItem& item = list[i];
    // Asks for exact matches of this one type pair, at minMerit or above, from filters that have
    // an input. They need not be renderers nor have an output.
    const HRESULT hr = mapper->EnumMatchingFilters(item.Matches.Put(), 0, true, minMerit, true, 1, in, nullptr, nullptr,
                                                   false, false, 0, nullptr, nullptr, nullptr);
    item.Count = 0;
    if (com::FAILED(hr) || !item.Matches) {
      item.Matches.Reset();
      Log(log, "      ## ERROR ## - No matches found");
      continue;
    }
    item.Matches->Reset();
    ComPtr<com::IMoniker> m;
    // Counting runs the enumerator to its end, so whoever walks the matches later has to call
    // Reset first.
    while (item.Matches->Next(1, m.Put(), nullptr) == com::S_OK && m) {
      ++item.Count;
      std::string name;
      ComPtr<com::IPropertyBag> bag;
      if (com::SUCCEEDED(m->BindToStorage(nullptr, nullptr, com::IID_IPropertyBag, reinterpret_cast<void**>(bag.Put()))) && bag)
        com::ReadBagString(bag.Get(), "FriendlyName", name);
      Log(log, "         " + name);
    }
  }
}

void EnumerateDecoders(const TMTList& types, TMatchList& list, const TGraphLogEvent& log) {
  // The mapper returns filters of at least the given merit, so the added 1 shuts out those
  // registered exactly at MERIT_DO_NOT_USE along with those below.
  EnumerateMatchingFilters(types, list, dshow::MERIT_DO_NOT_USE + 1, "      Enumerating Available Filters : ", log);
}

void SortMatchList(TMatchList& list) {
  // Selection sort, smallest count first. Counts of 5, 0, 2 become 0, 5, 2 and then 0, 2, 5. Types
  // without matches come to the front, where RenderStream skips them.
  for (size_t i = 0; i < list.size(); ++i) {
    size_t best = i;
    for (size_t j = i + 1; j < list.size(); ++j)
      if (list[j].Count < list[best].Count) best = j;
    if (best != i) std::swap(list[i], list[best]);
  }
}

// Ignore outranks ShowConfirmation, and a listed filter with both switches off is allowed. The
// question is modal, so building the graph waits for the answer, and anything but OK refuses the
// filter.
bool BlackListAllows(const GUID& clsid, const std::string& friendlyName) {
  if (!BlackList.Contains(clsid)) return true;
  if (BlackList.Ignore) return false;
  if (!BlackList.ShowConfirmation) return true;
  return vcl::MessageBox("A blacklisted filter is about to be added to graph : \r\n" + friendlyName, "",
                         vcl::MB_OKCANCEL) == vcl::IDOK;
}

namespace {

std::string AddFilterError(HRESULT hr) {
  switch (hr) {
    case com::E_POINTER: return "E_POINTER";
    case com::VFW_E_DUPLICATE_NAME: return "VFW_E_DUPLICATE_NAME";
    case HRESULT(0x8004022Eu): return "VFW_E_CERTIFICATION_FAILURE";
    case com::E_OUTOFMEMORY: return "E_OUTOFMEMORY";
    default: return Hex(hr);
  }
}

// One candidate of the automatic search; true when it completed a chain.
bool TryCandidate(IGraphBuilder* graph, IPin* pin, com::IMoniker* moniker, const TGraphLogEvent& log) {
  std::string name;
  GUID clsid = com::GUID_NULL;
  ComPtr<com::IPropertyBag> bag;
  if (com::SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, com::IID_IPropertyBag, reinterpret_cast<void**>(bag.Put()))) && bag) {
    com::ReadBagString(bag.Get(), "FriendlyName", name);
    std::string text;
    // An absent or unreadable class becomes GUID_NULL, and the blacklist is then asked about that
    // value.
    if (!com::ReadBagString(bag.Get(), "CLSID", text) || !com::StringToGUID(text, clsid)) clsid = com::GUID_NULL;
  }
  // Asked before the moniker is bound, so a refused filter is never even created.
  if (!BlackListAllows(clsid, name)) return false;
  Log(log, "      Trying New Filter : FilterName=" + name);
  ComPtr<IBaseFilter> filter;
  HRESULT hr = com::E_FAIL;
  try {
    hr = moniker->BindToObject(nullptr, nullptr, dshow::IID_IBaseFilter, reinterpret_cast<void**>(filter.Put()));
  } catch (const std::exception&) {
    hr = com::E_FAIL;
  }
  if (com::SUCCEEDED(hr) && !filter) hr = com::E_FAIL;
  if (com::FAILED(hr)) {
    Log(log, "      Filter Could Not Be Created (" + name + ") : " + Hex(hr));
    return false;
  }
  try {
    hr = AddToGraph(graph, filter.Get(), name);
  } catch (const std::exception&) {
    hr = com::E_FAIL;
  }
  if (com::FAILED(hr)) {
    Log(log, "      GraphBuilder.AddFilter Failed (" + name + ") : " + AddFilterError(hr));
    // Also covers an AddFilter that threw, after which it is unknown how far the graph got.
    RemoveFromGraph(graph, filter.Get());
    return false;
  }
  if (ConnectAndRenderThrough(graph, pin, filter.Get(), "      Connected To Filter : FilterName=", log)) return true;
  // ConnectAndRenderThrough has cut its links but left the filter in the graph; it must go before
  // the next candidate is tried.
  RemoveFromGraph(graph, filter.Get());
  return false;
}

}  // namespace

HRESULT RenderStream(IGraphBuilder* graph, IPin* pin, const TGraphLogEvent& log) {
  if (!graph || !pin) return com::E_FAIL;
  Log(log, "");
  ComPtr<IBaseFilter> parent = OwnerOf(pin);
  if (!parent) {
    Log(log, "GraphBuilder.RenderStream - ParentFilter = NIL - unexpected error !!");
    return com::E_FAIL;
  }
  Log(log, "GraphBuilder.RenderStream - FilterName=" + FilterNameOf(parent.Get()) + "; PinName=" + PinNameOf(pin));

  // 1. Free inputs of the filters already in the graph.
  int32_t n = 0;
  TFilterList filters;
  // Taken once before any attempt, so filters added by the attempts below are not themselves tried
  // as targets in this loop.
  GetGraphFilters(graph, n, filters);
  for (const auto& f : filters) {
    TPinList inputs;
    GetFilterPins(f.Get(), pkInput, n, inputs);
    for (const auto& in : inputs) {
      if (IsPinConnected(in.Get())) continue;
      if (ConnectPins(graph, pin, in.Get()) != com::S_OK) continue;
      Log(log, "      Connected To : FilterName=" + FilterNameOf(f.Get()) + "; PinName=" + PinNameOf(in.Get()));
      HRESULT hr = com::E_FAIL;
      try {
        hr = RenderFilterOutputs(graph, f.Get(), log);
      } catch (const std::exception&) {
        hr = com::E_FAIL;
      }
      // A partial success is enough to stop. A renderer that was already waiting in the graph has
      // no outputs to render and is accepted here too.
      if (com::SUCCEEDED(hr)) return com::S_OK;
      DisconnectPair(graph, pin, in.Get());
    }
  }

  // 2. Uncompressed streams go to their chains.
  TMTList types;
  // The remaining steps all work from this one list. If the pin offers no types they find nothing
  // to do and the function ends in E_FAIL.
  GetPinMediaTypes(pin, n, types);
  const TTypeClass cls = ClassOfTypes(types);
  if (cls == TTypeClass::Video || cls == TTypeClass::Audio) {
    const HRESULT hr = cls == TTypeClass::Video ? RenderVideoPin(graph, pin, log) : RenderAudioPin(graph, pin, log);
    // A failed chain is not final; the stream goes on to the decoder steps. Subtitle pins have no
    // chain and reach those steps directly.
    if (com::SUCCEEDED(hr)) return hr;
  }

  // 3. The preferred decoder of the matching group.
  for (const dshow::MediaType& mt : types) {
    ComPtr<IBaseFilter> preferred;
    // Each type has its own chance: one without a group, or whose decoder cannot be made, leads on
    // to the next type.
    if (CreatePreferredFilter(graph, &mt, preferred, log) != com::S_OK || !preferred) continue;
    if (ConnectAndRenderThrough(graph, pin, preferred.Get(), "      Connected To Preferred Filter : FilterName=", log))
      return com::S_OK;
    RemoveFromGraph(graph, preferred.Get());
  }

  // 4. Every registered decoder, the type with fewest candidates first.
  TMatchList matches;
  EnumerateDecoders(types, matches, log);
  SortMatchList(matches);
  for (TMatchItem& item : matches) {
    if (!item.Matches || item.Count < 1) continue;
    // EnumerateMatchingFilters left the enumerator at its end while counting, so without this the
    // loop would see no candidates.
    item.Matches->Reset();
    ComPtr<com::IMoniker> m;
    while (item.Matches->Next(1, m.Put(), nullptr) == com::S_OK && m) {
      bool done = false;
      try {
        done = TryCandidate(graph, pin, m.Get(), log);
      } catch (const std::exception&) {
        done = false;  // a moniker or filter that throws is passed over
      }
      if (done) return com::S_OK;
    }
  }
  return com::E_FAIL;
}

HRESULT RenderFilterOutputs(IGraphBuilder* graph, IBaseFilter* filter, const TGraphLogEvent& log) {
  int32_t n = 0;
  TPinList outputs;
  if (com::FAILED(GetFilterPins(filter, pkOutput, n, outputs))) return com::E_FAIL;
  size_t rendered = 0;
  for (const auto& out : outputs) {
    // An output that already leads somewhere counts as rendered, so calling this for a filter that
    // is partly connected is fine.
    if (IsPinConnected(out.Get())) {
      ++rendered;
      continue;
    }
    TMTList types;
    GetPinMediaTypes(out.Get(), n, types);
    // A pin without types is passed over but stays in outputs.size(), so the result can then be
    // S_FALSE at best.
    if (types.empty()) continue;
    HRESULT hr = com::E_FAIL;
    switch (ClassOfTypes(types)) {
      case TTypeClass::Video: hr = RenderVideoPin(graph, out.Get(), log); break;
      case TTypeClass::Audio: hr = RenderAudioPin(graph, out.Get(), log); break;
      default: hr = RenderStream(graph, out.Get(), log); break;
    }
    if (com::SUCCEEDED(hr)) ++rendered;
  }
  // A filter without outputs gives 0 == 0 and S_OK, which is how reaching a renderer ends the
  // recursion. Two of three rendered outputs give S_FALSE, none of three E_FAIL.
  if (rendered == outputs.size()) return com::S_OK;
  return rendered > 0 ? com::S_FALSE : com::E_FAIL;
}

// --- post-filter chains ---

namespace {

using TAddFilter = com::ComPtr<IBaseFilter> (*)(IGraphBuilder*, const GUID&, const std::string&, const TGraphLogEvent&);

// Runs the pin through the list's filters; the chain's last output pin.
ComPtr<IPin> RunPostChain(IGraphBuilder* graph, IPin* pin, const TFilterItemList& list, TAddFilter add,
                          HRESULT (*fits)(const AM_MEDIA_TYPE*), const TGraphLogEvent& log) {
  // Holds the output from which the next filter is fed. A filter that cannot be used leaves it
  // unchanged, so if B fails in the list A, B, C the pin ends up running through A to C.
  ComPtr<IPin> current(pin);
  for (const TFilterItem& item : list.Items) {
    ComPtr<IBaseFilter> filter = add(graph, item.CLSID, item.Name, log);
    if (!filter) continue;
    auto inputs = dshow::PinsOf(filter.Get(), PINDIR_INPUT);
    if (inputs.empty()) {
      RemoveFromGraph(graph, filter.Get());
      continue;
    }
    ComPtr<IPin> connectedIn;
    for (const auto& in : inputs) {
      if (ConnectPins(graph, current.Get(), in.Get()) == com::S_OK) {
        connectedIn = in;
        break;
      }
      DisconnectPair(graph, current.Get(), in.Get());
    }
    if (!connectedIn) {
      RemoveFromGraph(graph, filter.Get());
      continue;
    }
    ComPtr<IPin> next;
    for (const auto& out : dshow::PinsOf(filter.Get(), PINDIR_OUTPUT)) {
      if (IsPinConnected(out.Get())) continue;
      int32_t n = 0;
      TMTList types;
      GetPinMediaTypes(out.Get(), n, types);
      for (const auto& mt : types)
        if (fits(&mt) == com::S_OK) {
          next = out;
          break;
        }
      if (next) break;
    }
    if (next) {
      current = next;
    } else {
      // Without a fitting output the filter would be a dead end, so the link is undone and current
      // is free again for the next item.
      DisconnectPair(graph, current.Get(), connectedIn.Get());
      RemoveFromGraph(graph, filter.Get());
    }
  }
  return current;
}

// The filter logs its own line whether or not it was added.
ComPtr<IBaseFilter> AddPostFilter(IGraphBuilder* graph, ComPtr<IBaseFilter> filter, const std::string& name,
                                  const std::string& lead, const TGraphLogEvent& log) {
  // A filter that could not be created arrives empty and skips the adding, but still gets its
  // "Failed" line.
  HRESULT hr = filter ? com::S_OK : com::E_FAIL;
  if (filter) {
    try {
      hr = AddToGraph(graph, filter.Get(), name);
    } catch (const std::exception&) {
      hr = com::E_FAIL;
    }
  }
  Log(log, lead + "\"" + name + "\"" + (com::SUCCEEDED(hr) ? " Succeeded" : " Failed"));
  if (com::FAILED(hr)) {
    RemoveFromGraph(graph, filter.Get());
    // Creating and adding fail alike with an empty pointer, which RunPostChain takes as a sign to
    // skip the item.
    return {};
  }
  return filter;
}

}  // namespace

ComPtr<IBaseFilter> AddAudioFilter(IGraphBuilder* graph, const GUID& clsid, const std::string& name,
                                   const TGraphLogEvent& log) {
  if (!graph) return {};
  ComPtr<IBaseFilter> filter;
  if (clsid == CLSID_VxAudioFilter) {
    // A filter of this class that is already in the graph is used again rather than doubled. This
    // path returns before the log line is written.
    if (FindFilterByCLSID(graph, clsid, filter) == com::S_OK) return filter;
    filter = MakeBy(TMakerKind::AudioFilter);
    // A registered maker goes first; the built-in filter steps in when there is none or when it
    // fails.
    if (!filter) filter = audio::CreateAudioFilter();
  } else {
    filter = CreateFilter(clsid, nullptr);
  }
  return AddPostFilter(graph, filter, name, "         Adding Audio Filter : ", log);
}

ComPtr<IBaseFilter> AddVideoFilter(IGraphBuilder* graph, const GUID& clsid, const std::string& name,
                                   const TGraphLogEvent& log) {
  if (!graph) return {};
  // Has no reuse and no maker, unlike AddAudioFilter: each call creates a new instance from the
  // class.
  return AddPostFilter(graph, CreateFilter(clsid, nullptr), name, "         Adding Video Filter : ", log);
}

HRESULT RenderAudioPin(IGraphBuilder* graph, IPin* pin, const TGraphLogEvent& log) {
  if (!graph || !pin) return com::E_FAIL;
  // With an empty AudioFilters list the chain returns the pin itself, and the renderer is
  // connected straight to it.
  ComPtr<IPin> last = RunPostChain(graph, pin, AudioFilters, AddAudioFilter, IsUncompressedAudio, log);
  return AddAudioRenderer(graph, last ? last.Get() : pin, log);
}

HRESULT RenderVideoPin(IGraphBuilder* graph, IPin* pin, const TGraphLogEvent& log) {
  if (!graph || !pin) return com::E_FAIL;
  ComPtr<IPin> last = RunPostChain(graph, pin, VideoFilters, AddVideoFilter, IsUncompressedVideo, log);
  return AddVideoRenderer(graph, last ? last.Get() : pin, log);
}

// --- renderers ---

HRESULT FindPreferredAudioRenderer(ComPtr<IBaseFilter>& filter, const TGraphLogEvent& log) {
  filter.Reset();
  auto devEnum = com::CreateInstance<com::ICreateDevEnum>(com::CLSID_SystemDeviceEnum, com::IID_ICreateDevEnum);
  if (!devEnum) return com::E_FAIL;
  ComPtr<com::IEnumMoniker> e;
  // For a category without devices CreateClassEnumerator answers S_FALSE and no enumerator, which
  // SUCCEEDED would let through.
  if (devEnum->CreateClassEnumerator(dshow::CLSID_AudioRendererCategory, e.Put(), 0) != com::S_OK || !e)
    return com::E_FAIL;
  ComPtr<com::IMoniker> m;
  while (e->Next(1, m.Put(), nullptr) == com::S_OK && m) {
    ComPtr<com::IPropertyBag> bag;
    if (com::FAILED(m->BindToStorage(nullptr, nullptr, com::IID_IPropertyBag, reinterpret_cast<void**>(bag.Put()))) ||
        !bag)
      continue;
    std::string name, text;
    GUID clsid = com::GUID_NULL;
    com::ReadBagString(bag.Get(), "FriendlyName", name);
    if (!com::ReadBagString(bag.Get(), "CLSID", text) || !com::StringToGUID(text, clsid)) clsid = com::GUID_NULL;
    // Name and class must both match, because several sound devices can be registered under one
    // class and differ just in name.
    if (name != PreferredAudioRenderer.Name || clsid != PreferredAudioRenderer.CLSID) continue;
    Log(log, "      BindMoniker of the preferred Audio renderer");
    HRESULT hr = com::E_FAIL;
    try {
      hr = m->BindToObject(nullptr, nullptr, dshow::IID_IBaseFilter, reinterpret_cast<void**>(filter.Put()));
    } catch (const std::exception&) {
      hr = com::E_FAIL;
    }
    if (com::SUCCEEDED(hr) && !filter) hr = com::E_FAIL;
    // The first match decides. If it cannot be bound, the error is returned without looking at
    // further devices.
    return hr;
  }
  return com::E_FAIL;
}

HRESULT AddAudioRenderer(IGraphBuilder* graph, IPin* pin, const TGraphLogEvent& log) {
  if (!graph || !pin) return com::E_FAIL;
  ComPtr<IBaseFilter> parent = OwnerOf(pin);
  if (!parent) {
    Log(log, "GraphBuilder.AddAudioRenderer - ParentFilter = NIL - unexpected error !!");
    return com::E_FAIL;
  }
  Log(log, "");
  Log(log, "GraphBuilder.AddAudioRenderer - FilterName=" + FilterNameOf(parent.Get()) + "; PinName=" + PinNameOf(pin));

  bool multichannel = false;
  if (UseWaveOut) {
    int32_t n = 0;
    TMTList types;
    GetPinMediaTypes(pin, n, types);
    // Judges the pin by its first type alone; a multichannel type further down the list does not
    // count.
    if (!types.empty() && types.front().formattype == dshow::FORMAT_WaveFormatEx) {
      const auto fmt = types.front().Format();
      // nChannels: the little-endian word at offset 2.
      multichannel = fmt.size() >= 4 && (uint16_t(fmt[2]) | uint16_t(fmt[3]) << 8) > 2;
    }
  }

  ComPtr<IBaseFilter> renderer;
  std::string name;
  HRESULT hr = com::S_OK;
  // More than two channels outrank the preferred renderer, which is then not looked at.
  if (multichannel) {
    Log(log, "GraphBuilder.AddAudioRenderer - found more than 2 channels - trying Default WaveOut Device");
    name = "Default WaveOut Device";
    renderer = CreateFilter(media::CLSID_AudioRender, &hr);
  } else if (PreferredAudioRenderer.CLSID == com::GUID_NULL) {
    name = "Default DirectSound Device";
    renderer = CreateFilter(media::CLSID_DSoundRender, &hr);
  } else {
    name = PreferredAudioRenderer.Name;
    // Binding the device's moniker picks that very device. If this fails, the bare class is
    // created instead, which no longer says which device was meant.
    if (com::FAILED(FindPreferredAudioRenderer(renderer, log)) || !renderer)
      renderer = CreateFilter(PreferredAudioRenderer.CLSID, &hr);
  }
  if (!renderer) return com::FAILED(hr) ? hr : com::E_FAIL;

  // Records whether the graph holds the renderer, so the clean-up is right both for a failed
  // AddFilter and for an exception thrown while connecting.
  bool added = false;
  try {
    hr = AddToGraph(graph, renderer.Get(), name);
    added = com::SUCCEEDED(hr);
    if (added) {
      auto pins = dshow::PinsOf(renderer.Get());
      // Connect, unlike ConnectDirect, lets the graph put converting filters between the pin and
      // the renderer.
      hr = pins.empty() ? com::E_FAIL : graph->Connect(pin, pins.front().Get());
    }
  } catch (const std::exception&) {
    hr = com::E_FAIL;
  }
  if (com::FAILED(hr)) {
    if (added) RemoveFromGraph(graph, renderer.Get());
    return hr;
  }
  return com::S_OK;
}

HRESULT AddVideoRenderer(IGraphBuilder* graph, IPin* pin, const TGraphLogEvent& log) {
  if (!graph || !pin) return com::E_FAIL;
  ComPtr<IBaseFilter> parent = OwnerOf(pin);
  if (!parent) {
    Log(log, "GraphBuilder.AddVideoRenderer - ParentFilter = NIL - unexpected error !!");
    return com::E_FAIL;
  }
  Log(log, "");
  Log(log, "GraphBuilder.AddVideoRenderer - FilterName=" + FilterNameOf(parent.Get()) + "; PinName=" + PinNameOf(pin));

  const GUID id = PreferredVideoRenderer.CLSID;
  // Without a preference the graph chooses the renderer itself, and its result is passed on
  // unchanged.
  if (id == com::GUID_NULL) return RenderPin(graph, pin);

  ComPtr<IBaseFilter> renderer;
  try {
    // The three ids known here are compared before COM is asked for a class. When no maker is
    // registered for VMR9 or EVR the result is empty and the function fails; no other renderer
    // takes its place.
    if (id == kOwnRendererID)
      renderer = ComPtr<IBaseFilter>(static_cast<IBaseFilter*>(com::Make<playback::TCTrulmVR>().Get()));
    else if (id == kVMR9RendererID)
      renderer = CreateVMR9Renderer();
    else if (id == kEVRRendererID)
      renderer = CreateEVRRenderer();
    else
      renderer = CreateFilter(id, nullptr);
  } catch (const std::exception&) {
    renderer.Reset();
  }
  if (!renderer) return com::E_FAIL;
  try {
    if (com::FAILED(AddToGraph(graph, renderer.Get(), PreferredVideoRenderer.Name))) return com::E_FAIL;
  } catch (const std::exception&) {
    RemoveFromGraph(graph, renderer.Get());
    return com::E_FAIL;
  }

  bool connected = false;
  try {
    for (const auto& p : dshow::PinsOf(renderer.Get())) {
      if (connected) break;
      if (dshow::DirectionOf(p.Get()) != PINDIR_INPUT) continue;
      // The renderer's inputs are tried in turn until one accepts the pin, and Connect may add
      // converters on the way.
      connected = com::SUCCEEDED(graph->Connect(pin, p.Get()));
    }
  } catch (const std::exception&) {
    connected = false;
  }
  if (!connected) {
    RemoveFromGraph(graph, renderer.Get());
    return com::E_FAIL;
  }
  try {
    // An extra for renderers that pass the picture on. The input is already connected at this
    // point, so failures and exceptions here do not alter the result.
    for (const auto& p : dshow::PinsOf(renderer.Get(), PINDIR_OUTPUT)) {
      try {
        RenderPin(graph, p.Get());
      } catch (const std::exception&) {
      }
    }
  } catch (const std::exception&) {
  }
  return com::S_OK;
}

// --- makers ---

TMakerRegistration RegisterFilterMaker(TMakerKind kind, TFilterMaker maker) {
  // A second registration of a kind replaces the first maker. The registration object erases by
  // kind alone, whichever maker is stored then, so keep one live registration per kind.
  Makers()[kind] = std::move(maker);
  return TMakerRegistration(kind);
}

TMakerRegistration& TMakerRegistration::operator=(TMakerRegistration&& o) noexcept {
  // Without this test a move to itself would erase the object's own maker.
  if (this != &o) {
    if (active_) Makers().erase(kind_);
    kind_ = o.kind_;
    // The source becomes inactive, so its destructor does not erase the maker that this object now
    // answers for.
    active_ = std::exchange(o.active_, false);
  }
  return *this;
}

TMakerRegistration::~TMakerRegistration() {
  if (active_) Makers().erase(kind_);
}

// Empty when no VMR9 maker is registered or when the maker fails; AddVideoRenderer turns that into
// E_FAIL. The EVR version behaves alike.
ComPtr<IBaseFilter> CreateVMR9Renderer() { return MakeBy(TMakerKind::VMR9Renderer); }
ComPtr<IBaseFilter> CreateEVRRenderer() { return MakeBy(TMakerKind::EVRRenderer); }

}  // namespace playback::graph
