// A fresh process that loads an epg.dat and exits: timed as a whole, with its
// peak memory, by the guide benchmark. Prints the number of events loaded.
#include <cstdio>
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
  std::printf("%lld\n", static_cast<long long>(buf.EventCount()));
  return 0;
}
