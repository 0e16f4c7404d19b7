// The HTML export of the programme guide.
#include "ui/panels/UEPGExport.h"

#include <unistd.h>

#include "core/ULog.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/Strings.h"

namespace ui {

namespace {

// Turns the guide into a set of linked HTML pages. ExportEPGHtml walks the channel list, queries
// the guide for each channel and passes the events it gets to EPGChannelPage, whose text it writes
// to disk before adding a link to the list page. The list page, the frameset and the stylesheet
// follow after the loop, so the list links only to pages that were written. Pages are built in
// memory as strings through ExportLine, and channel names and event texts go through HtmlEscape on
// the way in.
constexpr const char* kExportCrLf = "\r\n";
constexpr const char* kExportFolder = "htmlEPG";
constexpr const char* kExportChannelsPage = "EPGChannels.htm";
// The pages hold UTF-8 guide text, which no 8-bit set can carry.
constexpr const char* kExportCharsetLine = "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">";

// Nothing is escaped here, so callers must pass finished markup with any foreign text already
// escaped.
void ExportLine(std::string& out, std::string_view line) {
  out.append(line);
  out.append(kExportCrLf);
}

void ExportHeader(std::string& out, const char* bodyLine) {
  ExportLine(out, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">");
  ExportLine(out, "<HTML>");
  ExportLine(out, "<head>");
  ExportLine(out, kExportCharsetLine);
  ExportLine(out, "<title>Lumivarta EPG</title>");
  ExportLine(out, "<link rel=\"stylesheet\" type=\"text/css\" href=\"EPG.css\">");
  ExportLine(out, "</head>");
  ExportLine(out, bodyLine);
}

// Closes a table along with the body, so the caller must have left one open; EPGChannelPage opens
// its first with the first event.
void ExportFooter(std::string& out) {
  ExportLine(out, "</table>");
  ExportLine(out, "</body>");
  ExportLine(out, "</HTML>");
}

std::string ExportFrameset(const std::string& firstPage) {
  std::string out;
  ExportLine(out, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Frameset//EN\">");
  ExportLine(out, "<HTML>");
  ExportLine(out, "<head>");
  ExportLine(out, kExportCharsetLine);
  ExportLine(out, "<title>Lumivarta EPG</title></head>");
  ExportLine(out, "<frameset frameborder=0 cols=\"20%,80%\">");
  // The path is spelled out, so it must change together with kExportFolder and
  // kExportChannelsPage.
  ExportLine(out, "<frame src=\"htmlEPG/EPGChannels.htm\" marginwidth=\"2\" name=\"1\">");
  // The frame name "2" is the target of the links on the channel list page; renaming it would make
  // them open elsewhere.
  ExportLine(out, "<frame src=\"" + HtmlEscape(firstPage) + "\" marginwidth=\"10\" name=\"2\">");
  ExportLine(out, "</frameset>");
  ExportLine(out, "</HTML>");
  return out;
}

// Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters pass unchanged.
std::string ExportLower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// "guide.html" gives ".", "/guide.html" gives "/", and "/tv/guide.html" gives "/tv".
std::string ExportFolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

// The class names here must match those in the page builders. ExportEPGHtml writes the sheet only
// when the folder has none, so a sheet edited by the user survives, and a change here does not
// reach folders exported earlier.
const char* const EPGStyleSheet =
    "body.chn {background-color: #F0E8E0}\r\n"
    "body.epg {background-color: #F0E8E0}\r\n"
    "hr {color: #a0a0ff}\r\n"
    "a {font-size: 125%}\r\n"
    "a:link {color:#800080}\r\n"
    "a:visited {color:#800080}\r\n"
    "a:hover {color:#800080}\r\n"
    "a:active {color:#3000F0}\r\n"
    "h2.epg {}\r\n"
    "span.epgDate {}\r\n"
    "span.epgChannel {color:#800080}\r\n"
    "span.epgTime {font:bold}\r\n"
    "span.epgDuration {}\r\n"
    "span.epgTitle {font:bold}\r\n"
    "span.epgEvent {font:italic}\r\n"
    "span.epgDescription {}\r\n"
    "table.chn {background-color: #F0E8E0; width: 100%}\r\n"
    "table.epg {background-color: #F0E8E0; width: 100%; border-collapse: collapse}\r\n"
    "tbody {}\r\n"
    "tr.chn1 {background-color: #ffd0a3}\r\n"
    "tr.chn2 {background-color: #ffb874}\r\n"
    "tr.epg1 {background-color: #ffd0a3}\r\n"
    "tr.epg2 {background-color: #ffb874}\r\n"
    "td.chn {border: solid thin #F0E8E0}\r\n"
    "td.epgTime {width: 10%}\r\n"
    "td.epgDuration {width: 10%}\r\n"
    "td.epgTitle {width: 80%}\r\n"
    "td.epgEmpty {}\r\n"
    "td.epgText {}\r\n";

std::string EPGExportFileName(const std::string& chosen) {
  const size_t slash = chosen.rfind('/');
  const size_t dot = chosen.rfind('.');
  // A dot counts only after the last slash: "/my.files/guide" has no extension and becomes
  // "/my.files/guide.html", while "guide.txt" becomes "guide.txt.html".
  const std::string ext =
      dot != std::string::npos && (slash == std::string::npos || dot > slash) ? ExportLower(chosen.substr(dot)) : "";
  return ext == ".htm" || ext == ".html" ? chosen : chosen + ".html";
}

// Each character is replaced one for one, so "A/B: C" gives "A B  C.htm" with two blanks before
// the C. Without the slash replaced, the name would point into a subfolder.
std::string EPGPageFileName(const std::string& channelName) {
  std::string name = channelName;
  for (char& c : name)
    if (c == '"' || c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '<' || c == '>') c = ' ';
  return name + ".htm";
}

// Working byte by byte is sound for UTF-8, whose multi-byte characters contain no ASCII bytes.
// Escape a text once only: a second pass turns "&amp;" into "&amp;amp;".
std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string EPGChannelPage(const core::TBaseChannel& channel, const dvb::TEPGEvents& events) {
  std::string out;
  ExportHeader(out, "<body class=epg>");
  const std::string name = HtmlEscape(channel.Name);
  std::string lastDay;
  bool firstDay = true, odd = false;
  for (const dvb::TEPGClass& ev : events) {
    const std::string day = rtl::FormatDateTime("ddd", ev.Start);
    // Weekday names are compared, and lastDay starts empty, so the first event opens a heading and
    // table too. Events out of start order would split a day over several tables.
    if (day != lastDay) {
      if (!firstDay) ExportLine(out, "</table>");
      firstDay = false;
      ExportLine(out, "<hr>");
      ExportLine(out, "<h2 class=EPG><span class=epgDate>" + day + "&nbsp;&nbsp;&nbsp;" +
                          rtl::FormatDateTime("dd.mm.yyyy hh:nn", ev.Start) +
                          "</span>&nbsp;&nbsp;&nbsp;<span class=epgChannel>" + name + "</span></h2>");
      ExportLine(out, "<hr>");
      ExportLine(out, "<table class=epg>");
      lastDay = day;
    }
    const std::string title = ev.GetText(1), shortText = ev.GetText(0), description = ev.GetText(2);
    const char* rowClass = odd ? "<tr class=epg1>" : "<tr class=epg2>";
    // Toggled once per event, not per table row, so the description row below keeps the colour of
    // its event.
    odd = !odd;
    ExportLine(out, "<tbody>");
    ExportLine(out, rowClass);
    ExportLine(out, "<td class=epgTime valign=\"top\"><span class=epgTime>" + rtl::FormatDateTime("hh:nn", ev.Start) +
                        "</span></td>");
    // Duration is a fraction of a day like Start, so the time format fits it: 0.0625 prints as
    // (01:30).
    ExportLine(out, "<td class=epgDuration valign=\"top\"><span class=epgDuration>(" +
                        rtl::FormatDateTime("hh:nn", ev.Duration) + ")</span></td>");
    ExportLine(out, "<td class=epgTitle><span class=epgTitle>" + HtmlEscape(title) + "</span>");
    if (shortText != title && !shortText.empty())
      out += "&nbsp;&nbsp;&nbsp;<span class=epgEvent>" + HtmlEscape(shortText) + "</span>";
    ExportLine(out, "</td>");
    ExportLine(out, "</tr>");
    // The description gets a row of its own, with an empty cell spanning the time and duration
    // columns so that it lines up under the title.
    if (!description.empty() && description != shortText) {
      ExportLine(out, rowClass);
      ExportLine(out, "<td class=epgEmpty colspan=\"2\"></td>");
      ExportLine(out, "<td class=epgText><span class=epgText>" + HtmlEscape(description) + "</span></td>");
      ExportLine(out, "</tr>");
      ExportLine(out, "</tbody>");
    }
  }
  ExportFooter(out);
  return out;
}

TEPGExportResult ExportEPGHtml(const std::string& fileName, const core::TChannelList& channels,
                               const dvb::TEPGBuffer& guide) {
  TEPGExportResult result;
  const std::string folder = rtl::JoinPath(ExportFolderOf(fileName), kExportFolder);
  // A folder that already exists may still be read-only; creating files in it needs both write and
  // search permission.
  if (!rtl::ForceDirectories(folder) || access(folder.c_str(), W_OK | X_OK) != 0) {
    result.Error = "The EPG cannot be saved: the folder \"" + folder + "\" cannot be written.";
    core::GetLog().LogText(-1, "EPG export", result.Error);
    return result;
  }

  std::string list;
  ExportHeader(list, "<body class=chn>");
  ExportLine(list, "<table class=chn>");
  std::string firstPage;
  dvb::TEPGEvents events;
  for (int i = 0; i < channels.Count(); ++i) {
    const core::TBaseChannel* channel = channels.GetChannel(i);
    if (!channel) continue;
    // The list is reused for each channel, so the events of the previous one must go first.
    events.clear();
    dvb::TEPGQuery q;
    q.ServiceKey = channel->GetServiceKey();
    guide.Query(q, events);
    if (events.empty()) continue;
    const std::string page = EPGPageFileName(channel->Name);
    // Written before it is linked: a page that fails costs only its own channel, which gets no
    // link and is not counted.
    if (!rtl::AtomicWriteFile(rtl::JoinPath(folder, page), EPGChannelPage(*channel, events))) {
      core::GetLog().LogText(-1, "EPG export", "Page \"" + page + "\" not written; channel skipped");
      continue;
    }
    ++result.Pages;
    // Relative to the frameset file, hence the folder prefix; the links in the list need none
    // because that page lies in the same folder.
    if (firstPage.empty()) firstPage = std::string(kExportFolder) + "/" + page;
    ExportLine(list, channel->Tuning.VPID != 0 ? "<tr class=chn1><td class=chn>" : "<tr class=chn2><td class=chn>");
    ExportLine(list, "<a href=\"" + HtmlEscape(page) + "\" target=\"2\">");
    ExportLine(list, HtmlEscape(channel->Name));
    ExportLine(list, "</a></td></tr>");
  }
  ExportFooter(list);

  // Returns a copy of the result, with Pages still holding the number of channel pages already
  // written.
  const auto fail = [&](const std::string& file) {
    result.Error = "The EPG cannot be saved: \"" + file + "\" cannot be written.";
    core::GetLog().LogText(-1, "EPG export", result.Error);
    return result;
  };
  const std::string listFile = rtl::JoinPath(folder, kExportChannelsPage);
  if (!rtl::AtomicWriteFile(listFile, list)) return fail(listFile);
  // An existing start file is kept, so exporting again under the same name renews the channel
  // pages and the list but not the page shown first.
  if (!rtl::FileExists(fileName) && !rtl::AtomicWriteFile(fileName, ExportFrameset(firstPage))) return fail(fileName);
  const std::string css = rtl::JoinPath(folder, "EPG.css");
  if (!rtl::FileExists(css) && !rtl::AtomicWriteFile(css, EPGStyleSheet)) return fail(css);
  result.Ok = true;
  return result;
}

}  // namespace ui
