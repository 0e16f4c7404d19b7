// The [ChannelN] INI import from arbitrary file bytes: it never fails hard,
// and every imported channel saves and loads again as a whole file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/uChannelDef.h"
#include "platform/rtl/Files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string file = "/tmp/orvanta-channelini-fuzz-" + std::to_string(getpid()) + ".ini";
  if (!rtl::WriteFileBytes(file, std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  core::TChannelList list;
  list.ImportIni(file);
  const std::string saved = list.SaveToStream();
  core::TChannelList again;
  if (!again.LoadFromStream(saved)) std::abort();
  return 0;
}
