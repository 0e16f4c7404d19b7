// The support report's layout from a fake provider, this machine's provider
// against what lscpu and free report, and the mail it goes out by.
#include "ui/about/USupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>

#include "core/Globals.h"
#include "hardware/tuner/UDVBDevice.h"
#include "platform/vcl/dialogs/Shell.h"

namespace ui::test {
namespace {

// Checks the support report by feeding it fixed system data, then by comparing the real machine
// with command-line tools. The fake answers from public fields, which a test changes before it
// passes the object to BuildSupportReport; the report lands in a string list that Lines turns into
// a vector for comparison. CommandOutput and LscpuValue fetch the reference values for the real
// machine. The mail test swaps in a shell that records requests and gives prepared answers, and
// has to take it out again at the end.
class FakeInfo : public ISystemInfo {
public:
  std::string ProcessorName() override { return "Test CPU"; }
  double ProcessorMHz() override { return 2096.013; }
  double TotalMemoryMB() override { return 24103.5; }
  double AvailableMemoryMB() override { return 1024; }
  TWindowsVersionRecord VersionRecord() override { return record; }
  bool IsAdministrator() override { return admin; }
  std::optional<std::pair<int, int>> DirectXVersion() override { return directX; }
  std::vector<std::string> DisplayDevices() override { return displays; }
  std::vector<std::string> NetworkDevices() override { return network; }
  std::vector<std::string> TunerDevices() override { return tuners; }
  std::vector<TDecoderGroup> DecoderGroups() override { return groups; }

  // Only these fields are set; the rest of the record keeps its defaults, which the expected XP
  // Professional line relies on.
  TWindowsVersionRecord record = [] {
    TWindowsVersionRecord r;
    r.Major = 5, r.Minor = 1, r.Build = 2600, r.ServicePack = "Service Pack 3";
    return r;
  }();
  bool admin = true;
  std::optional<std::pair<int, int>> directX = std::pair{9, 0};
  std::vector<std::string> displays{"Display A", "Display B"};
  std::vector<std::string> network{"eth0"};
  std::vector<std::string> tuners{"Sim DVB-S2 Tuner"};
  // The second group has no decoders on purpose, to show that its heading and dash line are still
  // written.
  std::vector<TDecoderGroup> groups{{"MPEG 2 Video", {"Video Decoder", "Other Decoder"}}, {"H264", {}}};
};

std::vector<std::string> Lines(const rtl::TStringList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list[i]);
  return out;
}

// The parentheses matter: with braces this would be a string of two characters, the one with code
// 80 and a dash.
const std::string kDashes(80, '-');

TEST(SupportReport, LinesInTheirOrder) {
  FakeInfo info;
  rtl::TStringList list;
  // The entry must not appear in the result, which shows that the report clears the list before
  // filling it.
  list.Add("left over");
  BuildSupportReport(list, info);
  const core::TGlobals& g = core::Globals();
  // Numbers are given two decimals, so 2096.013 becomes 2096.01 and 1024 becomes 1024.00. The
  // display devices share one list entry joined by a line break, while each decoder gets an entry
  // of its own.
  EXPECT_EQ(Lines(list), (std::vector<std::string>{
                             "General",
                             " Version Number: " + g.ProgramVersionText + g.ProgramBuildText,
                             " CPU Test CPU 2096.01 MHZ",
                             " Memory: 24103.50 MB [1024.00 MB free]",
                             " Operating System: Microsoft Windows XP Professional Service Pack 3",
                             " User has Administrator Rights.",
                             " DirectX 9.0",
                             kDashes,
                             "Display Devices",
                             " - Display A\r\n - Display B",
                             kDashes,
                             "Network Devices:",
                             " - eth0",
                             kDashes,
                             "DVB Hardware Devices",
                             " - Sim DVB-S2 Tuner",
                             kDashes,
                             "MPEG 2 Video:",
                             " Video Decoder",
                             " Other Decoder",
                             kDashes,
                             "H264:",
                             kDashes,
                         }));
}

TEST(SupportReport, EmptyPartsStayEmpty) {
  FakeInfo info;
  info.network.clear();
  info.tuners.clear();
  info.displays.clear();
  info.groups.clear();
  info.admin = false;
  info.directX.reset();
  // With neither version query available, the operating system line carries the failure text.
  info.record.ExtendedAvailable = info.record.PlainAvailable = false;
  rtl::TStringList list;
  BuildSupportReport(list, info);
  const std::vector<std::string> lines = Lines(list);
  // Seven general lines and a dash line, three for the displays, two for the network and two for
  // the tuners make 15. It is an ASSERT because the checks below index up to 14.
  ASSERT_EQ(lines.size(), 15u);
  EXPECT_EQ(lines[4], std::string(" Operating System: ") + kWindowsVersionFailure);
  EXPECT_EQ(lines[5], " User has no Administrator Rights.");
  EXPECT_EQ(lines[6], " DirectX ");
  // The displays' single entry stays as an empty line, unlike the network and tuner parts, which
  // add no entry at all.
  EXPECT_EQ(lines[9], "");
  // A machine without network connections: the heading, then the dash line.
  EXPECT_EQ(lines[11], "Network Devices:");
  EXPECT_EQ(lines[12], kDashes);
  EXPECT_EQ(lines[13], "DVB Hardware Devices");
  EXPECT_EQ(lines[14], kDashes);
}

std::string CommandOutput(const char* command) {
  std::string out;
  // A pipe that cannot be opened gives an empty string, and so does a missing program whose error
  // text is sent to /dev/null. The caller treats both as a reason to skip.
  if (FILE* p = popen(command, "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
  }
  return out;
}

// The value after "key:" on lscpu's line for key; empty when it has none.
std::string LscpuValue(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    // Searching backwards from position 0 can match only at the start of the line, so this is a
    // prefix test. With the colon included, "CPU MHz" does not pick up a longer label.
    if (line.rfind(key + ":", 0) != 0) continue;
    const size_t v = line.find_first_not_of(" \t", key.size() + 1);
    return v == std::string::npos ? std::string() : line.substr(v);
  }
  return {};
}

TEST(SupportReport, ThisMachinesProcessorAndMemoryAreWhatLscpuAndFreeSay) {
  // The C locale keeps the labels in English, as the lookups below need, and the decimal point a
  // dot.
  const std::string lscpu = CommandOutput("LC_ALL=C lscpu 2>/dev/null");
  const std::string free = CommandOutput("LC_ALL=C free -b 2>/dev/null");
  if (lscpu.empty() || free.empty()) GTEST_SKIP() << "lscpu or free is missing";
  TMachineInfo machine;
  EXPECT_EQ(machine.ProcessorName(), LscpuValue(lscpu, "Model name"));
  // lscpu shows the clock only where the processor reports one.
  for (const char* key : {"CPU MHz", "CPU max MHz"}) {
    const std::string mhz = LscpuValue(lscpu, key);
    if (mhz.empty()) continue;
    // The clock changes with load, so half the value is allowed either way: for 3000 MHz anything
    // from 1500 to 4500 passes. The first of the two labels that has a value decides.
    EXPECT_NEAR(machine.ProcessorMHz(), std::stod(mhz), std::stod(mhz) * 0.5) << key;
    break;
  }
  EXPECT_GT(machine.ProcessorMHz(), 0.0);

  std::istringstream in(free.substr(free.find("Mem:")));
  std::string label;
  double total = 0, used = 0, freeBytes = 0, shared = 0, cache = 0, available = 0;
  in >> label >> total >> used >> freeBytes >> shared >> cache >> available;
  // free -b reports bytes, and 1048576 of them make one MB.
  EXPECT_NEAR(machine.TotalMemoryMB(), total / 1048576.0, 0.01);
  // Available memory moves while the test runs.
  EXPECT_NEAR(machine.AvailableMemoryMB(), available / 1048576.0, total / 1048576.0 * 0.05);

  rtl::TStringList list;
  // Without a provider argument the report describes this machine, so just the parts known
  // beforehand are compared.
  BuildSupportReport(list);
  ASSERT_GT(list.Count(), 7);
  EXPECT_EQ(list[2].rfind(" CPU " + machine.ProcessorName() + " ", 0), 0u) << list[2];
  EXPECT_EQ(list[3].rfind(" Memory: ", 0), 0u);
  EXPECT_EQ(list[6], " DirectX 9.0");
  hardware::FreeDVBDevices();
}

TEST(SupportReport, MailGoesToTheDesktopsMailProgram) {
  auto shell = std::make_unique<vcl::THeadlessShell>();
  // The reference is taken before ownership moves to SetShell. The object itself stays where it
  // is, so recorded can be used until the shell is replaced at the end of the test.
  vcl::THeadlessShell& recorded = *shell;
  vcl::SetShell(std::move(shell));
  // One answer per mail in order: the two accepted ones give 0 and the refused one gives -1. The
  // refused request is recorded too, hence three requests.
  recorded.Answers = {true, true, false};
  EXPECT_EQ(SendMapiMail("Orvanta Support", "body\r\n", "", "", "", "", ""), 0);
  EXPECT_EQ(SendMapiMail("S", "B", "/tmp/report.txt", "help@example.org", "Help Desk", "me@example.org", "Me"), 0);
  EXPECT_EQ(SendMapiMail("S", "B", "", "help@example.org", "", "", ""), -1);  // the mail program did not start
  ASSERT_EQ(recorded.Requests.size(), 3u);
  EXPECT_EQ(recorded.Requests[0].Mail.Subject, "Orvanta Support");
  EXPECT_EQ(recorded.Requests[0].Mail.Body, "body\r\n");
  EXPECT_EQ(recorded.Requests[0].Mail.To, "");
  // An empty file name must give no attachment, rather than one with an empty path.
  EXPECT_TRUE(recorded.Requests[0].Mail.Attachments.empty());
  // A recipient name is put before the address in angle brackets; without a name the bare address
  // is used, as in the third mail.
  EXPECT_EQ(recorded.Requests[1].Mail.To, "Help Desk <help@example.org>");
  EXPECT_EQ(recorded.Requests[1].Mail.Attachments, std::vector<std::string>{"/tmp/report.txt"});
  EXPECT_EQ(recorded.Requests[2].Mail.To, "help@example.org");
  vcl::SetShell(nullptr);
}

}  // namespace
}  // namespace ui::test
