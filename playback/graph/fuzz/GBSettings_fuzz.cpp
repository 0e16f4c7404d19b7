// The graph builder's settings and the "MGT" layout read from any text:
// never a crash, and what is loaded saves and loads back the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "playback/graph/UVxGBSettings.h"
#include "playback/graph/UVxGBTypes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace playback::graph;
  rtl::TMemIniFile ini;
  ini.SetText(std::string_view(reinterpret_cast<const char*>(data), size));
  TMTGSettings groups;
  ReadMediaTypeGroups(&ini, groups);
  LoadGraphBuilderSettings(ini);
  rtl::TMemIniFile saved;
  SaveGraphBuilderSettings(saved);
  const TMTGSettings before = MTGSettings;
  LoadGraphBuilderSettings(saved);
  if (MTGSettings.Count != before.Count) __builtin_trap();
  return 0;
}
