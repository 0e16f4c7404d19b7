/*
 * Claims a slot in the shared instance table for the current process. The search for a live
 * duplicate, the capacity check and the append all run inside one WithInstanceTable callback, and
 * an early return from it leaves the result false.
 */
#include "updater/UUpdateInstance.h"

#include "core/UConfigDir.h"
#include "core/UInstanceTable.h"
#include "platform/rtl/Strings.h"
#include "platform/win/Process.h"

namespace updater {

using namespace core::instance_layout;

bool RegisterInstance() {
  const std::string folder = core::InstanceTableText(core::GetConfigFolder(), kFolderSize);
  const std::string path = core::InstanceTableText(core::ProgramPath(), kPathSize);
  const std::string user = core::InstanceTableText(core::GetCurrentUserName(), kUserSize);
  bool added = false;
  const bool opened = core::WithInstanceTable([&](core::TInstanceTable& t) {
    for (int i = 0; i < t.Count(); ++i)
      // An entry whose process has ended is no running copy: waiting for it
      // would wait for ever.
      if (rtl::SameText(t.Folder(i), folder) && rtl::SameText(t.Tag(i), core::kInstanceVersionTag) && t.IsAlive(i))
        return;
    if (t.Count() >= kMaxEntries) return;
    // Count is the first index past the counted entries; SetCount comes last, so the entry is
    // counted only once its fields are filled.
    const int i = t.Count();
    const uint32_t pid = win::GetCurrentProcessId();
    t.SetWindow(i, 0);
    t.SetText(i, kTag, kTagSize, core::kInstanceVersionTag);
    t.SetText(i, kUser, kUserSize, user);
    t.SetText(i, kBusy, kBusySize, "");
    t.SetText(i, kFolder, kFolderSize, folder);
    t.SetText(i, kPath, kPathSize, path);
    // Process ids get reused; the start time tells this process from a later one with the same id.
    t.SetOwner(i, pid, win::ProcessStartTime(pid));
    t.SetCount(i + 1);
    added = true;
  });
  return opened && added;
}

}  // namespace updater
