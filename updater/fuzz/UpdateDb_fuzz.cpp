// update.db from arbitrary bytes: reading stays inside the data, and the
// records read write back to exactly the bytes they were read from (so a save
// never changes what a load accepted).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "updater/UDatabase.h"
#include "updater/UUpdateList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::vector<updater::TDatabaseEntry> entries;
  const size_t sound = updater::ParseDatabase(bytes, entries);
  if (sound > size || updater::DatabaseBytes(entries) != bytes.substr(0, sound)) std::abort();
  rtl::TMemIniFile list;
  list.SetText("[G]\r\nCount=1\r\n1=n;p;1;d;u;t;0\r\n");
  updater::BuildUpdateRows(list, entries);
  return 0;
}
