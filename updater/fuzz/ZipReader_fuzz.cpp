/*
 * Feeds arbitrary bytes to the archive reader and unpacks every entry it lists: an exception is an
 * accepted outcome, but unpacked data must match the entry's recorded size.
 */
#include "updater/SciZipFile.h"
#include "updater/ZipEntryPath.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  updater::TZipFile zip;
  zip.LoadFromBytes({reinterpret_cast<const char*>(data), size});
  for (int i = 0; i < zip.Count(); ++i) {
    (void)updater::ZipEntryRelativePath(zip.NameUtf8(i));
    try {
      auto bytes = zip.Uncompressed(i);
      if (bytes.size() != zip.LocalFiles()[size_t(i)].UncompressedSize) __builtin_trap();
    } catch (const std::exception&) {
    }
  }
  return 0;
}
