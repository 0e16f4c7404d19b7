#pragma once
// The options dialog's Renderer and Decoder pages as their snapshots show
// them, for the headless and the X tests: three media-type groups whose
// decoders are scripted filters, one of them listed twice under one class.
#include <string>
#include <vector>

#include "playback/graph/UVxGBSettings.h"
#include "playback/graph/tests/GraphTestSupport.h"
#include "ui/dialogs/UOptions.h"

namespace ui::test {

namespace rdgb = playback::graph;
namespace rdgbt = playback::graph::testing;

inline rdgb::TMediaTypeGroup DecoderSceneGroup(const std::string& name, uint32_t sub, rdgb::TFilterItem preferred) {
  rdgb::TMediaTypeGroup g;
  g.Name = name;
  g.Types = {{dshow::MEDIATYPE_Video, {rdgbt::TestSub(sub)}, 1}};
  g.TypeCount = 1;
  g.Preferred = std::move(preferred);
  return g;
}

// Registers the decoders and stores the groups in the settings.
inline void PrepareDecoderScene(rdgbt::TScriptRegistry& reg, rtl::TMemIniFile& ini) {
  dshow::RegisterClasses();
  auto decoder = [&](uint32_t cls, const char* name, uint32_t sub) {
    reg.Add({rdgbt::TestClass(cls), name, {rdgbt::In({rdgbt::TestSub(sub)})},
             {rdgbt::Out({dshow::MediaType(dshow::MEDIATYPE_Video, rdgbt::TestSub(90))})}, dshow::MERIT_NORMAL,
             dshow::CLSID_LegacyAmFilterCategory, false});
  };
  decoder(1, "Alpha Video Decoder", 1);
  decoder(2, "Beta Video Decoder", 1);
  decoder(3, "Old Gamma Decoder", 3);
  decoder(3, "Gamma Decoder", 3);  // the same class again, under a newer name
  rdgb::MTGSettings.Groups = {
      DecoderSceneGroup("Alpha Video", 1, {"Beta Video Decoder", rdgbt::TestClass(2)}),
      DecoderSceneGroup("No Decoder", 2, rdgb::AutoFilterItem),
      DecoderSceneGroup("Gamma Video", 3, {"Gamma", rdgbt::TestClass(3)}),
  };
  rdgb::MTGSettings.Count = 3;
  rdgb::SaveMediaTypeGroups(ini);
}

inline void PrepareRendererDecoderForm(TfrmOptions& form, vcl::TTabSheet* page) {
  form.SetFont({gdi::TestFontName, 8, 0, gdi::DEFAULT_CHARSET, vcl::clBtnText});
  for (vcl::TLabel* l : form.HeaderLabels) {
    gdi::TFont f = l->Font;
    f.Name = gdi::TestFontName;
    l->SetFont(f);
  }
  form.Position = vcl::TPosition::poDesigned;
  form.SetBounds(4, 4, form.Width, form.Height);  // whole on the test server's 640x480 screen
  form.pcOptions->SetActivePage(page);
}

}  // namespace ui::test
