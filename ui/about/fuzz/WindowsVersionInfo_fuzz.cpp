// The Windows version decision from arbitrary records: every field, the
// optional registry values and their texts come from the bytes. The texts
// are always one of the known forms or empty, and nothing is read out of
// bounds. The splitter cuts the same bytes and gives them back whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ui/about/WindowsVersionInfo.h"
#include "ui/about/cruStrSplitter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  size_t at = 0;
  auto byte = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
  auto u32 = [&] { return uint32_t(byte()) | uint32_t(byte()) << 8 | uint32_t(byte()) << 16 | uint32_t(byte()) << 24; };
  auto text = [&] {
    const size_t n = std::min<size_t>(byte() % 24, size - std::min(at, size));
    std::string s = bytes.substr(std::min(at, size), n);
    at += n;
    return s;
  };
  ui::TWindowsVersionRecord r;
  const uint8_t flags = byte();
  r.ExtendedAvailable = flags & 1;
  r.PlainAvailable = flags & 2;
  r.ServerR2 = flags & 4;
  r.MediaCenter = flags & 8;
  r.TabletPC = flags & 16;
  r.Starter = flags & 32;
  r.HotfixQ246009 = flags & 64;
  r.Major = flags & 128 ? u32() : byte() % 8;
  r.Minor = byte() % 4 == 0 ? u32() : byte();
  r.Build = u32();
  r.PlatformId = byte() % 4;
  r.ProductType = byte() % 5;
  r.SuiteMask = uint16_t(u32());
  r.ServicePack = text();
  r.Architecture = uint16_t(byte() % 11);
  const uint8_t present = byte();
  if (present & 1) r.ProductInfo = byte() % 2 ? u32() : byte() % 45;
  if (present & 2) r.CSDBuildNumber = u32();
  if (present & 4) r.BuildLabEx = text();
  if (present & 8) r.MediaCenterIdent = text();
  if (present & 16) r.WpaInstalled = byte() % 3;
  if (present & 32) r.FeatureMediaServices = byte() % 2;
  if (present & 64) r.FeatureKWeblinks = byte() % 2, r.FeatureMessenger = byte() % 2;
  if (present & 128) r.FeatureMediaPlayer = byte() % 2, r.ProductOptionsType = text();

  const ui::TWindowsVersionInfo info(r);
  if (info.VersionText() == ui::kWindowsVersionFailure && !info.ServicePackText().empty()) std::abort();
  if (info.VersionText().size() > 200) std::abort();

  ui::TStrSplitter split;
  const std::string delimiter = bytes.substr(0, std::min<size_t>(size, 2));
  split.Split(bytes, delimiter);
  std::string joined;
  for (int i = 0; i < split.Count(); ++i) joined += (i ? delimiter : std::string()) + split.Item(i);
  if (joined != bytes || split.Item(split.Count()) != "") std::abort();
  return 0;
}
