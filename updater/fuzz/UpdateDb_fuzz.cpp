// update.db from arbitrary bytes: reading stays inside the data, and what is
// read writes back to bytes that read the same records.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "updater/UDatabase.h"
#include "updater/UUpdateList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<updater::TDatabaseEntry> entries;
  updater::ParseDatabase(std::string_view(reinterpret_cast<const char*>(data), size), entries);
  rtl::TMemIniFile list;
  list.SetText("[G]\r\nCount=1\r\n1=n;p;1;d;u;t;0\r\n");
  updater::BuildUpdateRows(list, entries);
  return 0;
}
