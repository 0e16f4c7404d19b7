#pragma once
// The guide as HTML pages: a frameset file, and beside it the folder
// "htmlEPG" with a page listing the channels, one page per channel with
// events, and the stylesheet EPG.css. Pages are UTF-8; every broadcast text
// is escaped, since it comes from the air.
#include <string>
#include <string_view>

#include "core/uChannelDef.h"
#include "dvbdata/epg/UEPGBuffer.h"

namespace ui {

struct TEPGExportResult {
  bool Ok = false;
  std::string Error;  // one line for the user when not Ok
  int Pages = 0;      // channel pages written
};

// The chosen name with ".html" unless it ends in ".htm" or ".html" (any case).
std::string EPGExportFileName(const std::string& chosen);
// The channel's page name: characters no page file may hold become blanks.
std::string EPGPageFileName(const std::string& channelName);
// & < > and both quotes as entities.
std::string HtmlEscape(std::string_view text);
// A channel page for events in start order.
std::string EPGChannelPage(const core::TBaseChannel& channel, const dvb::TEPGEvents& events);
extern const char* const EPGStyleSheet;

// Writes the export for every channel with events. Each file is replaced in
// one step, so a failed export leaves the earlier pages whole.
TEPGExportResult ExportEPGHtml(const std::string& fileName, const core::TChannelList& channels,
                               const dvb::TEPGBuffer& guide);

}  // namespace ui
