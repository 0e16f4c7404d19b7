#include "core/SysInfo.h"

#include <sched.h>
#include <cstdlib>
#include <optional>
#include <unistd.h>

#include "core/UConfigDir.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/KnownFolders.h"
#include "platform/rtl/VersionInfo.h"
#include "platform/win/SystemVersion.h"

namespace core {

bool IsVistaOrLater() { return win::GetSystemVersion().Major > 5; }

namespace {

// The processors this process was given when it first asked (a CPU set or
// taskset may allow fewer than the machine has): the "system mask" of the
// process. Taken once, before this unit has ever narrowed the affinity.
bool SystemCpus(cpu_set_t& set) {
  static const std::optional<cpu_set_t> given = [] {
    cpu_set_t s;
    return sched_getaffinity(0, sizeof s, &s) == 0 && CPU_COUNT(&s) > 0 ? std::optional(s) : std::nullopt;
  }();
  if (given) set = *given;
  return given.has_value();
}

int FirstCpu(const cpu_set_t& set) {
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) return c;
  return 0;
}

}  // namespace

bool SetCpuAffinity(bool allowAll, uint32_t mask) {
  cpu_set_t process, system, wanted;
  if (sched_getaffinity(0, sizeof process, &process) != 0 || !SystemCpus(system)) return false;
  CPU_ZERO(&wanted);
  if (allowAll) {
    for (int c = 0; c < 32; ++c)
      if ((mask >> c & 1) && CPU_ISSET(c, &system)) CPU_SET(c, &wanted);
    if (CPU_COUNT(&wanted) == 0) return false;
  } else {
    CPU_SET(FirstCpu(system), &wanted);
  }
  if (CPU_EQUAL(&wanted, &process)) return false;
  // Affinity belongs to each thread: set it on every thread of the process,
  // the calling one last, so threads made later inherit it too.
  for (const std::string& task : rtl::FindFiles("/proc/self/task", "*", rtl::FindKind::Directories)) {
    const pid_t tid = pid_t(std::atol(task.c_str()));
    if (tid > 0 && tid != pid_t(gettid())) sched_setaffinity(tid, sizeof wanted, &wanted);
  }
  if (sched_setaffinity(0, sizeof wanted, &wanted) != 0) return false;
  cpu_set_t now;
  return sched_getaffinity(0, sizeof now, &now) == 0 && !CPU_EQUAL(&now, &process);
}

uint32_t SetExecutionState(uint32_t) { return 0; }

TFileVersionText GetFileVersionText(const std::string& fileName) {
  TFileVersionText v;
  if (!rtl::FileExists(fileName)) {
    v.versionText = "-1";
    return v;
  }
  rtl::TFixedFileInfo info;
  if (!rtl::GetFileVersionInfo(fileName, info)) return v;
  v.packed = int32_t(info.major) * 256 + info.minor;
  v.versionText = std::to_string(info.major) + "." + std::to_string(info.minor) + "." + std::to_string(info.release);
  v.buildText = "." + std::to_string(info.build);
  if (info.fileFlags & rtl::VS_FF_PRERELEASE) v.buildText += " (beta)";
  return v;
}

std::string GetCaptureFolder() {
  std::optional<std::string> folder = rtl::VideosFolder();
  if (!folder) folder = rtl::DocumentsFolder();
  if (folder && !folder->empty() && rtl::DirectoryExists(*folder)) {
    if (folder->back() != '/') *folder += '/';
    return *folder;
  }
  const std::string capture = GetConfigFolder() + "Capture/";
  if (rtl::DirectoryExists(capture) || rtl::CreateDir(capture)) return capture;
  return {};
}

}  // namespace core
