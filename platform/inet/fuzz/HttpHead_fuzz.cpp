// A reply's head from arbitrary bytes, line by line as the server sends it:
// HTTP and ICY status lines, header lines, folded or cut lines, heads without
// end. Nothing read lies outside what was stored, and the head never holds
// more header bytes than its bound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/inet/RequestSpec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  inet::THttpHead head;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end == std::string_view::npos ? text.size() : end + 1);
    text.remove_prefix(line.size());
    if (head.Add(line) == inet::THttpHead::TLine::TooLong) break;
    if (head.bytes > inet::THttpHead::kMaxBytes) std::abort();
  }
  std::string value;
  for (const char* name : {"Content-Type", "Content-Length", "Location", "icy-name", "icy-metaint", "icy-br"})
    for (size_t i = 0; i < 3; ++i) head.Find(name, value, i);
  (void)head.StatusText();
  (void)head.Version();
  (void)inet::SplitHeaderLines(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
