/*
 * Checks what the program learns about itself and its system: version texts read from ELF files,
 * the globals filled from the build, timeline colors from a skin, processor affinity and the
 * system version. Colors and system version are state shared by the whole process, so the tests
 * that change them put the old values back. Affinity cannot be undone that simply, so its steps
 * run in a child process that reports the failing step through its exit code.
 */
#include "core/SysInfo.h"

#include <gtest/gtest.h>
#include <bit>
#include <sched.h>

#include <cstdlib>
#include <tuple>

#include "core/BuildVersion.h"
#include "core/Globals.h"
#include "testing/TempDir.h"
#include "testing/VersionElf.h"
#include "platform/win/SystemVersion.h"

using namespace core;

namespace {

using testing_support::MakeElf;

// The default signature is the one the reader accepts; the "bad signature" case passes another to
// have the record refused.
std::vector<uint8_t> Record(uint16_t major, uint16_t minor, uint16_t release, uint16_t build, uint32_t flags,
                            uint32_t signature = 0xFEEF04BD) {
  return testing_support::VersionRecord(major, minor, release, build, flags, signature);
}

}  // namespace

TEST(SysInfo, GetFileVersionText) {
  testing_support::TempDir dir;
  // The packed number is major * 256 + minor, so 3.5 gives 773 and 1.0 gives 256. The release and
  // build numbers appear in the texts alone, and flag value 2 adds " (beta)" to the build text.
  struct Case { const char* name; std::vector<uint8_t> content; int32_t packed; const char* version, *build; } cases[] = {
      {"app", MakeElf(".orvanta_version", Record(3, 5, 2, 417, 0)), 3 * 256 + 5, "3.5.2", ".417"},
      {"beta", MakeElf(".orvanta_version", Record(1, 0, 0, 9, 2)), 256, "1.0.0", ".9 (beta)"},
      {"other section", MakeElf(".data", Record(3, 5, 2, 417, 0)), 0, "", ""},
      {"bad signature", MakeElf(".orvanta_version", Record(3, 5, 2, 417, 0, 0x12345678)), 0, "", ""},
      {"short record", MakeElf(".orvanta_version", {0xBD, 0x04, 0xEF, 0xFE}), 0, "", ""},
      {"text file", {'h', 'i'}, 0, "", ""},
  };
  for (auto& c : cases) {
    dir.write(c.name, c.content);
    const TFileVersionText v = GetFileVersionText(dir.file(c.name));
    EXPECT_EQ(v.packed, c.packed) << c.name;
    EXPECT_EQ(v.versionText, c.version) << c.name;
    EXPECT_EQ(v.buildText, c.build) << c.name;
  }
  auto cut = MakeElf(".orvanta_version", Record(3, 5, 2, 417, 0));
  // Files cut inside the 16-byte ELF identification, a little later, and just before the last byte
  // must all read as having no version.
  for (size_t keep : {size_t(10), size_t(70), cut.size() - 1}) {
    dir.write("cut", std::vector<uint8_t>(cut.begin(), cut.begin() + long(keep)));
    EXPECT_EQ(GetFileVersionText(dir.file("cut")).versionText, "") << keep;
  }
  const TFileVersionText missing = GetFileVersionText(dir.file("missing"));
  // "-1" marks a file that is not there, while a file without a usable version record gives an
  // empty text.
  EXPECT_EQ(missing.versionText, "-1");
  EXPECT_EQ(missing.packed, 0);
  EXPECT_EQ(missing.buildText, "");
}

TEST(SysInfo, ProgramVersionComesFromTheBuild) {
  const TGlobals& g = Globals();
  EXPECT_EQ(g.ProgramVersionNumber, ORVANTA_VERSION_MAJOR * 256 + ORVANTA_VERSION_MINOR);
  EXPECT_EQ(g.ProgramVersionText, std::to_string(ORVANTA_VERSION_MAJOR) + "." + std::to_string(ORVANTA_VERSION_MINOR) +
                                      "." + std::to_string(ORVANTA_VERSION_RELEASE));
  // Compares just the leading part, because a suffix such as " (beta)" may follow the build
  // number.
  EXPECT_EQ(g.ProgramBuildText.substr(0, 1 + std::to_string(ORVANTA_VERSION_BUILD).size()),
            "." + std::to_string(ORVANTA_VERSION_BUILD));
  EXPECT_EQ(g.DividerBitmap.Width(), 300);
  EXPECT_EQ(g.DialogHeaderTextColor, gdi::RGB(255, 255, 255));
}

TEST(SysInfo, TimelineColorsFromTheSkin) {
  const TTimelineColors defaults;
  EXPECT_EQ(defaults.NowColor, gdi::RGB(255, 0, 0));
  EXPECT_EQ(defaults.ChannelAltColor1, gdi::RGB(165, 180, 255));
  EXPECT_EQ(defaults.DataSelectColor2, gdi::RGB(208, 208, 0));
  rtl::TMemIniFile skin;
  // Covers a decimal value, a hex value with $, a key in another letter case, a switch and an
  // unreadable number. 65280 is 0x00FF00, pure green.
  skin.SetText("[TimeLine]\r\nNowColor=65280\r\ndatacolor1=$FF\r\nShadow=1\r\nHeaderColor=junk\r\n");
  Globals().TimelineColors = defaults;
  LoadTimelineColors(skin);
  const TTimelineColors& c = Globals().TimelineColors;
  EXPECT_EQ(c.NowColor, gdi::clLime);
  EXPECT_EQ(c.DataColor1, 255u);
  EXPECT_TRUE(c.Shadow);
  EXPECT_EQ(c.HeaderColor, 0u);  // unreadable: kept
  // A key the skin does not mention keeps the value it had before loading.
  EXPECT_EQ(c.DataColor2, defaults.DataColor2);
  // Later tests in this process would otherwise see the skin's colors.
  Globals().TimelineColors = defaults;
}

namespace {

// Bit c of the result stands for processor c; processors from 32 up are not represented.
uint32_t Low32(const cpu_set_t& s) {
  uint32_t m = 0;
  for (int c = 0; c < 32; ++c)
    if (CPU_ISSET(c, &s)) m |= 1u << c;
  return m;
}

uint32_t ProcessMask() {
  cpu_set_t s;
  sched_getaffinity(0, sizeof s, &s);
  return Low32(s);
}

// Runs body in a child process (affinity is process state); it exits 0 when
// all its expectations held, else with the number of the one that failed.
#define CHECK_OR_EXIT(n, cond) \
  if (!(cond)) std::_Exit(n)

}  // namespace

// Every expected mask comes from the processors this process was given, so the
// test holds under taskset or in a container limited to some processors.
TEST(SysInfo, SetCpuAffinityIntersectsTheMasks) {
  const uint32_t all = ProcessMask();
  int a = -1, b = -1;  // the first two processors the process may use
  // Stops once both are found: with processors 2 and 3 allowed, a becomes 2 and b becomes 3. If
  // there is just one, b stays -1 and the test is skipped.
  for (int c = 0; c < 32 && b < 0; ++c)
    if (all >> c & 1) (a < 0 ? a : b) = c;
  cpu_set_t start;
  sched_getaffinity(0, sizeof start, &start);
  // The two counts differ when the process may also use a processor above 31, which a 32-bit mask
  // cannot describe.
  if (b < 0 || uint32_t(CPU_COUNT(&start)) != uint32_t(std::popcount(all)))
    GTEST_SKIP() << "needs two processors among the first 32, and none above";
  // The steps below depend on their order, each starting from the mask the last one left. Step 9
  // widens the mask from b to both processors, which shows that a request is intersected with what
  // the process was first given and not with its current mask. The result is true just when the
  // mask changed, so step 11 expects true only if there are more processors than these two.
  const uint32_t bitA = 1u << a, bitB = 1u << b;
  EXPECT_EXIT(
      {
        CHECK_OR_EXIT(1, !SetCpuAffinity(true, 0xFFFFFFFF));  // already all it was given
        CHECK_OR_EXIT(2, ProcessMask() == all);
        CHECK_OR_EXIT(3, SetCpuAffinity(true, bitB));         // one processor only
        CHECK_OR_EXIT(4, ProcessMask() == bitB);
        CHECK_OR_EXIT(5, !SetCpuAffinity(true, bitB));        // already so
        CHECK_OR_EXIT(6, !SetCpuAffinity(true, 0));           // empty: skipped
        CHECK_OR_EXIT(7, !SetCpuAffinity(true, ~all));        // nothing it was given: skipped
        CHECK_OR_EXIT(8, ProcessMask() == bitB);
        CHECK_OR_EXIT(9, SetCpuAffinity(true, bitA | bitB | (~all & 0x80000000u)));  // AND, not the smaller number
        CHECK_OR_EXIT(10, ProcessMask() == (bitA | bitB));
        CHECK_OR_EXIT(11, SetCpuAffinity(true, 0xFFFFFFFF) == (all != (bitA | bitB)));  // all it was given, never more
        CHECK_OR_EXIT(12, ProcessMask() == all);
        CHECK_OR_EXIT(13, SetCpuAffinity(false, 0xFFFFFFFF));  // first processor only
        CHECK_OR_EXIT(14, ProcessMask() == bitA);
        CHECK_OR_EXIT(15, !SetCpuAffinity(false, 0));
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(ProcessMask(), all);  // the test process itself is untouched
}

TEST(SysInfo, FixedAnswers) {
  // Holds for the system version in force by default, which is why the next test has to restore
  // it.
  EXPECT_TRUE(IsVistaOrLater());
  EXPECT_EQ(SetExecutionState(0x80000003), 0u);
}

TEST(SysInfo, VistaOrLaterFollowsTheSystemVersion) {
  const win::TSystemVersion saved = win::GetSystemVersion();
  // The border lies between 5.2 and 6.0; 10.0 makes sure the major number is compared as a number.
  for (auto [major, minor, expected] : {std::tuple{5u, 1u, false}, {5u, 2u, false}, {6u, 0u, true}, {6u, 1u, true}, {10u, 0u, true}}) {
    win::SetSystemVersion({major, minor, 0});
    EXPECT_EQ(IsVistaOrLater(), expected) << major << "." << minor;
  }
  win::SetSystemVersion(saved);
}
