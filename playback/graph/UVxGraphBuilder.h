#pragma once
// The graph builder: turns one output pin into a chain that ends in
// renderers (free inputs already in the graph, the uncompressed chains, the
// preferred decoder of the media-type group, then every registered decoder,
// fewest candidates first, blacklist applied), logging every step; and the
// small graph operations the players and the main window use.
#include <functional>
#include <string>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Moniker.h"
#include "platform/dshow/GraphInterfaces.h"
#include "platform/dshow/MediaType.h"
#include "playback/graph/UVxGBTypes.h"

namespace playback::graph {

using dshow::AM_MEDIA_TYPE;
using dshow::IBaseFilter;
using dshow::IGraphBuilder;
using dshow::IPin;

using TPinList = std::vector<com::ComPtr<IPin>>;
using TFilterList = std::vector<com::ComPtr<IBaseFilter>>;
using TMTList = std::vector<dshow::MediaType>;

struct TMatchItem {
  com::ComPtr<com::IEnumMoniker> Matches;
  int32_t Count = 0;
};
using TMatchList = std::vector<TMatchItem>;

enum TPinKind : int { pkAll = 0, pkInput = 1, pkOutput = 2 };

// S_OK: fits; S_FALSE: the major type fits, the subtype not; E_FAIL otherwise.
HRESULT IsUncompressedVideo(const AM_MEDIA_TYPE* mt);
HRESULT IsUncompressedAudio(const AM_MEDIA_TYPE* mt);
HRESULT IsSubtitle(const AM_MEDIA_TYPE* mt);

HRESULT RenderStream(IGraphBuilder* graph, IPin* pin, const TGraphLogEvent& log);
// S_OK: every output rendered; S_FALSE: some; E_FAIL: none.
HRESULT RenderFilterOutputs(IGraphBuilder* graph, IBaseFilter* filter, const TGraphLogEvent& log);
HRESULT CreatePreferredFilter(IGraphBuilder* graph, const AM_MEDIA_TYPE* mt, com::ComPtr<IBaseFilter>& filter,
                              const TGraphLogEvent& log);
void EnumerateDecoders(const TMTList& types, TMatchList& list, const TGraphLogEvent& log);
// One mapper enumerator per type (inputs of exactly that type, at least
// minMerit), each candidate's name logged under heading.
void EnumerateMatchingFilters(const TMTList& types, TMatchList& list, uint32_t minMerit, const std::string& heading,
                              const TGraphLogEvent& log);
void SortMatchList(TMatchList& list);
// The blacklist rule: false when the filter must not be used.
bool BlackListAllows(const GUID& clsid, const std::string& friendlyName);

HRESULT GetFilterPins(IBaseFilter* filter, int kind, int32_t& count, TPinList& list);
HRESULT GetPinMediaTypes(IPin* pin, int32_t& count, TMTList& list);
void FreeMediaTypes(int32_t& count, TMTList& list);
bool IsPinConnected(IPin* pin);
HRESULT ConnectPins(IGraphBuilder* graph, IPin* outPin, IPin* inPin);
HRESULT RenderPin(IGraphBuilder* graph, IPin* pin);
HRESULT GetGraphFilters(IGraphBuilder* graph, int32_t& count, TFilterList& list);
HRESULT FindFilterByCLSID(IGraphBuilder* graph, const GUID& clsid, com::ComPtr<IBaseFilter>& filter);
HRESULT ShowFilterPropertyPages(IGraphBuilder* graph, const std::string& name);
HRESULT RemoveDownstream(IGraphBuilder* graph, IPin* pin);
HRESULT TerminateWithNullRenderer(IGraphBuilder* graph, IPin* pin);
void FreePinList(TPinList& list);
void FreeFilterList(TFilterList& list);
void FreeMatchList(TMatchList& list);

// Audio and video chains and renderers.
HRESULT RenderAudioPin(IGraphBuilder* graph, IPin* pin, const TGraphLogEvent& log);
HRESULT RenderVideoPin(IGraphBuilder* graph, IPin* pin, const TGraphLogEvent& log);
HRESULT AddAudioRenderer(IGraphBuilder* graph, IPin* pin, const TGraphLogEvent& log);
HRESULT AddVideoRenderer(IGraphBuilder* graph, IPin* pin, const TGraphLogEvent& log);
com::ComPtr<IBaseFilter> AddAudioFilter(IGraphBuilder* graph, const GUID& clsid, const std::string& name,
                                        const TGraphLogEvent& log);
com::ComPtr<IBaseFilter> AddVideoFilter(IGraphBuilder* graph, const GUID& clsid, const std::string& name,
                                        const TGraphLogEvent& log);
HRESULT FindPreferredAudioRenderer(com::ComPtr<IBaseFilter>& filter, const TGraphLogEvent& log);

inline constexpr GUID CLSID_VxAudioFilter = {0x329DAE72, 0xA476, 0x46AB, {0x83, 0x0A, 0xA0, 0x41, 0xAA, 0x34, 0x3C, 0x28}};

// Makers of filters this folder cannot build itself: the VMR9 and EVR
// renderers with their presenters, and the in-process audio filter. Until
// the presenters register theirs, those choices are renderers that cannot be
// made. A registration lasts as long as its token.
using TFilterMaker = std::function<com::ComPtr<IBaseFilter>()>;
enum class TMakerKind { VMR9Renderer, EVRRenderer, AudioFilter };
class TMakerRegistration {
public:
  TMakerRegistration() = default;
  explicit TMakerRegistration(TMakerKind kind) : kind_(kind), active_(true) {}
  TMakerRegistration(TMakerRegistration&& o) noexcept : kind_(o.kind_), active_(std::exchange(o.active_, false)) {}
  TMakerRegistration& operator=(TMakerRegistration&& o) noexcept;
  ~TMakerRegistration();

private:
  TMakerKind kind_ = TMakerKind::VMR9Renderer;
  bool active_ = false;
};
[[nodiscard]] TMakerRegistration RegisterFilterMaker(TMakerKind kind, TFilterMaker maker);
com::ComPtr<IBaseFilter> CreateVMR9Renderer();
com::ComPtr<IBaseFilter> CreateEVRRenderer();

// How the property frame of a filter is shown; tests and the shell replace it.
using TPropertyFrameOpener = std::function<HRESULT(IBaseFilter* filter, const std::string& caption)>;
TPropertyFrameOpener SetPropertyFrameOpener(TPropertyFrameOpener opener);

}  // namespace playback::graph
