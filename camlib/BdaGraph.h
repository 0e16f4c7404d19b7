#pragma once
// The small DVB-S graph the 7730 tuners are put into before their CI pin is
// asked for: a filter graph (never run) holding the DVB-S network provider,
// tuned to the library's own tuning space, connected to the tuner.
#include <string>

#include "platform/bda/BdaInterfaces.h"
#include "platform/com/ComPtr.h"
#include "platform/dshow/GraphInterfaces.h"

// The unique name the library's tuning space is kept under.
inline constexpr const char16_t* kDvbsTuningSpaceName = u"qexmedia dvb-s";

// The system container's space of that name, else a new one added to it; null
// when neither works.
com::ComPtr<bda::ITuningSpace> GetDVBSTuningSpace();
com::ComPtr<bda::ITuningSpace> CreateDVBSTuningSpace();
// The provider of the space's network type with the space and a tune request
// from it set; null when any step fails.
com::ComPtr<dshow::IBaseFilter> CreateDVBSNetworkProvider();

class CBDAGraph {
public:
  // Adds the provider and the caller's tuner (under its name) to a new graph
  // and connects them; false when no provider results.
  bool Build(dshow::IBaseFilter* tuner, const std::u16string& tunerName);

  // Connects the first free output pin of from (named outName, when given) to
  // the first free input pin of to (named inName, when given) through the
  // graph's intelligent connect.
  static com::HRESULT ConnectPins(dshow::IGraphBuilder* builder, dshow::IBaseFilter* from, dshow::IBaseFilter* to,
                                  const char16_t* outName = nullptr, const char16_t* inName = nullptr);

private:
  com::ComPtr<dshow::IGraphBuilder> graph_;
  com::ComPtr<dshow::IMediaControl> control_;
  com::ComPtr<dshow::IBaseFilter> provider_;
};
