#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/rtl/VersionInfo.h"

// The reader works on files, so each input is written to one first.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/orvanta_versioninfo_fuzz_" + std::to_string(getpid());
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  rtl::TFixedFileInfo info;
  rtl::GetFileVersionInfo(path, info);
  return 0;
}
