/*
 * Turns plain data into filters and pins, so a test can state what each pin accepts or offers
 * without writing a filter class. A pin script is copied into the pin that answers from it; the
 * registry puts the same scripts behind a class factory and, given a merit, into a mapper entry.
 * The fixture holds the graph, the captured log lines and the registry, and puts the module's
 * global settings back to known values. A test registers classes or adds filters, runs a
 * graph-builder function with the fixture's log, then compares its result, the log lines and the
 * filter names left in the graph.
 */
#pragma once
// Scripted filters for the graph-builder tests: each has named input pins
// that take given subtypes and output pins that offer given media types,
// registered by class (and, when asked, in the filter mapper with a merit).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/com/ClassFactory.h"
#include "platform/com/SysDevEnum.h"
#include "platform/dshow/BaseFilter.h"
#include "platform/dshow/Classes.h"
#include "platform/dshow/FilterGraph.h"
#include "platform/dshow/FilterMapper.h"
#include "platform/dshow/FormatBlocks.h"
#include "platform/dshow/InputPin.h"
#include "platform/dshow/MediaGuids.h"
#include "platform/dshow/OutputPin.h"
#include "platform/dshow/PinUtil.h"
#include "platform/rtl/CodePage.h"
#include "platform/vcl/dialogs/Dialogs.h"
#include "playback/graph/UVxGBTypes.h"
#include "playback/graph/UVxGraphBuilder.h"

namespace playback::graph::testing {

using com::ComPtr;
using com::GUID;
using dshow::MediaType;

// The number is added to the first GUID field, so different numbers give different subtypes:
// TestSub(1) starts with 7E570001. The other fields differ from TestClass's, so a subtype can't
// equal a class.
inline constexpr GUID TestSub(uint32_t n) { return {0x7E570000 + n, 0x1111, 0x2222, {3, 3, 3, 3, 3, 3, 3, 3}}; }
inline constexpr GUID TestClass(uint32_t n) { return {0x7E5C0000 + n, 0x4444, 0x5555, {6, 6, 6, 6, 6, 6, 6, 6}}; }

// Input pins consult Throws, then Refuses, then Types. Output pins read only the name and the
// types.
struct TPinScript {
  std::u16string Name;
  std::vector<MediaType> Types;  // output: offered; input: accepted by subtype (empty: any)
  bool Throws = false;           // input: throws when asked about a type
  bool Refuses = false;          // input: listed for its types but takes none
};

// Owns its pins and hands out raw pointers to them, so a pin lives no longer than its filter.
class TScriptFilter final : public dshow::TBCBaseFilter {
public:
  TScriptFilter(const GUID& clsid, std::vector<TPinScript> inputs, std::vector<TPinScript> outputs)
      : TBCBaseFilter("Script", clsid) {
    for (auto& s : inputs) ins_.push_back(std::make_unique<TIn>(this, std::move(s)));
    for (auto& s : outputs) outs_.push_back(std::make_unique<TOut>(this, std::move(s)));
  }
  // Each pin was built with a pointer to this filter and to its lock, so the pins go while the
  // base part still exists.
  ~TScriptFilter() override {
    ins_.clear();
    outs_.clear();
  }
  int GetPinCount() override { return int(ins_.size() + outs_.size()); }
  // Inputs come first, then outputs. With two inputs and one output, 0 and 1 are the inputs, 2
  // becomes 0 in the output list, and 3 becomes 1, which is past the end and gives null. Negative
  // numbers must be turned away before the cast to size_t makes them huge.
  dshow::TBCBasePin* GetPin(int n) override {
    if (n < 0) return nullptr;
    if (size_t(n) < ins_.size()) return ins_[size_t(n)].get();
    n -= int(ins_.size());
    return size_t(n) < outs_.size() ? outs_[size_t(n)].get() : nullptr;
  }

private:
  class TIn final : public dshow::TBCBaseInputPin {
  public:
    TIn(TScriptFilter* f, TPinScript s)
        : TBCBaseInputPin("in", f, &f->FilterLock(), s.Name.c_str()), script_(std::move(s)) {}
    dshow::HRESULT CheckMediaType(const MediaType& mt) override {
      // Comes before the refusal, so a script with both flags set throws.
      if (script_.Throws) throw std::runtime_error("scripted failure");
      if (script_.Refuses) return com::VFW_E_TYPE_NOT_ACCEPTED;
      if (script_.Types.empty()) return com::S_OK;
      // Only the subtype is compared, because In() leaves the major type null.
      for (const auto& t : script_.Types)
        if (t.subtype == mt.subtype) return com::S_OK;
      return com::VFW_E_TYPE_NOT_ACCEPTED;
    }

  private:
    TPinScript script_;
  };
  class TOut final : public dshow::TBCBaseOutputPin {
  public:
    TOut(TScriptFilter* f, TPinScript s)
        : TBCBaseOutputPin("out", f, &f->FilterLock(), s.Name.c_str()), script_(std::move(s)) {}
    dshow::HRESULT CheckMediaType(const MediaType& mt) override {
      // An empty list refuses every type here, unlike on an input pin, where it accepts any.
      for (const auto& t : script_.Types)
        if (t.subtype == mt.subtype) return com::S_OK;
      return com::VFW_E_TYPE_NOT_ACCEPTED;
    }
    // Types are offered in script order, which lets a test decide what is tried first. The end of
    // the list is reported with a success code, so a caller must look for that exact value and not
    // just for failure.
    dshow::HRESULT GetMediaType(int pos, MediaType* mt) override {
      if (pos < 0 || size_t(pos) >= script_.Types.size()) return com::VFW_S_NO_MORE_ITEMS;
      *mt = script_.Types[size_t(pos)];
      return com::S_OK;
    }
    dshow::HRESULT DecideBufferSize(dshow::IMemAllocator* a, dshow::ALLOCATOR_PROPERTIES*) override {
      // One 64-byte buffer with alignment 1 and no prefix: enough to agree on an allocator, since
      // these pins send no data themselves.
      dshow::ALLOCATOR_PROPERTIES want{1, 64, 1, 0}, got{};
      return a->SetProperties(&want, &got);
    }

  private:
    TPinScript script_;
  };
  std::vector<std::unique_ptr<TIn>> ins_;
  std::vector<std::unique_ptr<TOut>> outs_;
};

// The pin is named "In"; a filter with a second input must rename that one, or PinNamed can't
// reach it. An empty list makes a pin that takes any type.
inline TPinScript In(std::vector<GUID> subs, bool throws = false) {
  TPinScript s{u"In", {}, throws, false};
  for (const GUID& g : subs) s.Types.emplace_back(com::GUID_NULL, g);
  return s;
}
inline TPinScript Out(std::vector<MediaType> types, std::u16string name = u"Out") {
  return TPinScript{std::move(name), std::move(types), false, false};
}

inline const MediaType kYuy2(dshow::MEDIATYPE_Video, dshow::MEDIASUBTYPE_YUY2);

// Derives the dependent fields in order, as the byte rate needs the block size. 16-bit stereo
// gives 2 * 16 / 8 = 4 bytes a block and 48000 * 4 = 192000 bytes a second; float stereo gives 8
// and 384000.
inline MediaType Pcm(uint16_t channels, bool isFloat = false) {
  dshow::WaveFormatEx w;
  w.FormatTag = isFloat ? dshow::WAVE_FORMAT_IEEE_FLOAT : dshow::WAVE_FORMAT_PCM;
  w.Channels = channels;
  w.SamplesPerSec = 48000;
  w.BitsPerSample = isFloat ? 32 : 16;
  w.BlockAlign = uint16_t(channels * w.BitsPerSample / 8);
  w.AvgBytesPerSec = w.SamplesPerSec * w.BlockAlign;
  return MediaType(dshow::MEDIATYPE_Audio, isFloat ? dshow::MEDIASUBTYPE_IEEE_FLOAT : dshow::MEDIASUBTYPE_PCM,
                   dshow::FORMAT_WaveFormatEx, dshow::BuildWaveFormatEx(w));
}

// A class in the class table and, with a merit, in the filter mapper.
struct TScriptClass {
  GUID Clsid;
  // Goes to the mapper only. A class without a merit never shows this name.
  std::string Name;
  std::vector<TPinScript> Inputs, Outputs;
  uint32_t Merit = 0;  // 0: not in the mapper
  GUID Category = dshow::CLSID_LegacyAmFilterCategory;
  bool Creatable = true;  // false: in the mapper only
};

// Holds the registration objects that the platform calls return. Assigning an empty registry, as
// TearDown does, destroys them all.
class TScriptRegistry {
public:
  void Add(const TScriptClass& c) {
    if (c.Creatable) {
      // The factory may run after the caller's description is gone, and more than once, so it
      // captures copies and passes fresh ones to each filter.
      auto ins = c.Inputs;
      auto outs = c.Outputs;
      const GUID clsid = c.Clsid;
      classes_.push_back(com::RegisterClassObject(c.Clsid, [=](com::IUnknown*, const com::IID& iid, void** out) {
        return com::Make<TScriptFilter>(clsid, ins, outs)->QueryInterface(iid, out);
      }));
    }
    if (c.Merit == 0) return;
    dshow::TRegFilter reg;
    reg.Clsid = c.Clsid;
    reg.Name = c.Name;
    reg.Merit = c.Merit;
    reg.Category = c.Category;
    // Throws and Refuses aren't passed on, so a filter that will fail is still listed as a
    // candidate for its types.
    for (const auto& p : c.Inputs) {
      dshow::TRegFilterPin pin;
      pin.Direction = dshow::PINDIR_INPUT;
      for (const auto& t : p.Types) pin.Types.push_back({t.majortype, t.subtype});
      reg.Pins.push_back(pin);
    }
    for (const auto& p : c.Outputs) {
      dshow::TRegFilterPin pin;
      pin.Direction = dshow::PINDIR_OUTPUT;
      for (const auto& t : p.Types) pin.Types.push_back({t.majortype, t.subtype});
      reg.Pins.push_back(pin);
    }
    filters_.push_back(dshow::RegisterFilter(reg));
  }
  // For classes whose objects need their own creation code, such as a real renderer.
  void AddClass(const GUID& clsid, com::TCreateFunction create) {
    classes_.push_back(com::RegisterClassObject(clsid, std::move(create)));
  }
  void AddDevices(const GUID& category, std::vector<com::TDeviceInfo> devices) {
    devices_.push_back(com::RegisterDeviceProvider(category, [devices] { return devices; }));
  }

private:
  std::vector<com::TClassRegistration> classes_;
  std::vector<dshow::TFilterRegistration> filters_;
  std::vector<com::TDeviceProviderRegistration> devices_;
};

// Makes a filter directly, without registering its class, so a search can't create another one.
inline ComPtr<dshow::IBaseFilter> MakeScript(const GUID& clsid, std::vector<TPinScript> ins,
                                             std::vector<TPinScript> outs) {
  auto f = com::Make<TScriptFilter>(clsid, std::move(ins), std::move(outs));
  return ComPtr<dshow::IBaseFilter>(static_cast<dshow::IBaseFilter*>(f.Get()));
}

// Returns the first match, or an empty pointer if no pin has the name.
inline ComPtr<dshow::IPin> PinNamed(dshow::IBaseFilter* f, const std::u16string& name) {
  for (auto& p : dshow::PinsOf(f))
    if (dshow::PinName(p.Get()) == name) return p;
  return {};
}

inline std::vector<std::string> GraphFilterNames(dshow::IGraphBuilder* g) {
  int32_t n = 0;
  TFilterList list;
  GetGraphFilters(g, n, list);
  std::vector<std::string> names;
  for (auto& f : list) {
    dshow::FILTER_INFO info{};
    f->QueryFilterInfo(&info);
    // QueryFilterInfo hands back a counted reference to the graph; without this release the graph
    // would stay alive after the test.
    if (info.pGraph) info.pGraph->Release();
    names.push_back(rtl::Utf16ToUtf8(info.achName));
  }
  // Sorting frees the expected lists from the graph's enumeration order. Duplicate names are kept.
  std::sort(names.begin(), names.end());
  return names;
}

// Resets the module state and installs headless dialogs for each test.
class GraphBuilderFixture : public ::testing::Test {
protected:
  // Tests also call this by hand to start again within one test, so whatever a test changes in the
  // module's globals has to be reset here.
  void SetUp() override {
    dshow::RegisterClasses();
    LoadDefaultMediaTypeGroups();
    PreferredAudioRenderer = AutoFilterItem;
    PreferredVideoRenderer = {};
    UseWaveOut = false;
    BlackList = {};
    AudioFilters.Clear();
    VideoFilters.Clear();
    auto d = std::make_unique<vcl::THeadlessDialogs>();
    // The raw pointer is taken before ownership moves away, so tests can queue answers and read
    // requests.
    dialogs = d.get();
    vcl::SetDialogs(std::move(d));
    graph = com::Make<dshow::TFilterGraph>();
    lines.clear();
    log = [this](const std::string& line) { lines.push_back(line); };
  }
  // The graph lets go of its filters before their class registrations are dropped. Don't use the
  // dialogs pointer after this until SetUp has run again.
  void TearDown() override {
    graph.Reset();
    reg = TScriptRegistry();
    vcl::SetDialogs(nullptr);
  }
  dshow::IGraphBuilder* G() { return static_cast<dshow::IGraphBuilder*>(graph.Get()); }
  ComPtr<dshow::IBaseFilter> AddScript(const std::string& name, const GUID& clsid, std::vector<TPinScript> ins,
                                       std::vector<TPinScript> outs) {
    auto f = MakeScript(clsid, std::move(ins), std::move(outs));
    const auto wide = rtl::Utf8ToUtf16(name);
    EXPECT_TRUE(com::SUCCEEDED(G()->AddFilter(f.Get(), wide.c_str())));
    return f;
  }
  // Compares the whole line, so the leading spaces that show the log's nesting count too.
  bool Logged(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
  // The lines that start with prefix, in order.
  std::vector<std::string> LinesStarting(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }

  ComPtr<dshow::TFilterGraph> graph;
  vcl::THeadlessDialogs* dialogs = nullptr;
  std::vector<std::string> lines;
  TGraphLogEvent log;
  TScriptRegistry reg;
};

}  // namespace playback::graph::testing
