// The UTF-8 names companion of channels.dat from arbitrary bytes: a file that
// parses writes back to a file that parses to the same entries, and a channel
// list loads beside it (names taken only where a record's key matches) and
// saves again as a sound file.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/UChannelNames.h"
#include "core/uChannelDef.h"
#include "platform/rtl/Files.h"

namespace {
// One channel and one audio variant, as channels.dat holds them.
std::string ChannelFile() {
  core::TChannelList list;
  auto c = std::make_unique<core::TBaseChannel>();
  c->Tuning.TunerType = core::ttSatellite;
  c->Tuning.Frequency = 11836;
  c->Tuning.SID = 28006;
  c->Tuning.APID = 0x1FF;
  c->Name = "Das Erste";
  c->AddSubchannel(c.get());
  list.Add(std::move(c));
  return list.SaveToStream();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  core::TChannelNamesFile parsed;
  std::string why;
  if (core::ParseChannelNames(text, parsed, why)) {
    core::TChannelNamesFile again;
    if (!core::ParseChannelNames(core::FormatChannelNames(parsed), again, why) ||
        again.Entries.size() != parsed.Entries.size() || again.File != parsed.File || again.Bak != parsed.Bak)
      std::abort();
  }
  static const std::string folder = [] {
    char name[] = "/tmp/orvanta-channelnames-fuzz-XXXXXX";
    if (!mkdtemp(name)) std::abort();
    return std::string(name) + "/";
  }();
  static const std::string channels = ChannelFile();
  for (const char* f : {"channels.bak", "channels.names.bak", "channels.dat.bad", "channels.names.bad"})
    rtl::DeleteFile(folder + f);
  rtl::WriteFileBytes(folder + "channels.dat", channels);
  rtl::WriteFileBytes(folder + "channels.names", text);
  core::TChannelList list;
  // A companion whose sums say channels.dat changed alone has it set aside.
  const bool loaded = list.Load(folder + "channels.dat");
  if (loaded ? list.Count() != 1 : list.Count() != 0 || !rtl::FileExists(folder + "channels.dat.bad")) std::abort();
  list.SetModified();
  if (!list.Save(folder + "channels.dat")) std::abort();
  core::TChannelList back;
  if (!back.Load(folder + "channels.dat") || back.Count() != list.Count()) std::abort();
  return 0;
}
