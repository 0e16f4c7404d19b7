// The connecting half of the filter graph: direct and intelligent connection,
// rendering, reconnection and source filters.
#include <mutex>
#include <vector>

#include "platform/com/ClassFactory.h"
#include "platform/com/TaskMem.h"
#include "platform/dshow/AsyncInterfaces.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/FilterMapper.h"
#include "platform/dshow/GraphBuild.h"
#include "platform/dshow/MediaType.h"
#include "platform/dshow/PinUtil.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Strings.h"

namespace dshow {

namespace {

// The (major, sub) pairs an output pin offers; a wildcard when it offers none.
std::vector<TRegPinType> OfferedTypes(IPin* out) {
  // Only the two GUIDs of each type are kept, so each media type is freed as soon as they are
  // copied. The wildcard pair keeps a pin that lists nothing from ending the search before it
  // starts.
  std::vector<TRegPinType> types;
  com::ComPtr<IEnumMediaTypes> e;
  if (com::SUCCEEDED(out->EnumMediaTypes(e.Put())) && e) {
    AM_MEDIA_TYPE* mt = nullptr;
    while (e->Next(1, &mt, nullptr) == com::S_OK) {
      types.push_back({mt->majortype, mt->subtype});
      DeleteMediaType(mt);
    }
  }
  if (types.empty()) types.push_back({com::GUID_NULL, com::GUID_NULL});
  return types;
}

// Registered filters that may take what the pin offers, best first.
std::vector<TRegFilter> Candidates(IPin* out) {
  TFilterQuery q;
  // The minimum becomes 0x200001, which puts MERIT_DO_NOT_USE itself and both compressor merits
  // below it.
  q.MinMerit = MERIT_DO_NOT_USE + 1;
  q.InputNeeded = true;
  q.InputTypes = OfferedTypes(out);
  return MatchingFilters(q);
}

// The result code is dropped: a class that cannot be created gives a null pointer, which callers
// test before moving on or failing.
com::ComPtr<IBaseFilter> CreateFilter(const CLSID& clsid) {
  com::ComPtr<IBaseFilter> filter;
  com::CoCreateInstance(clsid, nullptr, com::CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                        reinterpret_cast<void**>(filter.Put()));
  return filter;
}

struct TFileSource {
  uint64_t id;
  std::string key;
  CLSID clsid;
};

struct TFileSources {
  std::mutex m;
  std::vector<TFileSource> list;
  // Starts at 1 because an id of 0 marks a registration that owns nothing.
  uint64_t nextId = 1;
};

// Built on first use, so sources can be registered while other static objects are still being set
// up. The list and nextId are reached under m.
TFileSources& FileSources() {
  static TFileSources sources;
  return sources;
}

}  // namespace

TFileSourceRegistration& TFileSourceRegistration::operator=(TFileSourceRegistration&& o) noexcept {
  if (this != &o) {
    // The inner exchange empties o, the outer one stores its id here and hands the previous id to
    // old, whose destructor unregisters it. Assigning a holder of 7 to a holder of 3 leaves 7 here
    // and 0 in o, and removes entry 3.
    TFileSourceRegistration old(std::exchange(id_, std::exchange(o.id_, 0)));
  }
  return *this;
}

TFileSourceRegistration::~TFileSourceRegistration() {
  // Default-built, moved-from and kept registrations hold 0 and leave the list alone.
  if (!id_) return;
  TFileSources& s = FileSources();
  std::lock_guard lock(s.m);
  std::erase_if(s.list, [this](const TFileSource& f) { return f.id == id_; });
}

TFileSourceRegistration RegisterFileSource(std::string key, const CLSID& clsid) {
  TFileSources& s = FileSources();
  std::lock_guard lock(s.m);
  const uint64_t id = s.nextId++;
  // Duplicate keys are allowed. The newest entry wins in FindFileSource, and removing it brings
  // the earlier one back into effect.
  s.list.push_back({id, rtl::LowerCase(key), clsid});
  return TFileSourceRegistration(id);
}

bool FindFileSource(const std::u16string& name, CLSID& out) {
  const std::string text = rtl::Utf16ToUtf8(name);
  const size_t scheme = text.find("://");
  std::vector<std::string> keys;
  if (scheme != std::string::npos) keys.push_back(rtl::LowerCase(text.substr(0, scheme)));
  else keys.push_back(rtl::LowerCase(rtl::ExtractFileExt(text)));
  keys.push_back("*");
  TFileSources& s = FileSources();
  std::lock_guard lock(s.m);
  for (const std::string& key : keys) {
    // A file name without an extension gives an empty key, which is passed over in favour of "*".
    if (key.empty()) continue;
    // Walks backwards to meet the newest entry first. Since keys form the outer loop, an exact key
    // still beats a "*" registered later.
    for (auto it = s.list.rbegin(); it != s.list.rend(); ++it)
      if (it->key == key) {
        out = it->clsid;
        return true;
      }
  }
  return false;
}

HRESULT TFilterGraph::ConnectDirect(IPin* out, IPin* in, const AM_MEDIA_TYPE* mt) {
  if (!out || !in) return com::E_POINTER;
  // Connect, Render and ReconnectEx arrive here with lock_ already held on the same thread, so it
  // has to be a lock that its owner may take again.
  std::lock_guard lock(lock_);
  auto outFilter = FilterOf(out), inFilter = FilterOf(in);
  if (!outFilter || !inFilter || !Contains(outFilter.Get()) || !Contains(inFilter.Get())) return com::VFW_E_NOT_IN_GRAPH;
  if (DirectionOf(out) != PINDIR_OUTPUT || DirectionOf(in) != PINDIR_INPUT) return com::VFW_E_INVALID_DIRECTION;
  return out->Connect(in, mt);
}

// Acts on the given pin alone; the pin at the other end needs its own call, as ReconnectEx makes.
HRESULT TFilterGraph::Disconnect(IPin* pin) {
  if (!pin) return com::E_POINTER;
  return pin->Disconnect();
}

HRESULT TFilterGraph::Reconnect(IPin* pin) { return ReconnectEx(pin, nullptr); }

HRESULT TFilterGraph::ReconnectEx(IPin* pin, const AM_MEDIA_TYPE* mt) {
  if (!pin) return com::E_POINTER;
  std::lock_guard lock(lock_);
  // The partner must be fetched before disconnecting, since the connection is the only record of
  // it.
  com::ComPtr<IPin> other = ConnectedPin(pin);
  if (!other) return com::VFW_E_NOT_CONNECTED;
  com::ComPtr<IPin> out(pin), in = other;
  // Either end may be passed in; the swap makes out the output pin that ConnectDirect demands.
  if (DirectionOf(pin) == PINDIR_INPUT) std::swap(out, in);
  HRESULT hr = out->Disconnect();
  if (com::SUCCEEDED(hr)) hr = in->Disconnect();
  if (com::FAILED(hr)) return hr;
  return ConnectDirect(out.Get(), in.Get(), mt);
}

namespace {

// Connects out to in, inserting registered filters between them when needed.
// Connects out to the first free input of filter that takes it.
bool JoinFreeInput(TFilterGraph& graph, IPin* out, IBaseFilter* filter) {
  // Busy inputs are skipped, and the first one that accepts ends the search, so at most one
  // connection is made.
  for (const auto& input : PinsOf(filter, PINDIR_INPUT))
    if (!ConnectedPin(input.Get()) && com::SUCCEEDED(graph.ConnectDirect(out, input.Get(), nullptr))) return true;
  return false;
}

// Tries a direct connection, then each candidate filter in turn, calling itself from that filter's
// free outputs with depth raised by one. At depth 5 only the direct attempt remains, so at most
// five filters are inserted. That limit also ends chains in which a filter could feed another of
// its own class.
HRESULT ConnectThrough(TFilterGraph& graph, IPin* out, IPin* in, int depth) {
  if (com::SUCCEEDED(graph.ConnectDirect(out, in, nullptr))) return com::S_OK;
  if (depth >= kMaxConnectDepth) return com::VFW_E_CANNOT_CONNECT;
  auto target = FilterOf(in);
  for (const TRegFilter& reg : Candidates(out)) {
    CLSID targetClass{};
    // Leaves out the target's own class, so a second copy of the target filter is never placed in
    // front of it.
    if (target && com::SUCCEEDED(target->GetClassID(&targetClass)) && targetClass == reg.Clsid) continue;
    com::ComPtr<IBaseFilter> filter = CreateFilter(reg.Clsid);
    if (!filter) continue;
    const std::u16string name = rtl::Utf8ToUtf16(reg.Name);
    if (com::FAILED(graph.AddFilter(filter.Get(), name.c_str()))) continue;
    const bool joined = JoinFreeInput(graph, out, filter.Get());
    if (joined)
      for (const auto& output : PinsOf(filter.Get(), PINDIR_OUTPUT))
        if (!ConnectedPin(output.Get()) && com::SUCCEEDED(ConnectThrough(graph, output.Get(), in, depth + 1)))
          return com::S_OK;
    // Deeper levels have already removed the filters they added, so taking out this one returns
    // the graph to its earlier set before the next candidate.
    graph.RemoveFilter(filter.Get());  // disconnects what was tried
  }
  return com::VFW_E_CANNOT_CONNECT;
}

// Renders out through registered filters down to filters without outputs.
HRESULT RenderThrough(TFilterGraph& graph, IPin* out, int depth) {
  if (ConnectedPin(out)) return com::VFW_E_ALREADY_CONNECTED;
  if (depth >= kMaxConnectDepth) return com::VFW_E_CANNOT_RENDER;
  for (const TRegFilter& reg : Candidates(out)) {
    com::ComPtr<IBaseFilter> filter = CreateFilter(reg.Clsid);
    if (!filter) continue;
    const std::u16string name = rtl::Utf8ToUtf16(reg.Name);
    if (com::FAILED(graph.AddFilter(filter.Get(), name.c_str()))) continue;
    const bool joined = JoinFreeInput(graph, out, filter.Get());
    if (joined) {
      // Outputs may appear only once the input is connected.
      const auto outputs = PinsOf(filter.Get(), PINDIR_OUTPUT);
      if (outputs.empty()) return com::S_OK;
      size_t rendered = 0;
      for (const auto& output : outputs) rendered += com::SUCCEEDED(RenderThrough(graph, output.Get(), depth + 1));
      // With two outputs, both rendered gives S_OK and one gives a partial render; either way the
      // filter stays and no further candidate is tried. With none rendered it is removed and the
      // next candidate gets its turn.
      if (rendered == outputs.size()) return com::S_OK;
      if (rendered > 0) return com::VFW_S_PARTIAL_RENDER;
    }
    graph.RemoveFilter(filter.Get());
  }
  return com::VFW_E_CANNOT_RENDER;
}

}  // namespace

HRESULT TFilterGraph::Connect(IPin* out, IPin* in) {
  if (!out || !in) return com::E_POINTER;
  std::lock_guard lock(lock_);
  // Checked under the lock, which is then held for the whole search.
  if (state_ != State_Stopped) return com::VFW_E_NOT_STOPPED;
  return ConnectThrough(*this, out, in, 0);
}

HRESULT TFilterGraph::Render(IPin* out) {
  if (!out) return com::E_POINTER;
  std::lock_guard lock(lock_);
  if (state_ != State_Stopped) return com::VFW_E_NOT_STOPPED;
  if (DirectionOf(out) != PINDIR_OUTPUT) return com::VFW_E_INVALID_DIRECTION;
  return RenderThrough(*this, out, 0);
}

HRESULT TFilterGraph::RenderEx(IPin* out, uint32_t flags, uint32_t*) {
  if (!out) return com::E_POINTER;
  if (!(flags & AM_RENDEREX_RENDERTOEXISTINGRENDERERS)) return Render(out);
  std::lock_guard lock(lock_);
  // Only renderers already in the graph, through intermediate filters if need be.
  for (const auto& f : FiltersDownstreamFirst()) {
    // Accepts a filter that reports itself as a renderer or one that has no output pins; the rest
    // are passed over.
    if (!IsRenderer(f.Get()) && !PinsOf(f.Get(), PINDIR_OUTPUT).empty()) continue;
    for (const auto& input : PinsOf(f.Get(), PINDIR_INPUT))
      if (!ConnectedPin(input.Get()) && com::SUCCEEDED(ConnectThrough(*this, out, input.Get(), 0))) return com::S_OK;
  }
  return com::VFW_E_CANNOT_RENDER;
}

HRESULT TFilterGraph::AddSourceFilter(const char16_t* file, const char16_t* name, IBaseFilter** out) {
  if (!file || !out) return com::E_POINTER;
  *out = nullptr;
  CLSID clsid;
  if (!FindFileSource(file, clsid)) return com::VFW_E_UNKNOWN_FILE_TYPE;
  com::ComPtr<IBaseFilter> filter = CreateFilter(clsid);
  if (!filter) return com::VFW_E_CANNOT_LOAD_SOURCE_FILTER;
  // Queried before the filter joins the graph, so a class that cannot load files leaves nothing to
  // undo.
  auto source = com::QueryAs<IFileSourceFilter>(filter.Get(), IID_IFileSourceFilter);
  if (!source) return com::VFW_E_CANNOT_LOAD_SOURCE_FILTER;
  HRESULT hr = AddFilter(filter.Get(), name ? name : file);
  if (com::FAILED(hr)) return hr;
  // Loading comes after joining the graph, so a failed load has to take the filter out again.
  // Without a name, the file string serves as the filter's name.
  hr = source->Load(file, nullptr);
  if (com::FAILED(hr)) {
    RemoveFilter(filter.Get());
    return hr;
  }
  *out = filter.Detach();
  return com::S_OK;
}

HRESULT TFilterGraph::RenderFile(const char16_t* file, const char16_t*) {
  com::ComPtr<IBaseFilter> source;
  HRESULT hr = AddSourceFilter(file, file, source.Put());
  if (com::FAILED(hr)) return hr;
  // Listed after the load, when the source knows its content. Of three pins, two rendered gives a
  // partial result; none rendered, or no pins at all, removes the source and fails.
  const auto outputs = PinsOf(source.Get(), PINDIR_OUTPUT);
  size_t rendered = 0;
  for (const auto& pin : outputs) rendered += com::SUCCEEDED(Render(pin.Get()));
  if (rendered == 0) {
    RemoveFilter(source.Get());
    return com::VFW_E_CANNOT_RENDER;
  }
  return rendered == outputs.size() ? com::S_OK : com::VFW_S_PARTIAL_RENDER;
}

HRESULT TFilterGraph::RenderFile(com::BSTR file) { return RenderFile(file, nullptr); }

HRESULT TFilterGraph::AddSourceFilterForMoniker(com::IMoniker* moniker, com::IBindCtx* ctx, const char16_t* name,
                                                IBaseFilter** out) {
  if (!moniker || !out) return com::E_POINTER;
  *out = nullptr;
  com::ComPtr<IBaseFilter> filter;
  // The moniker creates the filter itself, so neither the file source list nor a Load call takes
  // part here.
  HRESULT hr = moniker->BindToObject(ctx, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter.Put()));
  if (com::FAILED(hr)) return hr;
  hr = AddFilter(filter.Get(), name);
  if (com::FAILED(hr)) return hr;
  *out = filter.Detach();
  return com::S_OK;
}

}  // namespace dshow
