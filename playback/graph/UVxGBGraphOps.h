#pragma once
// Steps the graph builder's parts share: a log line when a listener is set,
// and removing or disconnecting where a filter that throws must not stop the
// build (the graph is left as it is then).
#include <exception>
#include <string>

#include "platform/dshow/GraphInterfaces.h"
#include "playback/graph/UVxGBTypes.h"

namespace playback::graph::ops {

inline void Log(const TGraphLogEvent& log, const std::string& line) {
  if (log) log(line);
}

inline void RemoveFromGraph(dshow::IGraphBuilder* graph, dshow::IBaseFilter* filter) {
  if (!graph || !filter) return;
  try {
    graph->RemoveFilter(filter);
  } catch (const std::exception&) {
  }
}

inline void DisconnectQuietly(dshow::IGraphBuilder* graph, dshow::IPin* pin) {
  if (!graph || !pin) return;
  try {
    graph->Disconnect(pin);
  } catch (const std::exception&) {
  }
}

}  // namespace playback::graph::ops
