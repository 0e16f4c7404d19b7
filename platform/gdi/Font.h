#pragma once
// Fonts by family, pixel height, style and charset. fontconfig picks the file
// (the Windows families the program names map to DejaVu), FreeType renders
// anti-aliased, hinted glyphs. The built-in box font TestFontName draws every
// visible character as a solid em square, so pixel tests do not depend on the
// FreeType version or the fonts installed.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/Graphics.h"

namespace gdi {

enum TFontStyle : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
using TFontStyles = uint8_t;

// Windows font charset numbers the program uses.
constexpr int ANSI_CHARSET = 0;
constexpr int DEFAULT_CHARSET = 1;
constexpr int RUSSIAN_CHARSET = 204;
constexpr int GREEK_CHARSET = 161;
constexpr int EASTEUROPE_CHARSET = 238;

constexpr const char* TestFontName = "Orvanta Test Boxes";

// A font as a caller asks for it; a value, compared field by field.
struct TFont {
  std::string Name = "Tahoma";
  int Height = 13;  // em height in pixels
  TFontStyles Style = 0;
  int Charset = DEFAULT_CHARSET;
  TColor Color = clBlack;

  // Size in points at 96 pixels per inch, as forms give it.
  int Size() const { return (Height * 72 + 48) / 96; }
  void SetSize(int points) { Height = (points * 96 + 36) / 72; }
  bool operator==(const TFont&) const = default;
};

// The family fontconfig is asked for: the Windows families map to DejaVu,
// any other name is passed through.
std::string SubstituteFontFamily(std::string_view family);

// One rendered glyph: coverage rows (0 = none, 255 = full), placed with its
// left edge `Left` pixels right of the pen and its top row `Top` pixels above
// the baseline.
struct TGlyph {
  int Advance = 0;
  int Left = 0, Top = 0;
  int Width = 0, Height = 0;
  std::vector<uint8_t> Coverage;  // Width * Height
};

// A face at one pixel height. Thread-safe; glyphs are rendered once and kept.
class TFontFace {
public:
  virtual ~TFontFace() = default;
  int Ascent() const { return ascent_; }    // pixels above the baseline
  int Descent() const { return descent_; }  // pixels below it
  int LineHeight() const { return ascent_ + descent_; }
  // The family and file this face came from ("" file for the box font).
  const std::string& Family() const { return family_; }
  const std::string& FileName() const { return file_; }
  // The glyph for a code point; a character the face lacks gives its
  // missing-glyph shape. The reference stays valid while the face lives.
  virtual const TGlyph& Glyph(char32_t codePoint) = 0;

protected:
  int ascent_ = 0, descent_ = 0;
  std::string family_, file_;
};

// The face for a font, shared and cached. Never null: when no font file can be
// found at all the box font stands in.
std::shared_ptr<TFontFace> GetFontFace(const TFont& font);

// UTF-8 to code points; invalid bytes become U+FFFD.
std::u32string DecodeUtf8(std::string_view utf8);

}  // namespace gdi
