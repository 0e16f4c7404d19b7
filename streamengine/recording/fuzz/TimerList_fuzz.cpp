// recordings.ini from arbitrary file bytes, loaded whole by the timer list as
// the program loads it (any encoding, damaged lines, gaps), then saved and
// loaded again: the saved file holds every timer the first load kept.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/uChannelDef.h"
#include "dvbdata/epg/UEPGBuffer.h"
#include "hardware/tuner/UDVBDevice.h"
#include "platform/rtl/Files.h"
#include "streamengine/recording/URecording.h"
#include "streamengine/recording/UVCR.h"

namespace {
// One satellite setup for every input: two channels on the same frequency that differ in SID,
// audio PID and name, so a timer line can match "One", "Two" or neither. The context holds
// pointers to the members beside it, so it must not outlive this object.
struct World {
  World() {
    for (uint16_t sid : {1, 2}) {
      auto c = std::make_unique<core::TBaseChannel>();
      c->Tuning.TunerType = core::ttSatellite;
      c->Tuning.Frequency = 11836;
      c->Tuning.SID = sid;
      c->Tuning.APID = uint16_t(0x100 + sid);
      c->Name = sid == 1 ? "One" : "Two";
      c->AddSubchannel(c.get());
      channels.Add(std::move(c));
    }
    context.Channels = &channels;
    context.Devices = &devices;
    context.Guide = &guide;
  }
  core::TChannelList channels;
  hardware::TDVBDevice devices;
  dvb::TEPGBuffer guide;
  streamengine::TVCRContext context;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World world;
  // mkdtemp fills in the X characters in place and makes a folder of its own for this process, so
  // fuzzers running side by side do not overwrite each other's files.
  static const std::string folder = [] {
    char name[] = "/tmp/orvanta-timerlist-fuzz-XXXXXX";
    if (!mkdtemp(name)) std::abort();
    return std::string(name) + "/";
  }();
  const std::string path = folder + "recordings.ini", again = folder + "again.ini";
  // The folder outlives a single input, so the files of the previous run go first. Otherwise a
  // result could depend on earlier inputs and a crash would not repeat from its own bytes.
  for (const std::string& f : {path, again, folder + "recordings.bak", folder + "again.bak", path + ".bad"})
    rtl::DeleteFile(f);
  if (!rtl::WriteFileBytes(path, std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  streamengine::TVCR vcr(world.context);
  vcr.LoadFromFile(path);
  const int count = vcr.Count();
  // Each index below Count() must give a timer, and looking up its channel must survive whatever
  // the damaged line named.
  for (int i = 0; i < count; ++i) {
    streamengine::TRecording* t = vcr.GetItem(uint16_t(i));
    if (!t) std::abort();
    (void)t->GetChannel();
  }
  if (!vcr.SaveToFile(again)) std::abort();
  streamengine::TVCR back(world.context);
  back.LoadFromFile(again);
  // Only the number of timers is compared, not their fields.
  if (back.Count() != count) std::abort();
  return 0;
}
