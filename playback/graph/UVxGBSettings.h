#pragma once
// The graph builder's keys in dvboptions.ini, as the options dialog loads
// and saves them: [MTG] and [MediaTypeGroup<n>], [Preferred], [General]
// WaveOut, [Ignore], [Show] and [Blacklist].
#include "platform/rtl/IniFile.h"
#include "playback/graph/UVxGBTypes.h"

namespace playback::graph {

// Fills the module state. A missing or zero [MTG] Count keeps the built-in
// groups, and so does a count that is no number or names no group present;
// a missing group section or a blacklist entry without a GUID is skipped
// with a log line. Empties AudioFilters.
void LoadGraphBuilderSettings(const rtl::TMemIniFile& ini, const TGraphLogEvent& log = {});
// Writes every group of MTGSettings and the other keys.
void SaveGraphBuilderSettings(rtl::TMemIniFile& ini);
// Its parts, for writers that keep another key order: [MTG] with the
// MediaTypeGroup<n> sections; [Preferred]; [Ignore], [Show] and [Blacklist].
void SaveMediaTypeGroups(rtl::TMemIniFile& ini);
void SavePreferredRenderers(rtl::TMemIniFile& ini);
void SaveBlackList(rtl::TMemIniFile& ini);

}  // namespace playback::graph
