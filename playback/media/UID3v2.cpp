/*
 * Reads a tag at the start of a file: the ten-byte header, an optional extended header, then frame
 * after frame until padding, damage or the end of the tag. The bytes come through a buffered
 * stream that also undoes the unsynchronisation of versions 2.2 and 2.3; for 2.4 it is undone on
 * each frame body after reading. The text of a known frame is converted to UTF-8 and stored by
 * field, and other frames are skipped by their size. Only the header checks can make the read
 * fail; later damage ends the loop and keeps the fields found so far.
 */
#include <algorithm>
#include <cstddef>
#include <vector>

#include "platform/rtl/CodePage.h"
#include "playback/media/UTagReaders.h"

namespace playback::media {

namespace {

// The tag body as a byte stream: buffered reads between start and end of
// the file, with the tag-wide unsynchronisation of versions 2.2 and 2.3
// undone on the way (a 00 after FF is dropped).
class TID3Stream {
public:
  // Nothing is read yet. The source is held by reference and must outlive the stream, and start
  // must not lie behind end, as the distances are unsigned.
  TID3Stream(TTagSource& src, uint64_t start, uint64_t end, bool unsync)
      : src_(src), pos_(start), end_(end), unsync_(unsync) {}
  bool Get(uint8_t& b) {
    for (;;) {
      if (!Raw(b)) return false;
      // FF 00 E0 becomes FF E0, and FF 00 00 becomes FF 00, since only the first zero is dropped.
      // prevFF_ lasts between calls, so a pair split over two reads or two buffers is still
      // recognised.
      const bool drop = unsync_ && prevFF_ && b == 0;
      prevFF_ = b == 0xFF;
      if (!drop) return true;
      prevFF_ = false;
    }
  }
  // n decoded bytes; false when the tag ends first.
  bool Read(uint8_t* out, size_t n) {
    for (size_t i = 0; i < n; ++i)
      if (!Get(out[i])) return false;
    return true;
  }
  // n counts decoded bytes. With unsynchronisation on, the matching number of raw bytes is not
  // known beforehand, so each byte has to be decoded.
  bool Skip(uint64_t n) {
    if (!unsync_) {
      // Raw bytes: jump, after what is left in the buffer.
      const uint64_t avail = uint64_t(len_ - at_) + (end_ - pos_);
      if (n > avail) return false;
      // With 100 bytes buffered and 250 to skip, at_ moves 100 and pos_ 150. The buffer is then
      // used up, and the next Raw refills it from the new pos_.
      const size_t inBuf = size_t(std::min<uint64_t>(n, len_ - at_));
      at_ += inBuf;
      pos_ += n - inBuf;
      return true;
    }
    uint8_t b;
    for (uint64_t i = 0; i < n; ++i)
      if (!Get(b)) return false;
    return true;
  }
  // Decoded bytes left, at most (raw bytes left bound them).
  uint64_t RawLeft() const { return uint64_t(len_ - at_) + (end_ - pos_); }

private:
  bool Raw(uint8_t& b) {
    if (at_ == len_) {
      if (pos_ >= end_) return false;
      const size_t want = size_t(std::min<uint64_t>(sizeof buf_, end_ - pos_));
      // A short read is accepted: pos_ moves by what arrived, and only an empty read ends the
      // stream.
      len_ = src_.ReadAt(pos_, buf_, want);
      at_ = 0;
      if (len_ == 0) return false;
      pos_ += len_;
    }
    b = buf_[at_++];
    return true;
  }

  TTagSource& src_;
  // pos_ is the file offset just after the buffered bytes, not that of the next byte Get returns.
  uint64_t pos_, end_;
  bool unsync_;
  bool prevFF_ = false;
  uint8_t buf_[4096];
  size_t at_ = 0, len_ = 0;
};

// Seven bits from each byte: 00 00 02 01 gives 2 * 128 + 1 = 257.
uint32_t Id3Syncsafe(const uint8_t* p) { return uint32_t(p[0]) << 21 | uint32_t(p[1]) << 14 | uint32_t(p[2]) << 7 | p[3]; }
uint32_t Id3Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Works in place, as the write index never overtakes the read index.
void Id3UndoUnsync(std::vector<uint8_t>& data) {
  size_t w = 0;
  for (size_t r = 0; r < data.size(); ++r) {
    data[w++] = data[r];
    if (data[r] == 0xFF && r + 1 < data.size() && data[r + 1] == 0) ++r;
  }
  data.resize(w);
}

bool Id3ValidFrameId(const uint8_t* id, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (!((id[i] >= 'A' && id[i] <= 'Z') || (id[i] >= '0' && id[i] <= '9'))) return false;
  return true;
}

enum class TV2Field { None, Title, Artist, Album, Track, Year, Comment, Genre };

// Three-letter ids belong to version 2.2, four-letter ones to the later versions. Anything else
// gives None, and Read skips that frame.
TV2Field Id3FieldOf(const std::string& id) {
  static const struct {
    const char* id;
    TV2Field field;
  } kMap[] = {{"TT2", TV2Field::Title},    {"TIT2", TV2Field::Title},  {"TP1", TV2Field::Artist},
              {"TPE1", TV2Field::Artist},  {"TAL", TV2Field::Album},   {"TALB", TV2Field::Album},
              {"TRK", TV2Field::Track},    {"TRCK", TV2Field::Track},  {"TYE", TV2Field::Year},
              {"TYER", TV2Field::Year},    {"TDRC", TV2Field::Year},   {"COM", TV2Field::Comment},
              {"COMM", TV2Field::Comment}, {"TCO", TV2Field::Genre},   {"TCON", TV2Field::Genre}};
  for (const auto& m : kMap)
    if (id == m.id) return m.field;
  return TV2Field::None;
}

// Length of text in the encoding up to (not with) its terminator.
size_t Id3TextLength(uint8_t encoding, std::string_view bytes) {
  if (encoding == 1 || encoding == 2) {
    // Steps by whole two-byte units, so the zeros in the middle of 01 00 00 41 are not taken for a
    // terminator. Five bytes without a terminator give 4, leaving out the odd byte.
    size_t i = 0;
    while (i + 1 < bytes.size() && !(bytes[i] == 0 && bytes[i + 1] == 0)) i += 2;
    return std::min(i, bytes.size());
  }
  const size_t z = bytes.find('\0');
  return z == std::string_view::npos ? bytes.size() : z;
}
size_t Id3TerminatorSize(uint8_t encoding) { return encoding == 1 || encoding == 2 ? 2 : 1; }

// "(13)", "13" and "(13)Text": the list's name, or the text after the number.
std::string Id3GenreText(const std::string& text) {
  std::string s = text;
  // A doubled opening bracket does not introduce a number, so such text is left as it is.
  if (s.size() >= 3 && s[0] == '(' && s[1] != '(') {
    const size_t close = s.find(')');
    if (close != std::string::npos) {
      const std::string inner = s.substr(1, close - 1);
      const std::string rest = s.substr(close + 1);
      if (!rest.empty()) return rest;
      if (inner == "RX") return "Remix";
      if (inner == "CR") return "Cover";
      s = inner;
    }
  }
  // Three digits at most keep stoi in range and leave a text such as "2000" alone. "(13)" arrives
  // here as "13" and gives "Pop"; a number outside the list gives an empty genre.
  if (!s.empty() && s.size() <= 3 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::string(ID3v1GenreName(std::stoi(s)));
  // Returns the original text and not s, so a name in brackets that is no number keeps its
  // brackets.
  return text;
}

// Blanks in front are passed over, so " 7/12" gives 7; text without a leading number gives 0. The
// bound keeps the result within int32_t.
int32_t Id3LeadingNumber(const std::string& s) {
  int64_t n = 0;
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9' && n < 100000000; ++i) n = n * 10 + (s[i] - '0');
  return int32_t(n);
}

}  // namespace

std::string ID3TextToUtf8(uint8_t encoding, std::string_view bytes) {
  // Cutting at the terminator first means that only the first of several strings is converted.
  bytes = bytes.substr(0, Id3TextLength(encoding, bytes));
  switch (encoding) {
    case 0: return Latin1ToUtf8(bytes);
    case 3: return rtl::IsValidUtf8(bytes) ? std::string(bytes) : Latin1ToUtf8(bytes);
    case 1:
    case 2: {
      bool big = encoding == 2;
      size_t i = 0;
      // Encoding 1 takes its byte order from the mark; without one it is read as little-endian.
      if (encoding == 1 && bytes.size() >= 2) {
        const auto b0 = uint8_t(bytes[0]), b1 = uint8_t(bytes[1]);
        if (b0 == 0xFE && b1 == 0xFF) big = true, i = 2;
        else if (b0 == 0xFF && b1 == 0xFE) big = false, i = 2;
      }
      std::u16string units;
      for (; i + 1 < bytes.size(); i += 2) {
        const auto a = uint8_t(bytes[i]), b = uint8_t(bytes[i + 1]);
        const char16_t u = big ? char16_t(a << 8 | b) : char16_t(b << 8 | a);
        if (u == 0xFEFF && units.empty()) continue;  // a second mark
        units.push_back(u);
      }
      return rtl::Utf16ToUtf8(units);
    }
    default: return {};
  }
}

bool TID3v2Reader::Read(TTagSource& source, TTagFields& out) {
  uint8_t h[10];
  if (!source.ReadExact(0, h, sizeof h)) return false;
  if (h[0] != 'I' || h[1] != 'D' || h[2] != '3') return false;
  const uint8_t version = h[3], flags = h[5];
  if (version < 2 || version > 4 || h[4] == 0xFF) return false;
  // Sizes in the header use seven bits per byte, so a set top bit means this is not a valid
  // header.
  if ((h[6] | h[7] | h[8] | h[9]) & 0x80) return false;
  if (version == 2 && (flags & 0x40)) return false;  // a compressed 2.2 tag has no defined form
  // A tag longer than the file is read as far as the file goes.
  const uint64_t end = std::min<uint64_t>(10 + uint64_t(Id3Syncsafe(h + 6)), source.Size());
  const bool tagUnsync = (flags & 0x80) != 0;
  // Version 2.4 is left raw here because its frame bodies are decoded one by one below. Doing both
  // would drop zeros that belong to the data.
  TID3Stream s(source, 10, end, tagUnsync && version < 4);

  if (version >= 3 && (flags & 0x40)) {
    uint8_t e[4];
    if (!s.Read(e, 4)) return false;
    // In version 2.3 the size leaves out its own four bytes, in 2.4 it includes them. A 2.4 size
    // of 10 therefore leaves 6 to skip.
    const uint64_t size = version == 3 ? Id3Be32(e) : Id3Syncsafe(e);
    if (version == 4 && size < 4) return false;
    if (!s.Skip(version == 3 ? size : size - 4)) return false;
  }

  TTagFields f;
  bool haveComment = false, commentHasDescription = false;
  const size_t idLen = version == 2 ? 3 : 4, headerLen = version == 2 ? 6 : 10;
  std::vector<uint8_t> body;
  for (;;) {
    uint8_t fh[10];
    if (!s.Read(fh, headerLen)) break;
    if (fh[0] == 0 || !Id3ValidFrameId(fh, idLen)) break;  // padding, or damage
    uint64_t size = 0;
    uint8_t fflags = 0;
    if (version == 2) size = uint32_t(fh[3]) << 16 | uint32_t(fh[4]) << 8 | fh[5];
    else if (version == 3) size = Id3Be32(fh + 4), fflags = fh[9];
    else size = Id3Syncsafe(fh + 4), fflags = fh[9];
    // A frame that claims more than the tag still holds is damage, and no later frame could be
    // located after it.
    if (size > s.RawLeft()) break;
    const std::string id(reinterpret_cast<const char*>(fh), idLen);
    const TV2Field field = Id3FieldOf(id);
    bool usable = field != TV2Field::None;
    // The flags can put a group byte and, in version 2.4, a four-byte length before the text. With
    // both set, lead is 5.
    size_t lead = 0;  // bytes before the body proper
    bool frameUnsync = false;
    if (version == 3) {
      if (fflags & 0xC0) usable = false;  // compressed or encrypted
      if (fflags & 0x20) lead += 1;
    } else if (version == 4) {
      if (fflags & 0x0C) usable = false;
      if (fflags & 0x40) lead += 1;
      if (fflags & 0x01) lead += 4;
      frameUnsync = (fflags & 0x02) || tagUnsync;
    }
    if (!usable || size <= lead) {
      if (!s.Skip(size)) break;
      continue;
    }
    // Limits the memory one frame can take. The rest is skipped, so the next read still starts at
    // a frame header.
    const size_t take = size_t(std::min<uint64_t>(size, kFrameLimit));
    body.resize(take);
    if (!s.Read(body.data(), take) || !s.Skip(size - take)) break;
    body.erase(body.begin(), body.begin() + std::ptrdiff_t(lead));
    if (frameUnsync) Id3UndoUnsync(body);
    if (body.empty()) continue;
    const uint8_t enc = body[0];
    std::string_view rest(reinterpret_cast<const char*>(body.data()) + 1, body.size() - 1);
    if (field == TV2Field::Comment) {
      if (rest.size() < 3) continue;
      rest.remove_prefix(3);  // language
      // The frame holds a description, its terminator and then the comment itself, the first two
      // in the same encoding as the text.
      const size_t descLen = Id3TextLength(enc, rest);
      const bool hasDescription = descLen > 0;
      // The first comment without a description wins over ones with.
      if (haveComment && (hasDescription || !commentHasDescription)) continue;
      // Without a terminator the sum would pass the end and substr would throw; limited to the
      // size, it gives an empty comment.
      const size_t skip = std::min(rest.size(), descLen + Id3TerminatorSize(enc));
      f.Comment = ID3TextToUtf8(enc, rest.substr(skip));
      haveComment = true;
      commentHasDescription = hasDescription;
      continue;
    }
    const std::string text = ID3TextToUtf8(enc, rest);
    switch (field) {
      case TV2Field::Title: f.Title = text; break;
      case TV2Field::Artist: f.Artist = text; break;
      case TV2Field::Album: f.Album = text; break;
      case TV2Field::Track: f.Track = Id3LeadingNumber(text); break;
      case TV2Field::Year:
        // The first year stays unless a TDRC frame follows, which replaces it. For title, artist,
        // album, track and genre the last frame wins.
        if (f.Year.empty() || id == "TDRC") f.Year = text;
        break;
      case TV2Field::Genre: f.Genre = Id3GenreText(text); break;
      default: break;
    }
  }
  out = std::move(f);
  return true;
}

}  // namespace playback::media
