/*
 * Helpers for splitting text, rounding times, building recording paths, loading pictures and
 * raising a window. A recording path starts in BuildRecordFileName, which picks the folder and
 * reads the clock; RecordName then joins the parts, filters them through CleanFileName and limits
 * the length. Both picture loaders choose a format, decode into a temporary bitmap and leave
 * sizing and drawing to DrawPicture.
 */
#include "core/SysFuncs.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/Resources.h"
#include "core/SysInfo.h"
#include "core/UConfigDir.h"
#include "core/USettings.h"
#include "platform/rtl/Clock.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Strings.h"
#include "platform/win/Foreground.h"
#include "platform/win/HiddenWindow.h"
#include "platform/gdi/Picture.h"
#include "platform/rtl/Files.h"

namespace core {

// With ';' as separator, "a;b" gives "a" and leaves "b", while ";b" gives an empty token. "a;" and
// "a" both give "a" and leave nothing, so a caller cannot tell a trailing separator from none.
std::string CutToken(std::string& text, char separator) {
  const size_t pos = text.find(separator);
  std::string token;
  if (pos == std::string::npos) {
    token.swap(text);
  } else {
    token = text.substr(0, pos);
    text.erase(0, pos + 1);
  }
  return token;
}

rtl::TDateTime RoundToMinute(rtl::TDateTime t) {
  // A day has 1440 minutes: a product of 630.5 becomes 630, and 631.5 becomes 632.
  return std::nearbyint(t * 1440.0) / 1440.0;  // the default rounding mode takes halves to even
}

rtl::TDateTime TruncTimeToMinute(rtl::TDateTime t) {
  const rtl::TimeParts p = rtl::DecodeTime(t);
  return rtl::EncodeTime(p.hour, p.minute, 0, 0);
}

namespace {

// The Windows-1252 byte of a code point, or -1 for one that code page lacks.
int Windows1252Byte(uint32_t cp) {
  // Code points up to 0xFF count as their own byte, so U+0080 to U+009F share values with the
  // table's entries.
  if (cp <= 0xFF) return int(cp);
  static const struct { uint16_t cp; uint8_t byte; } kHigh[] = {
      {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86},
      {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C},
      {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95},
      {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
      {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F}};
  for (auto& e : kHigh)
    if (e.cp == cp) return e.byte;
  return -1;
}

bool DroppedFromFileName(uint32_t cp) {
  const int b = Windows1252Byte(cp);
  if (b < 0) return false;  // outside Windows-1252: a letter of another script, kept
  // For example the curly apostrophe U+2019 is byte 146 and goes, as does U+00C4 at 196, while
  // U+00C9 at 201 and the euro sign at 128 stay.
  if (b < 32 || (b >= 129 && b <= 199)) return true;
  switch (b) {
    case '"': case '\'': case '*': case '+': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
      return true;
    default:
      return false;
  }
}

// Passes the decoding result through unchanged, whether or not anything was drawn. Without
// keepSize an empty picture also empties the bitmap; with it the old pixels remain.
bool DrawPicture(bool loaded, const gdi::Bitmap& picture, gdi::Bitmap& bmp, bool keepSize) {
  if (!keepSize) bmp.SetSize(picture.Width(), picture.Height());
  if (!bmp.Empty() && !picture.Empty()) bmp.StretchDraw(bmp.ClipRect(), picture);
  return loaded;
}

}  // namespace

std::string CleanFileName(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t start = i;
    const char32_t cp = rtl::NextUtf8(text, i);
    const std::string_view ch = text.substr(start, i - start);
    // A U+FFFD whose bytes are not its own encoding stands for malformed input; one really present
    // in the text is kept.
    if (cp == 0xFFFD && ch != "\xEF\xBF\xBD") continue;  // not UTF-8
    if (!DroppedFromFileName(cp)) out.append(ch);
  }
  return out;
}

bool CreateFolderPath(const std::string& path) {
  if (path.empty() || rtl::DirectoryExists(path)) return true;
  std::string native = path;
  for (char& c : native)
    if (c == '\\') c = '/';
  // Starts at 1 so the root slash is never a prefix of its own, and runs to size() so the last
  // folder needs no trailing slash: "/a/b" tries "/a", then "/a/b".
  for (size_t pos = 1; pos <= native.size(); ++pos) {
    if (pos < native.size() && native[pos] != '/') continue;
    const std::string prefix = native.substr(0, pos);
    if (prefix.empty() || prefix.back() == '/' || rtl::DirectoryExists(prefix)) continue;
    // The second test accepts a folder that someone else made between the check above and this
    // call.
    if (!rtl::CreateDir(prefix) && !rtl::DirectoryExists(prefix)) return false;
  }
  return true;
}

bool LoadPictureFile(const std::string& fileName, gdi::Bitmap& bmp, bool keepSize) {
  gdi::PictureFormat format = gdi::PictureFormatOfFileName(fileName);
  if (format == gdi::PictureFormat::Unknown) format = gdi::PictureFormat::Jpeg;
  gdi::Bitmap picture;
  const bool loaded = gdi::LoadPictureFromFile(fileName, format, picture);
  return DrawPicture(loaded, picture, bmp, keepSize);
}

bool LoadPictureStream(std::optional<std::span<const uint8_t>> stream, gdi::Bitmap& bmp, bool keepSize) {
  if (!stream) return false;
  gdi::PictureFormat format = gdi::PictureFormatOfContent(*stream);
  if (format == gdi::PictureFormat::Unknown) format = gdi::PictureFormat::Jpeg;
  gdi::Bitmap picture;
  const bool loaded = gdi::DecodePicture(format, *stream, picture);
  return DrawPicture(loaded, picture, bmp, keepSize);
}

void LoadBitmapResource(gdi::Bitmap& bmp, std::string_view name) {
  if (!bmp.Empty()) return;
  // Decoded into a local first, so a failed decode cannot disturb the caller's bitmap.
  gdi::Bitmap loaded;
  if (gdi::DecodeBmp(FindProgramResource(name), loaded)) bmp = std::move(loaded);
}

std::string RecordName(rtl::TDateTime now, const std::string& text, const std::string& channelName) {
  const rtl::DateParts d = rtl::DecodeDate(now);
  const rtl::TimeParts t = rtl::DecodeTime(now);
  std::string name = rtl::Format("%.02d-%.02d %.02d-%.02d-%.02d", d.month, d.day, t.hour, t.minute, t.second);
  if (!channelName.empty()) name += "_" + channelName;
  if (!text.empty()) name += " " + text;
  // Cleaned after joining, so channel name and text are both covered, and before the cut, so
  // dropped characters do not use up the length limit.
  name = CleanFileName(name);
  if (name.size() > MaxRecordNameBytes) {
    size_t cut = MaxRecordNameBytes;
    while (cut > 0 && (uint8_t(name[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    // If a two-byte character occupies bytes 238 and 239, cut steps back from 239 to 238 and the
    // whole character goes.
    name.resize(cut);
  }
  return name;
}

std::string BuildRecordFileName(const std::string& text, const std::string& channelName) {
  const TSettings& settings = GetSettings();
  std::string folder = settings.Ini().ValueExists("Recorder", "Path") ? settings.ReadString("Recorder", "Path", "")
                                                                      : GetCaptureFolder();
  if (!folder.empty()) {
    if (folder[0] == '\\') folder = GetProgramFolder() + rtl::NativeRelativePath(folder.substr(1));
    // The name is appended directly, so the folder must end in a slash; an empty folder stays
    // empty and yields a relative name.
    if (folder.back() != '/') folder += '/';
  }
  // One reading of the clock, so date and time cannot straddle midnight.
  return folder + RecordName(rtl::Clock().Now(), text, channelName);
}

bool ForceForegroundWindow(win::HWND hwnd) {
  if (!win::IsWindow(hwnd) || win::GetForegroundWindow() == hwnd) return false;
  // Has to come before the foreground request, which relies on it.
  win::SendEmptyMouseInput();
  const bool changed = win::SetForegroundWindow(hwnd);
  if (win::IsIconic(hwnd)) win::ShowWindow(hwnd, win::SW_RESTORE);
  // Asks again after the restore, so the result reflects which window is in front at the end, not
  // just that the request was accepted.
  return changed && win::GetForegroundWindow() == hwnd;
}

}  // namespace core
