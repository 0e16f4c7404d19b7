// A fresh process that loads an epg.dat and exits: timed as a whole by the
// guide benchmark. Prints the number of events loaded and its own peak
// resident memory in KiB (VmHWM: of this program alone, not of its parent
// before exec, which the kernel's maxrss would include).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dvbdata/epg/UEPGBuffer.h"
#include "platform/rtl/Clock.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s epg.dat\n", argv[0]);
    return 2;
  }
  // The same moment the file was written at, so no event has expired.
  rtl::VirtualClock clock(rtl::LocalToUtc(rtl::EncodeDateTime(2026, 12, 17, 12, 0, 0)));
  rtl::ScopedClock scoped(clock);
  dvb::TEPGBuffer buf;
  if (!buf.LoadFromFile(argv[1])) return 1;
  long long peakKiB = -1;
  if (FILE* f = std::fopen("/proc/self/status", "r")) {
    char line[256];
    while (std::fgets(line, sizeof line, f))
      if (std::strncmp(line, "VmHWM:", 6) == 0) peakKiB = std::atoll(line + 6);
    std::fclose(f);
  }
  std::printf("%lld %lld\n", static_cast<long long>(buf.EventCount()), peakKiB);
  return 0;
}
