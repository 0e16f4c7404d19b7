#pragma once
// What every headless test of the options dialog starts from: a fresh
// configuration, the media filters and renderers registered, headless windows
// and dialogs, an English language file and the default media-type groups.
#include <memory>
#include <vector>

#include "core/tests/ConfigFixture.h"
#include "platform/evr/Evr.h"
#include "platform/media/MediaFilters.h"
#include "platform/vcl/backends/Headless.h"
#include "platform/vcl/dialogs/Dialogs.h"
#include "playback/graph/UVxGBMediaTypes.h"

namespace ui::test {

class OptionsFixture : public ConfigFixture {
protected:
  OptionsFixture() {
    Start();
    media::RegisterMediaFilters();
    evr::RegisterVideoRenderers();
    vcl::SetBackend(std::make_unique<vcl::THeadlessBackend>(std::vector<vcl::TMonitor>{}));
    auto d = std::make_unique<vcl::THeadlessDialogs>();
    dialogs = d.get();
    vcl::SetDialogs(std::move(d));
    dir_.write("install/prog/Language/English.lng", "[Dialog]\n");
    playback::graph::LoadDefaultMediaTypeGroups();
  }

  vcl::THeadlessDialogs* dialogs = nullptr;
};

}  // namespace ui::test
