// The favourites' text handling over any bytes: the logo lookup (channel
// names from channels.dat, keys from logos.pak and the logos folder) and the
// hint of a guide event (texts from the broadcast). Input: a mode byte, then
// two texts split at the first zero byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ui/panels/UFavourites.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t zero = rest.find('\0');
  // Names and keys are short (a member name is at most 30 bytes, a file name 255).
  const std::string a(rest.substr(0, std::min<size_t>(zero, 256)));
  const std::string b(zero == std::string_view::npos ? std::string_view() : rest.substr(zero + 1).substr(0, 4096));

  const double s = ui::GestaltSimilarity(a, b.substr(0, 256));
  if (s < 0.0 || s > 100.0) std::abort();
  rtl::TStringList keys;
  keys.SetText(b);
  const std::string file = ui::FindLogo(keys, a);
  if (!file.empty() && keys.IndexOf(file) < 0) {
    bool listed = false;
    for (int i = 0; i < keys.Count(); ++i) listed = listed || keys.ValueFromIndex(i) == file;
    if (!listed) std::abort();
  }

  dvb::TEPGClass event;
  event.Charset = mode & 1 ? dvb::Utf8EpgCharset : uint8_t(mode >> 1);
  event.Title = a;
  event.ShortText = b.substr(0, b.size() / 3);
  event.Description = b;
  event.Start = 46000.5;
  event.Duration = double(mode) / 1440;
  (void)ui::FavouriteHintText(a, event);
  return 0;
}
