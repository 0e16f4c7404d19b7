// The Windows version decision over fabricated records, and the splitter it uses.
#include "ui/about/WindowsVersionInfo.h"

#include <gtest/gtest.h>

#include <functional>

#include "platform/win/SystemVersion.h"
#include "ui/about/cruStrSplitter.h"

namespace ui::test {
namespace {

// Feeds made-up version records to the Windows version decision and compares the product and
// service pack texts it yields. Nt makes a plain NT record with default values elsewhere, With
// changes single fields of it, and both tables run the results through TWindowsVersionInfo. One
// test leaves the record out and sets the platform's version instead, which is shared state it has
// to restore. The last test covers the string splitter on its own.
TWindowsVersionRecord Nt(uint32_t major, uint32_t minor, uint32_t build, uint8_t type = VER_NT_WORKSTATION) {
  TWindowsVersionRecord r;
  r.Major = major;
  r.Minor = minor;
  r.Build = build;
  r.ProductType = type;
  return r;
}

// The record comes in by value, so the change touches a private copy and a whole case fits into
// one table row.
TWindowsVersionRecord With(TWindowsVersionRecord r, const std::function<void(TWindowsVersionRecord&)>& change) {
  change(r);
  return r;
}

// One row of the tables. Both texts are compared in full, so blanks at the end count: most version
// texts end in one and some do not.
struct VersionCase {
  const char* name;
  TWindowsVersionRecord record;
  const char* version;
  const char* servicePack;
};

// The rows with good records, where a single field is often all that separates two products. The
// name is put into the failure message, so keep it telling when adding a row.
TEST(WindowsVersionInfo, DecisionTable) {
  const VersionCase cases[] = {
      {"XP Professional N", With(Nt(5, 1, 2600), [](auto& r) {
         r.ServicePack = "Service Pack 3";
         // Media player 0 with the other two at 1 gives N. The next row also has web links at 0
         // and becomes KN.
         r.FeatureMediaPlayer = 0;
         r.FeatureKWeblinks = 1;
         r.FeatureMessenger = 1;
       }), "Microsoft Windows XP Professional N ", "Service Pack 3"},
      {"XP Professional KN", With(Nt(5, 1, 2600), [](auto& r) {
         r.FeatureMediaPlayer = 0;
         r.FeatureKWeblinks = 0;
         r.FeatureMessenger = 1;
       }), "Microsoft Windows XP Professional KN ", ""},
      {"XP Professional, feature values unread", Nt(5, 1, 2600), "Microsoft Windows XP Professional ", ""},
      {"XP Home K", With(Nt(5, 1, 2600), [](auto& r) {
         r.SuiteMask = VER_SUITE_PERSONAL;
         // Web links and messenger both 0 with the media player at 1 give K, and the personal
         // suite bit makes it the Home Edition.
         r.FeatureKWeblinks = 0;
         r.FeatureMessenger = 0;
         r.FeatureMediaPlayer = 1;
       }), "Microsoft Windows XP Home Edition K ", ""},
      {"XP Media Center 2005", With(Nt(5, 1, 2600), [](auto& r) {
         r.MediaCenter = true;
         // The ident supplies the year: 3.1 stands for 2005. An ident that is no number leaves the
         // year out, as the table of bad records shows.
         r.MediaCenterIdent = "3.1";
       }), "Microsoft Windows XP Media Center Edition 2005 ", ""},
      {"XP Tablet PC 2005", With(Nt(5, 1, 2600), [](auto& r) {
         r.TabletPC = true;
         // The service pack decides the year here, and it is also returned unchanged as its own
         // text.
         r.ServicePack = "Service Pack 2";
       }), "Microsoft Windows XP Tablet PC Edition 2005 ", "Service Pack 2"},
      {"XP Fundamentals", With(Nt(5, 1, 2600), [](auto& r) { r.WpaInstalled = 1; }),
       "Windows Fundamentals for Legacy PCs ", ""},
      {"XP Embedded", With(Nt(5, 1, 2600), [](auto& r) { r.SuiteMask = VER_SUITE_EMBEDDEDNT; }),
       "Microsoft Windows XP Embedded ", ""},
      {"XP x64", With(Nt(5, 2, 3790), [](auto& r) { r.Architecture = PROCESSOR_ARCHITECTURE_AMD64; }),
       "Microsoft Windows XP Professional x64 Edition ", ""},
      {"2000 Professional", Nt(5, 0, 2195), "Microsoft Windows 2000 Professional ", ""},
      {"2000 Advanced Server", With(Nt(5, 0, 2195, VER_NT_SERVER), [](auto& r) { r.SuiteMask = VER_SUITE_ENTERPRISE; }),
       "Microsoft Windows 2000 Advanced Server ", ""},
      {"NT 4 workstation 6a", With(Nt(4, 0, 1381), [](auto& r) {
         r.ServicePack = "Service Pack 6";
         // The hotfix flag turns Service Pack 6 into 6a. It shows in the service pack text and not
         // in the version.
         r.HotfixQ246009 = true;
       }), "Microsoft Windows NT 4.0 Workstation ", "Service Pack 6a"},
      {"NT 4 enterprise server", With(Nt(4, 0, 1381, VER_NT_SERVER), [](auto& r) { r.SuiteMask = VER_SUITE_ENTERPRISE; }),
       "Microsoft Windows NT Server 4.0, Enterprise Edition ", ""},
      {"NT 4 without the extended query", With(Nt(4, 0, 1381), [](auto& r) {
         r.ExtendedAvailable = false;
         // Without the extended query there is no product type or suite to go by, so this string
         // tells server from workstation.
         r.ProductOptionsType = "LANMANNT";
       }), "Microsoft Windows NT Server 4.0", ""},
      {"2003 R2", With(Nt(5, 2, 3790, VER_NT_SERVER), [](auto& r) { r.ServerR2 = true; }),
       "Microsoft Windows Server 2003 R2 Standard Edition ", ""},
      {"2003 R2 datacenter KN", With(Nt(5, 2, 3790, VER_NT_SERVER), [](auto& r) {
         r.ServerR2 = true;
         r.SuiteMask = VER_SUITE_DATACENTER;
         // A media services value of 0 adds KN, which comes before the edition name and not at the
         // end.
         r.FeatureMediaServices = 0;
       }), "Microsoft Windows Server 2003 R2 KN Datacenter Edition ", ""},
      {"2003 web", With(Nt(5, 2, 3790, VER_NT_SERVER), [](auto& r) { r.SuiteMask = VER_SUITE_BLADE; }),
       "Microsoft Windows Server 2003 Web Edition ", ""},
      {"Home Server", With(Nt(5, 2, 3790, VER_NT_SERVER), [](auto& r) { r.SuiteMask = VER_SUITE_WH_SERVER; }),
       "Microsoft Windows Home Server ", ""},
      {"2003 Itanium enterprise", With(Nt(5, 2, 3790, VER_NT_SERVER), [](auto& r) {
         r.Architecture = PROCESSOR_ARCHITECTURE_IA64;
         r.SuiteMask = VER_SUITE_ENTERPRISE;
       }), "Microsoft Windows Server 2003 Enterprise Edition for Itanium-based Systems ", ""},
      {"2003 x64 standard", With(Nt(5, 2, 3790, VER_NT_SERVER), [](auto& r) { r.Architecture = PROCESSOR_ARCHITECTURE_AMD64; }),
       "Microsoft Windows Server 2003 Standard x64 Edition", ""},
      {"Vista server, service-pack build above 16605", With(Nt(6, 0, 6001, VER_NT_SERVER), [](auto& r) {
         r.CSDBuildNumber = 1616;  // + 16384 = 18000
         // Because 18000 is above 16605, the name carries 2008. Product 10 is the Enterprise
         // Edition.
         r.ProductInfo = 10;
         r.Architecture = PROCESSOR_ARCHITECTURE_AMD64;
         r.ServicePack = "Service Pack 1";
       }), "Microsoft Windows Server 2008 Enterprise Edition x64 ", "Service Pack 1"},
      {"Vista server, build from BuildLabEx", With(Nt(6, 0, 6001, VER_NT_SERVER), [](auto& r) {
         // No CSDBuildNumber is set here, so the build comes from the second field between the
         // dots, 18000, which again is above 16605.
         r.BuildLabEx = "6001.18000.x86fre.longhorn_rtm.080118-1840";
         r.ProductInfo = 17;
       }), "Microsoft Windows Web Server 2008 x86 ", ""},
      {"Vista server, pre-release build", With(Nt(6, 0, 5600, VER_NT_SERVER), [](auto& r) {
         // 100 + 16384 = 16484, which is not above 16605, so the name stays without 2008 and
         // product 7 gives the plain Standard Edition.
         r.CSDBuildNumber = 100;
         r.ProductInfo = 7;
       }), "Microsoft Windows Server Standard Edition x86 ", ""},
      {"Vista server, essential business", With(Nt(6, 0, 6001, VER_NT_SERVER), [](auto& r) { r.ProductInfo = 30; }),
       "Windows Essential Business Server - Management Serverx86 ", ""},
      {"Vista server, no product information", Nt(6, 0, 6001, VER_NT_SERVER), "Microsoft Windows Server ", ""},
      {"Vista Home Premium", With(Nt(6, 0, 6000), [](auto& r) { r.ProductInfo = 3; }),
       "Windows Vista Home Premium Edition x86 ", ""},
      {"Vista beta", Nt(6, 0, 5048), "Microsoft Windows ", ""},
      {"Vista unlicensed", With(Nt(6, 0, 6002), [](auto& r) { r.ProductInfo = PRODUCT_UNLICENSED; }),
       "Windows Vista Unlizenzierte Edition! x86 ", ""},
      {"7 Ultimate x64", With(Nt(6, 1, 7601), [](auto& r) {
         r.ProductInfo = 1;
         r.Architecture = PROCESSOR_ARCHITECTURE_AMD64;
         r.ServicePack = "Service Pack 1";
       }), "Windows 7 Ultimate Edition x64 ", "Service Pack 1"},
      {"7 Professional (no edition text)", With(Nt(6, 1, 7600), [](auto& r) { r.ProductInfo = 48; }), "Windows 7 x86 ", ""},
      {"2008 R2", Nt(6, 1, 7600, VER_NT_SERVER), "Microsoft Windows Server 2008 R2", ""},
      {"7 server M2", Nt(6, 1, 6608, VER_NT_SERVER), "Microsoft Windows 7 Server(M2) ", ""},
      {"95 OSR2.5", With(Nt(4, 0, 950), [](auto& r) {
         r.PlatformId = VER_PLATFORM_WIN32_WINDOWS;
         // On the 9x platform the letter is looked for in second place, after the blank, and
         // selects the release. The text itself is handed back untouched, blank included.
         r.ServicePack = " C";
       }), "Microsoft Windows 95 C OSR2.5 ", " C"},
      {"98 SE", With(Nt(4, 10, 2222), [](auto& r) {
         r.PlatformId = VER_PLATFORM_WIN32_WINDOWS;
         r.ServicePack = " A ";
       }), "Microsoft Windows 98 SE ", " A "},
      {"Millennium", With(Nt(4, 90, 3000), [](auto& r) { r.PlatformId = VER_PLATFORM_WIN32_WINDOWS; }),
       "Microsoft Windows Millennium Edition ", ""},
      {"Win32s", With(Nt(3, 10, 0), [](auto& r) { r.PlatformId = VER_PLATFORM_WIN32s; }), "Microsoft Win32s", ""},
      {"no version query answered", With(Nt(6, 1, 7601), [](auto& r) {
         // With both queries gone the version numbers are not used, although 6.1 would otherwise
         // be Windows 7.
         r.ExtendedAvailable = false;
         r.PlainAvailable = false;
       }), kWindowsVersionFailure, ""},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh object per row, so nothing carries over from one record to the next.
    const TWindowsVersionInfo info(c.record);
    EXPECT_EQ(info.VersionText(), c.version);
    EXPECT_EQ(info.ServicePackText(), c.servicePack);
  }
}

TEST(WindowsVersionInfo, BadRecordsGiveTheFailureTextOrAnEmptyPart) {
  // Two outcomes are told apart here. An impossible version, platform or product type gives the
  // failure text alone, while a value that is merely missing or unreadable drops its own part and
  // keeps the rest. The huge numbers lie above 2147483647, the largest signed 32-bit value, so
  // they would turn negative if they were narrowed on the way.
  const VersionCase cases[] = {
      {"version 0.0", Nt(0, 0, 0), kWindowsVersionFailure, ""},
      {"huge major", Nt(4000000000u, 1, 7601), kWindowsVersionFailure, ""},
      {"huge minor", Nt(6, 4000000000u, 7601), kWindowsVersionFailure, ""},
      {"unknown platform", With(Nt(6, 1, 7601), [](auto& r) { r.PlatformId = 7; }), kWindowsVersionFailure, ""},
      {"unknown NT product type", Nt(6, 1, 7601, 9), kWindowsVersionFailure, ""},
      {"product type 0", Nt(5, 1, 2600, 0), kWindowsVersionFailure, ""},
      // Registry values that could not be read leave their part out.
      {"Vista server without CSDBuildNumber or BuildLabEx", With(Nt(6, 0, 6001, VER_NT_SERVER), [](auto& r) {
         // Product 17 with a known build above 16605 was Web Server 2008 in the first table. With
         // no build to be had, the same product falls back to the name without the year.
         r.ProductInfo = 17;
       }), "Microsoft Windows Server Web Edition x86 ", ""},
      {"BuildLabEx that is no number", With(Nt(6, 0, 6001, VER_NT_SERVER), [](auto& r) {
         // The second field exists but is no number, and the result is the same as for no build at
         // all.
         r.BuildLabEx = "6001.abc";
         r.ProductInfo = 17;
       }), "Microsoft Windows Server Web Edition x86 ", ""},
      {"BuildLabEx with one field", With(Nt(6, 0, 6001, VER_NT_SERVER), [](auto& r) { r.BuildLabEx = "6001"; }),
       "Microsoft Windows Server ", ""},
      {"Media Center Ident unreadable", With(Nt(5, 1, 2600), [](auto& r) {
         r.MediaCenter = true;
         r.MediaCenterIdent = "x";
       }), "Microsoft Windows XP Media Center Edition ", ""},
      {"plain query without ProductType", With(Nt(5, 0, 2195), [](auto& r) { r.ExtendedAvailable = false; }),
       "Microsoft Windows 2000 5.0", ""},
      {"unknown product-info type", With(Nt(6, 1, 7601), [](auto& r) { r.ProductInfo = 0xFFFFFFFF; }),
       "Windows 7 x86 ", ""},
      {"short 9x service pack text", With(Nt(4, 0, 950), [](auto& r) {
         r.PlatformId = VER_PLATFORM_WIN32_WINDOWS;
         // The letter is in first place and there is no second character, so no release is
         // recognised and the text is plain Windows 95. Compare the " C" row above, which gives
         // OSR2.5.
         r.ServicePack = "C";
       }), "Microsoft Windows 95 ", "C"},
      {"unknown architecture", With(Nt(6, 1, 7601), [](auto& r) { r.Architecture = 0xFFFF; }), "Windows 7 ", ""},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TWindowsVersionInfo info(c.record);
    EXPECT_EQ(info.VersionText(), c.version);
    EXPECT_EQ(info.ServicePackText(), c.servicePack);
  }
}

TEST(WindowsVersionInfo, ThisSystemIsTheVersionThePlatformTells) {
  // The platform's version outlives this test, so it is saved first and put back at the end. The
  // checks between are EXPECT and not ASSERT, because a failed ASSERT would return before the
  // version is restored.
  const win::TSystemVersion saved = win::GetSystemVersion();
  win::SetSystemVersion({6, 1, 7601});
  EXPECT_EQ(TWindowsVersionInfo().VersionText(), "Windows 7 x64 ");
  win::SetSystemVersion({5, 1, 2600});
  EXPECT_EQ(TWindowsVersionInfo().VersionText(), "Microsoft Windows XP ");  // no edition for XP on x64
  win::SetSystemVersion(saved);
}

// Splitting at n delimiters gives n + 1 pieces, empty ones included, so ".a." gives three and an
// empty text gives one. An empty delimiter leaves the text whole. Matches are taken from the left
// without overlap: in "aaa" the first two characters are the delimiter, which leaves an empty
// piece and "a".
TEST(StrSplitter, Pieces) {
  struct Case {
    const char* text;
    const char* delimiter;
    std::vector<std::string> pieces;
  } cases[] = {
      {"6001.18000.x86fre", ".", {"6001", "18000", "x86fre"}},
      {"whole", ".", {"whole"}},
      {"", ".", {""}},
      {"a..b", ".", {"a", "", "b"}},
      {".a.", ".", {"", "a", ""}},
      {"one, two, three", ", ", {"one", "two", "three"}},
      {"abc", "", {"abc"}},
      {"aaa", "aa", {"", "a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.delimiter);
    TStrSplitter s;
    s.Split(c.text, c.delimiter);
    // The count has to agree before the loop, which indexes the expected pieces by the splitter's
    // own count.
    ASSERT_EQ(s.Count(), int(c.pieces.size()));
    for (int i = 0; i < s.Count(); ++i) EXPECT_EQ(s.Item(i), c.pieces[size_t(i)]);
    // An index just outside either end gives an empty string and no error, so a caller can ask for
    // a field that may not be there.
    EXPECT_EQ(s.Item(-1), "");
    EXPECT_EQ(s.Item(s.Count()), "");
  }
}

}  // namespace
}  // namespace ui::test
