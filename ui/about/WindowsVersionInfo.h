#pragma once
// The Windows version and edition texts of the support report, decided from a
// record of what the system's version query, system information, metrics and
// registry answered. The decision is a pure function, so every branch can be
// fed a fabricated system; the report feeds it a record describing this one.
#include <cstdint>
#include <optional>
#include <string>

namespace ui {

constexpr uint32_t VER_PLATFORM_WIN32s = 0, VER_PLATFORM_WIN32_WINDOWS = 1, VER_PLATFORM_WIN32_NT = 2;
constexpr uint8_t VER_NT_WORKSTATION = 1, VER_NT_DOMAIN_CONTROLLER = 2, VER_NT_SERVER = 3;
constexpr uint16_t VER_SUITE_ENTERPRISE = 0x0002, VER_SUITE_EMBEDDEDNT = 0x0040, VER_SUITE_DATACENTER = 0x0080,
                   VER_SUITE_PERSONAL = 0x0200, VER_SUITE_BLADE = 0x0400, VER_SUITE_WH_SERVER = 0x8000;
constexpr uint16_t PROCESSOR_ARCHITECTURE_INTEL = 0, PROCESSOR_ARCHITECTURE_IA64 = 6,
                   PROCESSOR_ARCHITECTURE_AMD64 = 9;
constexpr uint32_t PRODUCT_UNLICENSED = 0xABCDABCD;

struct TWindowsVersionRecord {
  // Which of the two version queries answered (the extended one carries the
  // product type, suite mask and service pack numbers).
  bool ExtendedAvailable = true;
  bool PlainAvailable = true;
  uint32_t Major = 0, Minor = 0, Build = 0;
  uint32_t PlatformId = VER_PLATFORM_WIN32_NT;
  uint8_t ProductType = VER_NT_WORKSTATION;
  uint16_t SuiteMask = 0;
  std::string ServicePack;  // "Service Pack 2", or empty
  uint16_t Architecture = PROCESSOR_ARCHITECTURE_INTEL;
  std::optional<uint32_t> ProductInfo;  // GetProductInfo's type; none when it did not answer
  // System metrics.
  bool ServerR2 = false, MediaCenter = false, TabletPC = false, Starter = false;
  // Registry values; none when the read failed.
  std::optional<uint32_t> CSDBuildNumber;                 // Windows NT\CurrentVersion
  std::optional<std::string> BuildLabEx;                  // Windows NT\CurrentVersion
  std::optional<std::string> MediaCenterIdent;            // Media Center "Ident"
  std::optional<uint32_t> WpaInstalled;                   // SYSTEM\WPA\Fundamentals "Installed"
  std::optional<uint32_t> FeatureMediaServices;           // WindowsFeatures "Windows Media Services"
  std::optional<uint32_t> FeatureKWeblinks;               // WindowsFeatures "KWeblinks"
  std::optional<uint32_t> FeatureMessenger;               // WindowsFeatures "Windows Messenger"
  std::optional<uint32_t> FeatureMediaPlayer;             // WindowsFeatures "Windows Media Player"
  std::optional<std::string> ProductOptionsType;          // ProductOptions "ProductType"
  bool HotfixQ246009 = false;                             // the key exists
};

inline constexpr char kWindowsVersionFailure[] = "Fehler bei der Ermittlung der Windows-Version";

class TWindowsVersionInfo {
public:
  // Decides both texts from the record. A record no version query can give
  // (version 0 or beyond any Windows, an unknown platform or NT product type)
  // counts as a failed query.
  explicit TWindowsVersionInfo(const TWindowsVersionRecord& record);
  // This system, as the record of DescribeThisSystem() gives it.
  TWindowsVersionInfo();

  const std::string& VersionText() const { return version_; }
  const std::string& ServicePackText() const { return servicePack_; }

  // The record this machine answers with: the version the platform tells
  // the program (win::GetSystemVersion), an NT workstation on the build's
  // architecture, no service pack, no product information.
  static TWindowsVersionRecord DescribeThisSystem();

private:
  std::string version_, servicePack_;
};

// The edition texts of GetProductInfo's product types; empty for other types.
std::string ClientEditionText(uint32_t productType);
// Server editions; whole is set for the entries that replace the whole text.
std::string ServerEditionText(uint32_t productType, uint32_t servicePackBuild, bool& whole);

}  // namespace ui
