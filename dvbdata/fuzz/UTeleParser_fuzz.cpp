// Packets of arbitrary bytes, then every reading operation on what was stored.
#include <cstddef>
#include <cstdint>

#include "dvbdata/UTeleParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TTeleParser parser;
  for (size_t off = 0; off + 188 <= size; off += 188) parser.ProcessPacket({data + off, 188});
  if (size % 188) parser.ProcessPacket({data + size - size % 188, size % 188});
  int32_t page = 0, sub = 0;
  while (parser.NextPage(page, sub)) {
    std::optional<TPageClass> pg;
    parser.GetPage(page, sub, pg);
    (void)parser.SubtitlePageText(page);
  }
  std::vector<TSubtitleTrack> tracks;
  parser.GetSubtitlePages(tracks);
  return 0;
}
