// channels.dat from arbitrary bytes: loading never reads out of bounds, every
// loaded channel is found by its own id machinery without trouble, and what is
// saved loads again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/uChannelDef.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  core::TChannelList list;
  if (!list.LoadFromStream(std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  size_t records = 0;
  for (int i = 0; i < list.Count(); ++i) {
    list.FindChannel(list.GetChannel(i)->ChannelId());
    records += size_t(list.GetChannel(i)->SubchannelCount());
  }
  const std::string saved = list.SaveToStream();
  if (saved.size() != 7 + records * core::ChannelFileRecSize) std::abort();
  core::TChannelList again;
  if (!again.LoadFromStream(saved)) std::abort();
  return 0;
}
