/*
 * Collects facts about the computer and the program into a plain text report, and hands mail to
 * the desktop's mail composer. TMachineInfo gets its answers from /proc, system calls, the window
 * backend, the tuner list and the media type settings. BuildSupportReport reads them through
 * ISystemInfo, so the layout of the text does not depend on where the facts come from. Facts that
 * cannot be read mostly turn into empty text, zero or a shorter list, and the report goes on.
 */
#include "ui/about/USupport.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "core/Globals.h"
#include "hardware/tuner/UDVBDevice.h"
#include "hardware/tuner/UDeviceEntry.h"
#include "platform/vcl/backends/Backend.h"
#include "platform/vcl/dialogs/Shell.h"
#include "playback/graph/UVxGBMediaTypes.h"
#include "playback/graph/UVxGBTypes.h"

namespace ui {

namespace {

const std::string kReportDashLine(80, '-');

// Gives 2.5 as "2.50"; text too long for the buffer would be cut off, not overrun it.
std::string ReportTwoDecimals(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// The value of the first "key : value" line of a /proc file whose key matches.
std::string ReportProcValue(const char* path, const std::string& key) {
  // A file that cannot be opened ends the loop at once and gives the same empty result as a
  // missing key.
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // Splits at the first colon only, so colons within the value survive. The key is trimmed at
    // its end because /proc/cpuinfo pads names with tabs.
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string name = line.substr(0, colon);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
    if (name != key) continue;
    std::string value = line.substr(colon + 1);
    const size_t start = value.find_first_not_of(" \t");
    return start == std::string::npos ? std::string() : value.substr(start);
  }
  return {};
}

double ReportMeminfoMB(const std::string& key) {
  const std::string v = ReportProcValue("/proc/meminfo", key);  // "25274445 kB"
  // strtod stops at the blank before the unit, so the value above gives 25274445 / 1024, about
  // 24682.08 MB.
  return v.empty() ? 0.0 : std::strtod(v.c_str(), nullptr) / 1024.0;
}

}  // namespace

// /proc/cpuinfo repeats its block for each logical processor; the first one stands for the
// machine.
std::string TMachineInfo::ProcessorName() { return ReportProcValue("/proc/cpuinfo", "model name"); }

double TMachineInfo::ProcessorMHz() {
  const std::string v = ReportProcValue("/proc/cpuinfo", "cpu MHz");
  return v.empty() ? 0.0 : std::strtod(v.c_str(), nullptr);
}

double TMachineInfo::TotalMemoryMB() { return ReportMeminfoMB("MemTotal"); }
double TMachineInfo::AvailableMemoryMB() { return ReportMeminfoMB("MemAvailable"); }

TWindowsVersionRecord TMachineInfo::VersionRecord() { return TWindowsVersionInfo::DescribeThisSystem(); }

// Tests the effective user id, so what counts is the rights the process runs with, not who started
// it.
bool TMachineInfo::IsAdministrator() { return geteuid() == 0; }

// A fixed answer that needs no query; the report shows it as "9.0".
std::optional<std::pair<int, int>> TMachineInfo::DirectXVersion() { return std::pair{9, 0}; }

// Numbers start at 1 in the backend's order, so an entry ends like "display 1 (1920x1080)".
std::vector<std::string> TMachineInfo::DisplayDevices() {
  std::vector<std::string> out;
  const vcl::IBackend& backend = vcl::Backend();
  int n = 0;
  for (const vcl::TMonitor& m : backend.Monitors())
    out.push_back(backend.Name() + " display " + std::to_string(++n) + " (" + std::to_string(m.Bounds.Width()) + "x" +
                  std::to_string(m.Bounds.Height()) + ")");
  return out;
}

std::vector<std::string> TMachineInfo::NetworkDevices() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  // On failure there is no list to free, and the report simply names no network devices.
  if (getifaddrs(&list) != 0) return out;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_name || (a->ifa_flags & IFF_LOOPBACK)) continue;
    const std::string name = a->ifa_name;
    // getifaddrs returns one entry per address, so an interface with both IPv4 and IPv6 turns up
    // several times. The search keeps the first and preserves the order.
    if (std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
  }
  // The names were copied into strings before this, as ifa_name points into the list being freed.
  freeifaddrs(list);
  return out;
}

std::vector<std::string> TMachineInfo::TunerDevices() {
  std::vector<std::string> out;
  hardware::TDVBDevice& devices = hardware::DVBDevices();
  for (int i = 0; i < devices.DeviceCount(); ++i) {
    hardware::TDeviceEntry entry;
    // Entries that cannot be read are skipped, so the result may be shorter than DeviceCount.
    if (devices.GetDeviceEntry(i, entry)) out.push_back(entry.Name);
  }
  return out;
}

std::vector<TDecoderGroup> TMachineInfo::DecoderGroups() {
  std::vector<TDecoderGroup> out;
  for (const playback::graph::TMediaTypeGroup& group : playback::graph::MTGSettings.Groups) {
    TDecoderGroup g{group.Name, {}};
    playback::graph::TFilterItemList filters;
    playback::graph::GetGroupFilters(group, filters);
    for (const auto& f : filters.Items) g.Decoders.push_back(f.Name);
    // A group without filters is still added, so its heading appears in the report with nothing
    // below it.
    out.push_back(std::move(g));
  }
  return out;
}

// Replaces whatever the list held. Sections are closed by a dash line, including each decoder
// group, so without groups the report ends after the tuner devices.
void BuildSupportReport(rtl::TStringList& list, ISystemInfo& info) {
  list.Clear();
  const core::TGlobals& globals = core::Globals();
  list.Add("General");
  list.Add(" Version Number: " + globals.ProgramVersionText + globals.ProgramBuildText);
  list.Add(" CPU " + info.ProcessorName() + " " + ReportTwoDecimals(info.ProcessorMHz()) + " MHZ");
  list.Add(" Memory: " + ReportTwoDecimals(info.TotalMemoryMB()) + " MB [" + ReportTwoDecimals(info.AvailableMemoryMB()) +
           " MB free]");
  const TWindowsVersionInfo version(info.VersionRecord());
  list.Add(" Operating System: " + version.VersionText() + version.ServicePackText());
  list.Add(info.IsAdministrator() ? " User has Administrator Rights." : " User has no Administrator Rights.");
  const auto dx = info.DirectXVersion();
  // Without a version the label stays and the rest of the line is blank.
  list.Add(" DirectX " + (dx ? std::to_string(dx->first) + "." + std::to_string(dx->second) : std::string()));
  list.Add(kReportDashLine);
  list.Add("Display Devices");
  // The displays are joined into one string and added in a single call, unlike the network and
  // tuner devices. With no display this adds an empty string.
  std::string displays;
  for (const std::string& d : info.DisplayDevices()) {
    if (!displays.empty()) displays += "\r\n";
    displays += " - " + d;
  }
  list.Add(displays);
  list.Add(kReportDashLine);
  list.Add("Network Devices:");
  for (const std::string& n : info.NetworkDevices()) list.Add(" - " + n);
  list.Add(kReportDashLine);
  list.Add("DVB Hardware Devices");
  for (const std::string& t : info.TunerDevices()) list.Add(" - " + t);
  list.Add(kReportDashLine);
  for (const TDecoderGroup& g : info.DecoderGroups()) {
    list.Add(g.Name + ":");
    for (const std::string& d : g.Decoders) list.Add(" " + d);
    list.Add(kReportDashLine);
  }
}

// Reports on the computer the program runs on; the other overload accepts any source of facts.
void BuildSupportReport(rtl::TStringList& list) {
  TMachineInfo machine;
  BuildSupportReport(list, machine);
}

// Returns 0 when the shell accepts the message and -1 otherwise. Without a recipient address no To
// is set, even if a name is given; with both, To reads "name <address>".
int SendMapiMail(const std::string& subject, const std::string& body, const std::string& attachment,
                 const std::string& recipientAddress, const std::string& recipientName,
                 const std::string& senderAddress, const std::string& senderName) {
  vcl::TMailMessage mail;
  mail.Subject = subject;
  mail.Body = body;
  if (!recipientAddress.empty())
    mail.To = recipientName.empty() ? recipientAddress : recipientName + " <" + recipientAddress + ">";
  // An empty path means no attachment, so it must not be passed on as a file name.
  if (!attachment.empty()) mail.Attachments.push_back(attachment);
  return vcl::Shell().ComposeMail(mail) ? 0 : -1;
}

}  // namespace ui
