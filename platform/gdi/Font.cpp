/*
 * Turns a font description into a face that supplies glyph coverage, and UTF-8 into the code
 * points to look up in it. GetFontFace goes through one cache for the whole process: the family
 * name is substituted, fontconfig picks a file and FreeType opens it at the wanted pixel height.
 * Where no file is found or it cannot be opened, a face of solid boxes takes its place. Glyphs are
 * rendered on first use and kept by their face. The cache's lock is taken before FreeType's, and
 * that order must be kept to avoid a deadlock.
 */
#include "platform/gdi/Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>
#include <unordered_map>

#include "platform/rtl/CodePage.h"
#include "platform/rtl/Strings.h"

namespace gdi {

namespace {

constexpr int kMaxHeight = 1024;  // larger requests are drawn at this height

struct TSubstitute {
  const char* from;
  const char* to;
};
// A family not listed here goes to fontconfig under its own name, which may still pick a
// substitute.
constexpr TSubstitute kSubstitutes[] = {
    {"Tahoma", "DejaVu Sans"},        {"MS Sans Serif", "DejaVu Sans"},
    {"Verdana", "DejaVu Sans"},       {"Arial", "DejaVu Sans"},
    {"Arial Narrow", "DejaVu Sans Condensed"}, {"Lucida Console", "DejaVu Sans Mono"},
};

// Language that makes fontconfig prefer a font covering the charset's script.
const char* CharsetLanguage(int charset) {
  switch (charset) {
    case 204: return "ru";
    case 161: return "el";
    case 162: return "tr";
    case 177: return "he";
    case 178: return "ar";
    case 186: return "lt";
    case 238: return "pl";
    case 128: return "ja";
    case 129: return "ko";
    case 134: return "zh-cn";
    case 136: return "zh-tw";
    case 222: return "th";
    // With null, MatchFont adds no language and the choice rests on family and style.
    default: return nullptr;
  }
}

// Every glyph a solid em square; space and control characters are blank.
class TBoxFace final : public TFontFace {
public:
  explicit TBoxFace(int height) {
    // About four fifths of the height lie above the baseline: height 16 gives (64 + 2) / 5 = 13,
    // leaving 3 below. Taking the descent as the remainder keeps the sum equal to height.
    ascent_ = (height * 4 + 2) / 5;
    descent_ = height - ascent_;
    family_ = TestFontName;
    box_.Advance = blank_.Advance = height;
    box_.Top = ascent_;
    box_.Width = box_.Height = height;
    box_.Coverage.assign(size_t(height) * size_t(height), 255);
  }
  // The second range takes in delete, the C1 controls and the no-break space. Blank glyphs still
  // advance by a full em.
  const TGlyph& Glyph(char32_t c) override { return c <= 0x20 || (c >= 0x7F && c <= 0xA0) ? blank_ : box_; }

private:
  TGlyph box_, blank_;
};

// FreeType's library object is not thread-safe: every call into it (face
// creation, glyph loading) is made under this lock.
std::mutex& FreeTypeLock() {
  static std::mutex m;
  return m;
}

// Set up once, on the first call. A failure stays null for the rest of the run, and Open then
// returns null for each file.
FT_Library FreeTypeLibrary() {
  static FT_Library lib = [] {
    FT_Library l = nullptr;
    if (FT_Init_FreeType(&l) != 0) l = nullptr;
    return l;
  }();
  return lib;
}

class TFreeTypeFace final : public TFontFace {
public:
  // Null when the file cannot be opened as a scalable or fixed-size face.
  static std::unique_ptr<TFreeTypeFace> Open(const std::string& family, const std::string& file, int index,
                                             int height) {
    std::lock_guard lock(FreeTypeLock());
    FT_Library lib = FreeTypeLibrary();
    FT_Face face = nullptr;
    if (!lib || FT_New_Face(lib, file.c_str(), index, &face) != 0) return nullptr;
    // Width 0 makes FreeType use the height for both directions. No object owns the face yet, so a
    // failure has to release it here.
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(height)) != 0) {
      FT_Done_Face(face);
      return nullptr;
    }
    return std::unique_ptr<TFreeTypeFace>(new TFreeTypeFace(family, file, face));
  }

  ~TFreeTypeFace() override {
    // Closing a face changes the library object too, so it needs the same lock as opening one.
    std::lock_guard lock(FreeTypeLock());
    FT_Done_Face(face_);
  }

  // The reference stays valid after the lock is released: an unordered_map does not move its
  // elements when it grows, and nothing removes glyphs while the face lives.
  const TGlyph& Glyph(char32_t c) override {
    std::lock_guard lock(FreeTypeLock());
    auto it = glyphs_.find(c);
    if (it != glyphs_.end()) return it->second;
    return glyphs_.emplace(c, Render(c)).first->second;
  }

private:
  TFreeTypeFace(const std::string& family, const std::string& file, FT_Face face) : face_(face) {
    family_ = family;
    file_ = file;
    const FT_Size_Metrics& m = face->size->metrics;
    // FreeType gives these in 1/64 pixel, with the descender negative below the baseline. Both are
    // rounded up so that the line has room for the glyphs: a descender of -250 gives (250 + 63) >>
    // 6 = 4.
    ascent_ = int((m.ascender + 63) >> 6);
    descent_ = int((-m.descender + 63) >> 6);
  }

  TGlyph Render(char32_t c) {
    TGlyph g;
    // A character that fails to load yields a default TGlyph, which Glyph stores like the others,
    // so it is not tried again.
    if (FT_Load_Char(face_, FT_ULong(c), FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) return g;
    const FT_GlyphSlot slot = face_->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    // Rounds to the nearest pixel: 672 is 10.5 pixels and gives 704 >> 6 = 11.
    g.Advance = int((slot->advance.x + 32) >> 6);
    g.Left = slot->bitmap_left;
    g.Top = slot->bitmap_top;
    g.Width = int(bm.width);
    g.Height = int(bm.rows);
    g.Coverage.assign(size_t(g.Width) * size_t(g.Height), 0);
    for (int y = 0; y < g.Height; ++y) {
      // With a negative pitch the buffer begins with the bottom row, so rows are fetched from the
      // far end to keep Coverage top to bottom.
      const uint8_t* row = bm.pitch >= 0 ? bm.buffer + size_t(y) * size_t(bm.pitch)
                                         : bm.buffer + size_t(g.Height - 1 - y) * size_t(-bm.pitch);
      uint8_t* out = g.Coverage.data() + size_t(y) * size_t(g.Width);
      for (int x = 0; x < g.Width; ++x) {
        // Mono bitmaps pack eight pixels to a byte, leftmost in the highest bit. Pixel modes other
        // than these two keep the zeros assigned above and draw nothing.
        if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
          out[x] = (row[x >> 3] >> (7 - (x & 7)) & 1) ? 255 : 0;
        else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY)
          out[x] = bm.num_grays == 256 ? row[x] : uint8_t(row[x] * 255 / std::max(1, bm.num_grays - 1));
      }
    }
    return g;
  }

  FT_Face face_;
  std::unordered_map<char32_t, TGlyph> glyphs_;
};

struct TMatch {
  std::string family, file;
  int index = 0;
};

// fontconfig's best file for the family, style and charset; empty when it has none.
// fontconfig's state, released at exit so leak checkers see a clean end.
struct TFontconfig {
  bool ok = FcInit() != 0;
  ~TFontconfig() {
    if (ok) FcFini();
  }
};

// Builds a pattern from the request and copies the result out of fontconfig's match. The only
// caller holds the cache's lock.
TMatch MatchFont(const std::string& family, TFontStyles style, int charset) {
  TMatch out;
  static TFontconfig fc;
  if (!fc.ok) return out;
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pat, FC_WEIGHT, (style & fsBold) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pat, FC_SLANT, (style & fsItalic) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  if (const char* lang = CharsetLanguage(charset))
    FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>(lang));
  // Both substitutions have to come before FcFontMatch: the first applies the configured rules,
  // such as aliases, and the second fills in values still unset.
  FcConfigSubstitute(nullptr, pat, FcMatchPattern);
  FcDefaultSubstitute(pat);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pat, &result);
  if (match) {
    FcChar8* file = nullptr;
    FcChar8* fam = nullptr;
    int index = 0;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      // The strings belong to match, so they are copied before it is destroyed.
      out.file = reinterpret_cast<const char*>(file);
      if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) out.index = index;
      if (FcPatternGetString(match, FC_FAMILY, 0, &fam) == FcResultMatch)
        out.family = reinterpret_cast<const char*>(fam);
    }
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pat);
  return out;
}

class TFaceCache {
public:
  std::shared_ptr<TFontFace> Get(const TFont& font) {
    // The sign is dropped, so -21 and 21 share a face; 0 becomes 1 and 5000 becomes 1024.
    const int height = std::clamp(font.Height < 0 ? -font.Height : font.Height, 1, kMaxHeight);
    // Underline and strike-out are drawn by DrawText and do not change the glyphs, so fonts that
    // differ only in them share a face.
    const TFontStyles style = font.Style & (fsBold | fsItalic);
    const std::string family = SubstituteFontFamily(font.Name);
    // Held through matching and opening, so two threads asking for the same new font do not open
    // it twice.
    std::lock_guard lock(m_);
    if (rtl::SameText(family, TestFontName)) return Cached(boxes_, height, [&] { return std::make_shared<TBoxFace>(height); });
    const auto key = std::make_tuple(rtl::LowerCase(family), style, font.Charset);
    auto found = matches_.find(key);
    // A match without a file is stored as well, so fontconfig is not asked again for that family,
    // style and charset.
    if (found == matches_.end()) found = matches_.emplace(key, MatchFont(family, style, font.Charset)).first;
    const TMatch& match = found->second;
    if (match.file.empty()) return Cached(boxes_, height, [&] { return std::make_shared<TBoxFace>(height); });
    // The key is the file found, not the name asked for, so families that resolve to the same file
    // share one face per height.
    const auto faceKey = std::make_tuple(match.file, match.index, height);
    auto face = faces_.find(faceKey);
    if (face != faces_.end()) return face->second;
    std::shared_ptr<TFontFace> opened = TFreeTypeFace::Open(match.family, match.file, match.index, height);
    if (!opened) opened = Cached(boxes_, height, [&] { return std::make_shared<TBoxFace>(height); });
    // After a failed opening the box face is stored under the file's key, so the file is not tried
    // again at this height.
    faces_.emplace(faceKey, opened);
    return opened;
  }

private:
  template <class Make>
  static std::shared_ptr<TFontFace> Cached(std::map<int, std::shared_ptr<TFontFace>>& m, int key, Make make) {
    // make runs only on a miss, so a box face is built once per height.
    auto it = m.find(key);
    if (it == m.end()) it = m.emplace(key, make()).first;
    return it->second;
  }

  // Guards the maps below. Nothing is removed from them, so a face once opened stays for the life
  // of the cache.
  std::mutex m_;
  std::map<std::tuple<std::string, TFontStyles, int>, TMatch> matches_;
  std::map<std::tuple<std::string, int, int>, std::shared_ptr<TFontFace>> faces_;
  std::map<int, std::shared_ptr<TFontFace>> boxes_;
};

}  // namespace

// Trims the name before comparing, so surrounding blanks do not defeat the table, and returns the
// trimmed name when no entry fits.
std::string SubstituteFontFamily(std::string_view family) {
  const std::string name = rtl::Trim(family);
  for (const auto& s : kSubstitutes)
    if (rtl::SameText(name, s.from)) return s.to;
  return name;
}

std::shared_ptr<TFontFace> GetFontFace(const TFont& font) {
  static TFaceCache cache;
  return cache.Get(font);
}

// Goes by way of UTF-16, then joins surrogate pairs so that each element is one code point and
// selects one glyph.
std::u32string DecodeUtf8(std::string_view utf8) {
  const std::u16string units = rtl::Utf8ToUtf16(utf8);
  std::u32string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      // For U+1F600 the units are D83D and DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      out += char32_t(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else {
      // A surrogate without its partner also ends up here and is passed on as it stands.
      out += char32_t(u);
    }
  }
  return out;
}

}  // namespace gdi
