// Arbitrary bytes as whole packets, and the same bytes as the 42-byte contents
// of well-framed teletext data units (so that fuzzing reaches the Hamming and
// page logic); then every reading operation on what was stored.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dvbdata/teletext/TeletextLayout.h"
#include "dvbdata/teletext/UTeleParser.h"

namespace {

void ReadAll(TTeleParser& parser) {
  int32_t page = 0, sub = 0;
  while (parser.NextPage(page, sub)) {
    std::optional<TPageClass> pg;
    parser.GetPage(page, sub, pg);
    (void)parser.SubtitlePageText(page);
    if (!pg) continue;
    TTeletextCharset table;
    BuildTeletextCharset(pg->Language(), table);
    auto layout = LayoutTeletextPage(pg->Chars, pg->Links, sub & 1, sub & 2, sub & 4 ? "123" : "");
    (void)TeletextAddChars(layout, table);
  }
  std::vector<TSubtitleTrack> tracks;
  parser.GetSubtitlePages(tracks);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TTeleParser raw;
  for (size_t off = 0; off + 188 <= size; off += 188) raw.ProcessPacket({data + off, 188});
  if (size % 188) raw.ProcessPacket({data + size - size % 188, size % 188});
  ReadAll(raw);

  TTeleParser framed;
  uint8_t packet[188];
  std::memset(packet, 0xFF, sizeof packet);
  packet[0] = 0x47;
  packet[3] = 0x10;
  for (size_t off = 0; off + 42 <= size;) {
    for (size_t unit = 50; unit < 188 && off + 42 <= size; unit += 46, off += 42) {
      packet[unit] = 0x02;
      packet[unit + 1] = 0x2C;
      std::memcpy(packet + unit + 4, data + off, 42);
    }
    framed.ProcessPacket({packet, sizeof packet});
  }
  ReadAll(framed);
  return 0;
}
