/*
 * Turns a record of system facts into two texts, the version with its edition and the service
 * pack. The constructor rejects a record that no query answered or whose numbers are implausible,
 * then branches on the platform. On NT the version numbers choose a family name first. Version 6
 * then takes its edition from the product information, while versions 4 and 5 hand the text by
 * reference to rules on product type, suite mask and metrics, which extend or replace it. The
 * helpers keep no state, so the same record gives the same texts.
 */
#include "ui/about/WindowsVersionInfo.h"

#include <charconv>
#include <cstdlib>

#include "platform/win/SystemVersion.h"
#include "ui/about/cruStrSplitter.h"

namespace ui {

namespace {

// An architecture outside these three adds nothing, which is how the 0xFFFF of
// DescribeThisSystem() leaves the text without a suffix.
std::string WinArchitectureSuffix(uint16_t arch) {
  switch (arch) {
    case PROCESSOR_ARCHITECTURE_INTEL: return "x86 ";
    case PROCESSOR_ARCHITECTURE_AMD64: return "x64 ";
    case PROCESSOR_ARCHITECTURE_IA64: return "IA64 ";
    default: return {};
  }
}

// Runs before any text is chosen. A record whose version was never filled in fails here, because
// Major starts as 0.
bool PlausibleVersionRecord(const TWindowsVersionRecord& r) {
  // Windows never reported a major or minor number past two digits.
  if (r.Major == 0 || r.Major > 99 || r.Minor > 99) return false;
  if (r.PlatformId > VER_PLATFORM_WIN32_NT) return false;
  // The product type is judged only when the extended query answered, since the plain one does not
  // carry it. Types 1 to 3 pass, 0 and 4 fail.
  if (r.PlatformId == VER_PLATFORM_WIN32_NT && r.ExtendedAvailable &&
      (r.ProductType < VER_NT_WORKSTATION || r.ProductType > VER_NT_SERVER))
    return false;
  return true;
}

// "K", "N" or "KN " of an XP edition; a value that could not be read counts for neither.
std::string WinKnSuffix(const TWindowsVersionRecord& r) {
  // K needs both values read and at least one of them 0: 1 and 0 give K, 1 and 1 do not.
  const bool k = r.FeatureKWeblinks && r.FeatureMessenger && !(*r.FeatureKWeblinks != 0 && *r.FeatureMessenger != 0);
  const bool n = r.FeatureMediaPlayer && *r.FeatureMediaPlayer == 0;
  if (k && n) return "KN ";
  if (k) return "K ";
  if (n) return "N ";
  return {};
}

// The Media Center "Ident" value, read with "." as the decimal separator.
std::optional<double> MediaCenterIdentNumber(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  char* end = nullptr;
  const double v = std::strtod(text->c_str(), &end);
  // No progress means no number was found, which keeps a text such as "abc" apart from a real 0.
  // Characters after a number are ignored, so "2.8x" gives 2.8.
  if (end == text->c_str()) return std::nullopt;
  return v;
}

// The registry's CSD build number wins when it was read; from build 5536 on it is raised by 16384,
// so 300 becomes 16684 and passes the 16605 limit used for the 2008 names. Otherwise the second
// dotted field of BuildLabEx counts: "6001.18000.x" gives 18000.
uint32_t ServerServicePackBuild(const TWindowsVersionRecord& r) {
  if (r.CSDBuildNumber) return *r.CSDBuildNumber + (r.Build >= 5536 ? 16384u : 0u);
  if (!r.BuildLabEx) return 0;
  TStrSplitter parts;
  parts.Split(*r.BuildLabEx, ".");
  const std::string field = parts.Item(1);
  uint32_t n = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), n);
  // The whole field must be a number that fits: an empty field, "18000x" or an overflow gives 0,
  // which stays below the 2008 limit.
  return ec == std::errc() && end == field.data() + field.size() ? n : 0;
}

// Works on the family name WinNtVersion has already put in text. Branches using += extend that
// name, those using = discard it, so the caller must have set it first.
void WinNtEdition(const TWindowsVersionRecord& r, std::string& text) {
  const bool amd64 = r.Architecture == PROCESSOR_ARCHITECTURE_AMD64;
  const bool ia64 = r.Architecture == PROCESSOR_ARCHITECTURE_IA64;
  const uint16_t suite = r.SuiteMask;
  if (r.ProductType == VER_NT_WORKSTATION) {
    // For 5.2 the caller has already written the complete "XP Professional x64 Edition" name
    // unless ServerR2 is set, so nothing is added.
    if (amd64) return;
    if (r.Major == 4) {
      text += "4.0 Workstation ";
    } else if (suite & VER_SUITE_PERSONAL) {
      text += "Home Edition " + WinKnSuffix(r);
    } else if (r.Minor == 1) {
      // The first match wins, so the order matters: a record with both MediaCenter and TabletPC
      // set is named Media Center, and "Professional" remains only when no special edition
      // applies.
      if (r.MediaCenter) {
        text += "Media Center Edition ";
        if (const auto ident = MediaCenterIdentNumber(r.MediaCenterIdent)) {
          // The ranges are half open: 2.8 gives 2004 and 3.0 gives 2005. An unreadable value or
          // 4.0 leaves the edition without a year.
          if (*ident >= 2 && *ident < 3) text += "2004 ";
          else if (*ident >= 3 && *ident < 4) text += "2005 ";
        }
      } else if (r.TabletPC) {
        text += r.ServicePack == "Service Pack 2" ? "Tablet PC Edition 2005 " : "Tablet PC Edition ";
      } else if (r.Starter) {
        text += "Starter Edition ";
      } else if (r.WpaInstalled && *r.WpaInstalled == 1) {
        // Replaces the text, because this edition's name does not begin with "Microsoft Windows
        // XP".
        text = "Windows Fundamentals for Legacy PCs ";
      } else if (suite & VER_SUITE_EMBEDDEDNT) {
        text += "Embedded ";
      } else {
        text += "Professional " + WinKnSuffix(r);
      }
    } else if (r.Minor == 0) {
      text += "Professional ";
    }
    return;
  }
  // From here on the product type is a domain controller or a server; both share the same names.
  if (r.Major == 5 && r.Minor == 2) {
    // A mask can hold several suite bits, so Datacenter is tested before Enterprise: 0x0082 has
    // both and reads as Datacenter.
    if (ia64) {
      text += suite & VER_SUITE_DATACENTER ? "Datacenter Edition for Itanium-based Systems "
              : suite & VER_SUITE_ENTERPRISE ? "Enterprise Edition for Itanium-based Systems "
                                             : "Standard Edition for Itanium-based Systems ";
    } else if (amd64) {
      text += suite & VER_SUITE_DATACENTER ? "Datacenter x64 Edition "
              : suite & VER_SUITE_ENTERPRISE ? "Enterprise x64 Edition "
                                             : "Standard x64 Edition";
    } else if (suite & VER_SUITE_DATACENTER) {
      text += "Datacenter Edition ";
    } else if (suite & VER_SUITE_WH_SERVER) {
      text = "Microsoft Windows Home Server ";
    } else if (suite & VER_SUITE_ENTERPRISE) {
      text += "Enterprise Edition ";
    } else if (suite & VER_SUITE_BLADE) {
      text += "Web Edition ";
    } else {
      text += "Standard Edition ";
    }
  } else if (r.Major == 5 && r.Minor == 0) {
    text += suite & VER_SUITE_DATACENTER ? "Datacenter Server " : suite & VER_SUITE_ENTERPRISE ? "Advanced Server " : "Server ";
  } else if (r.Major == 4) {
    text += suite & VER_SUITE_ENTERPRISE ? "Server 4.0, Enterprise Edition " : "Server 4.0 ";
  }
}

// Picks the family name from major and minor, then completes it. The extended query decides which
// source names the edition for versions 4 and 5.
std::string WinNtVersion(const TWindowsVersionRecord& r) {
  const bool workstation = r.ProductType == VER_NT_WORKSTATION;
  const std::string arch = WinArchitectureSuffix(r.Architecture);
  std::string text;
  if (r.Major == 6 && r.Minor == 0) {
    if (workstation) {
      // Build 5048 still gets the bare name; 5049 is the first to be called Vista and to carry
      // edition and architecture.
      text = r.Build > 5048 ? "Windows Vista " : "Microsoft Windows ";
      if (r.Build > 5048) {
        if (r.ProductInfo) text += ClientEditionText(*r.ProductInfo);
        text += arch;
      }
    } else {
      text = "Microsoft Windows Server ";
      const uint32_t spBuild = ServerServicePackBuild(r);
      // The same limit decides inside ServerEditionText which entries become complete names, so
      // the two must change together.
      if (spBuild > 16605) text = "Microsoft Windows Server 2008 ";
      if (r.Build > 5047 && r.ProductInfo) {
        bool whole = false;
        const std::string edition = ServerEditionText(*r.ProductInfo, spBuild, whole);
        // A complete name must not follow the family name. Type 17 with service pack build 18000
        // gives "Microsoft Windows Web Server 2008 " alone, while type 7 is appended as "Standard
        // Edition ".
        text = whole ? edition : text + edition;
        text += arch;
      }
    }
  } else if (r.Major == 6 && r.Minor == 1) {
    text = "Windows 7 ";
    if (workstation) {
      if (r.ProductInfo) text += ClientEditionText(*r.ProductInfo);
      text += arch;
    } else {
      text = r.Build == 6608 ? "Microsoft Windows 7 Server(M2) " : "Microsoft Windows Server 2008 R2";
    }
  } else if (r.Major == 5 && r.Minor == 2) {
    // ServerR2 is tested before the product type, so it also decides the name when the record says
    // workstation.
    if (r.ServerR2) text = "Microsoft Windows Server 2003 R2 ";
    else if (workstation && r.Architecture == PROCESSOR_ARCHITECTURE_AMD64)
      text = "Microsoft Windows XP Professional x64 Edition ";
    else text = "Microsoft Windows Server 2003 ";
    if (r.FeatureMediaServices && *r.FeatureMediaServices == 0) text += "KN ";
  } else if (r.Major == 5 && r.Minor == 1) {
    text = "Microsoft Windows XP ";
  } else if (r.Major == 5 && r.Minor == 0) {
    text = "Microsoft Windows 2000 ";
  } else if (r.Major <= 4) {
    text = "Microsoft Windows NT ";
  }
  if (r.ExtendedAvailable) {
    // Version 6 has its edition from the product information by now.
    if (r.Major == 4 || r.Major == 5) WinNtEdition(r, text);
  } else {
    if (r.ProductOptionsType) {
      if (*r.ProductOptionsType == "WINNT") text += "Workstation ";
      else if (*r.ProductOptionsType == "LANMANNT") text += "Server ";
      else if (*r.ProductOptionsType == "SERVERNT") text += "Advanced Server ";
    }
    // Without the extended query the registry's product type stands in for the edition and the
    // numbers follow: 5.1 with "WINNT" gives "Microsoft Windows XP Workstation 5.1".
    text += std::to_string(r.Major) + "." + std::to_string(r.Minor);
  }
  return text;
}

std::string Win9xVersionText(const TWindowsVersionRecord& r) {
  const char sp = r.ServicePack.size() > 1 ? r.ServicePack[1] : '\0';
  if (r.Major == 4 && r.Minor == 0) {
    std::string text = "Microsoft Windows 95 ";
    if (sp == 'C') text += "C OSR2.5 ";
    else if (sp == 'B') text += "B OSR2 ";
    return text;
  }
  if (r.Major == 4 && r.Minor == 10) return std::string("Microsoft Windows 98 ") + (sp == 'A' || sp == 'B' ? "SE " : "");
  if (r.Major == 4 && r.Minor == 90) return "Microsoft Windows Millennium Edition ";
  return {};
}

}  // namespace

std::string ClientEditionText(uint32_t productType) {
  switch (productType) {
    case 1: return "Ultimate Edition ";
    case 2: return "Home Basic Edition ";
    case 3: return "Home Premium Edition ";
    case 4: return "Enterprise Edition ";
    case 5: return "Home Basic N Edition ";
    case 6: return "Business Edition ";
    case 11: return "Starter Edition ";
    case 16: return "Business N Edition ";
    case PRODUCT_UNLICENSED: return "Unlizenzierte Edition! ";
    default: return {};
  }
}

std::string ServerEditionText(uint32_t productType, uint32_t servicePackBuild, bool& whole) {
  // Reset first, so a value left in the caller's variable cannot make an ordinary edition replace
  // the whole text.
  whole = false;
  const bool sp2008 = servicePackBuild > 16605;
  switch (productType) {
    case 7: return "Standard Edition ";
    case 8: return "Datacenter Edition ";
    case 9: return "Small Business Server ";
    case 10: return "Enterprise Edition ";
    case 12: return "Core Datacenter Edition ";
    case 13: return "Core Standard Edition ";
    case 14: return "Core Enterprise Edition ";
    case 15: return "Itanium Enterprise Edition ";
    case 17:
      whole = sp2008;
      return sp2008 ? "Microsoft Windows Web Server 2008 " : "Web Edition ";
    case 18: return "HPC Edition ";
    case 20: return "Storage Express Edition ";
    case 21: return "Storage Standard Edition ";
    case 22: return "Storage Workgroup Edition ";
    case 23: return "Storage Enterprise Edition ";
    case 24: return "Server for Small Business Edition ";
    case 25: return "Small Business Server Premium Edition ";
    case 29:
      whole = sp2008;
      return sp2008 ? "Microsoft Windows Core Web Server 2008 " : "Web Edition ";
    case 30: whole = true; return "Windows Essential Business Server - Management Server";
    case 31: whole = true; return "Windows Essential Business Server - Security Server";
    case 32: whole = true; return "Windows Essential Business Server - Messaging Server";
    case 36: return "Standard Edition without Hyper-V ";
    case 37: return "Datacenter Edition without Hyper-V ";
    case 38: return "Enterprise Edition without Hyper-V ";
    case 39: return "Core Datacenter Edition without Hyper-V ";
    case 40: return "Core Standard Edition without Hyper-V ";
    case 41: return "Core Enterprise Edition without Hyper-V ";
    case 42: return "Hyper-V Edition ";
    default: return {};
  }
}

TWindowsVersionInfo::TWindowsVersionInfo(const TWindowsVersionRecord& r) {
  // One answered query is enough. On failure the service pack text stays empty, which the fuzz
  // target checks.
  if ((!r.ExtendedAvailable && !r.PlainAvailable) || !PlausibleVersionRecord(r)) {
    version_ = kWindowsVersionFailure;
    return;
  }
  switch (r.PlatformId) {
    case VER_PLATFORM_WIN32s: version_ = "Microsoft Win32s"; break;
    case VER_PLATFORM_WIN32_WINDOWS: version_ = Win9xVersionText(r); break;
    // Only NT reaches the default, because higher platform numbers were rejected above.
    default: version_ = WinNtVersion(r); break;
  }
  servicePack_ = r.ServicePack;
  // Only the exact text "Service Pack 6" on NT 4 is turned into 6a, and only when the hotfix key
  // exists.
  if (r.PlatformId == VER_PLATFORM_WIN32_NT && r.Major == 4 && servicePack_ == "Service Pack 6" && r.HotfixQ246009)
    servicePack_ = "Service Pack 6a";
}

TWindowsVersionInfo::TWindowsVersionInfo() : TWindowsVersionInfo(DescribeThisSystem()) {}

TWindowsVersionRecord TWindowsVersionInfo::DescribeThisSystem() {
  const win::TSystemVersion v = win::GetSystemVersion();
  // Fields not set below keep their defaults: the extended query counts as answered, and the
  // metrics and registry values are absent.
  TWindowsVersionRecord r;
  r.Major = v.Major;
  r.Minor = v.Minor;
  r.Build = v.Build;
  r.PlatformId = VER_PLATFORM_WIN32_NT;
  r.ProductType = VER_NT_WORKSTATION;
#if defined(__x86_64__)
  r.Architecture = PROCESSOR_ARCHITECTURE_AMD64;
#elif defined(__i386__)
  r.Architecture = PROCESSOR_ARCHITECTURE_INTEL;
#else
  r.Architecture = 0xFFFF;  // none of the three the text names
#endif
  return r;
}

}  // namespace ui
