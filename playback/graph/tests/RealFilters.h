#pragma once
// Graphs of the real filters for the players' and presenters' tests: every
// class and media filter registered, the default media-type groups, no
// black list, and sound through the wave-out path to the automatic renderer.
#include "platform/dshow/Classes.h"
#include "platform/media/MediaFilters.h"
#include "playback/graph/UVxGBTypes.h"

namespace playback::graph::testing {

inline void UseRealFilters() {
  dshow::RegisterClasses();
  media::RegisterMediaFilters();
  LoadDefaultMediaTypeGroups();
  BlackList = {};
  UseWaveOut = true;
  PreferredAudioRenderer = AutoFilterItem;
}

}  // namespace playback::graph::testing
