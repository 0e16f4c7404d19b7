/*
 * Reads a tag that is stored at the end of a file, from its footer backwards. The 32-byte footer
 * gives the size and item count, from which the start of the items is worked out; the items are
 * then walked forwards. If the file does not end in such a footer but in a 128-byte block marked
 * TAG, the footer is looked for just before that block. Fields are collected in a local and moved
 * to the result last, so a false return leaves the caller's fields alone, while damage among the
 * items ends the walk and keeps what was read.
 */
#include <algorithm>
#include <cctype>

#include "platform/rtl/CodePage.h"
#include "playback/media/UTagReaders.h"

namespace playback::media {

namespace {

uint32_t ApeLe32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Compares without regard to case. The last test refuses a longer key: "TITLE" matches "Title",
// "Titles" does not.
bool ApeKeyIs(const std::string& key, const char* name) {
  size_t i = 0;
  for (; name[i]; ++i)
    if (i >= key.size() || std::tolower(uint8_t(key[i])) != std::tolower(uint8_t(name[i]))) return false;
  return i == key.size();
}

// A footer ending at end: its items' region [start, end - 32) and count.
bool ApeFooterAt(TTagSource& source, uint64_t end, uint64_t& itemsStart, uint32_t& count) {
  if (end < 32) return false;
  uint8_t f[32];
  if (!source.ReadExact(end - 32, f, sizeof f)) return false;
  if (std::string_view(reinterpret_cast<const char*>(f), 8) != "APETAGEX") return false;
  const uint32_t size = ApeLe32(f + 12);
  count = ApeLe32(f + 16);
  // size counts the items and the footer: with end 1000 and size 232 the items run from 768 to
  // 968. A size under 32 would put their start behind their end and make the unsigned distances in
  // Read wrap.
  if (size < 32 || size > end) return false;
  itemsStart = end - size;
  return true;
}

}  // namespace

bool TAPEReader::Read(TTagSource& source, TTagFields& out) {
  const uint64_t fileSize = source.Size();
  uint64_t itemsStart = 0;
  uint32_t count = 0;
  uint64_t end = fileSize;
  if (!ApeFooterAt(source, end, itemsStart, count)) {
    uint8_t tag[3];
    if (fileSize < 128 || !source.ReadExact(fileSize - 128, tag, 3) || tag[0] != 'T' || tag[1] != 'A' || tag[2] != 'G')
      return false;
    end = fileSize - 128;
    if (!ApeFooterAt(source, end, itemsStart, count)) return false;
  }
  const uint64_t itemsEnd = end - 32;
  TTagFields f;
  uint64_t pos = itemsStart;
  std::string value;
  // Each item takes at least nine bytes, so the count cannot run past them.
  for (uint32_t i = 0; i < count && itemsEnd - pos >= 9; ++i) {
    uint8_t h[8];
    if (!source.ReadExact(pos, h, sizeof h)) break;
    const uint32_t valueSize = ApeLe32(h), flags = ApeLe32(h + 4);
    pos += 8;
    std::string key;
    char keyBuf[256];
    const size_t keyRead = source.ReadAt(pos, keyBuf, size_t(std::min<uint64_t>(sizeof keyBuf, itemsEnd - pos)));
    const auto* z = std::find(keyBuf, keyBuf + keyRead, '\0');
    if (z == keyBuf + keyRead) break;  // no key end inside the tag
    key.assign(keyBuf, size_t(z - keyBuf));
    pos += key.size() + 1;
    // Keeps pos from passing itemsEnd, which the subtraction in the loop condition relies on.
    if (valueSize > itemsEnd - pos) break;
    const bool text = ((flags >> 1) & 3) == 0;
    if (text) {
      // Only the kept part is limited; pos still moves on by the full valueSize to reach the next
      // item.
      value.resize(std::min<size_t>(valueSize, kValueLimit));
      if (!source.ReadExact(pos, value.data(), value.size())) break;
      const size_t nul = value.find('\0');  // several values: the first
      std::string v = value.substr(0, nul);
      if (!rtl::IsValidUtf8(v)) v = Latin1ToUtf8(v);
      if (ApeKeyIs(key, "Title")) f.Title = v;
      else if (ApeKeyIs(key, "Artist")) f.Artist = v;
      else if (ApeKeyIs(key, "Album")) f.Album = v;
      else if (ApeKeyIs(key, "Year")) f.Year = v;
      else if (ApeKeyIs(key, "Comment")) f.Comment = v;
      else if (ApeKeyIs(key, "Genre")) f.Genre = v;
      else if (ApeKeyIs(key, "Track")) {
        int64_t n = 0;
        // Stops at the first other character, so "7/12" gives 7. The bound on n keeps the result
        // to 999999999 at most, which fits int32_t.
        for (size_t k = 0; k < v.size() && v[k] >= '0' && v[k] <= '9' && n < 100000000; ++k) n = n * 10 + (v[k] - '0');
        f.Track = int32_t(n);
      }
    }
    pos += valueSize;
  }
  out = std::move(f);
  return true;
}

}  // namespace playback::media
