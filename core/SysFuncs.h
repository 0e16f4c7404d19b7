#pragma once
// Small routines many parts share: tokens, time rounding, file and folder
// names, recording file names, pictures, bitmap resources, and the base of
// objects that hand out interfaces without reference counting.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/gdi/Bitmap.h"
#include "platform/rtl/DateTime.h"
#include "platform/win/Messages.h"

namespace core {

// The text before the first separator, removed from text together with the
// separator; without a separator the whole text, and text becomes empty.
std::string CutToken(std::string& text, char separator);

// Rounded to whole minutes, halves to even.
rtl::TDateTime RoundToMinute(rtl::TDateTime t);
// The time of day without seconds and milliseconds; the date is dropped.
rtl::TDateTime TruncTimeToMinute(rtl::TDateTime t);

// Drops control characters (below 32), the characters " ' * + / : < > ? \ |
// and every character whose Windows-1252 byte is 129 to 199. The rule is
// applied per character of the UTF-8 text, so names in other scripts stay
// whole; bytes that are not UTF-8 are dropped.
std::string CleanFileName(std::string_view text);

// True when the folder exists or every missing folder of the path could be
// made, one level at a time ('/' or '\' separated); false at the first that
// cannot be made (folders made before it remain). An empty path gives true.
bool CreateFolderPath(const std::string& path);

// The longest recording name BuildRecordFileName makes, in bytes: a file
// system name holds 255, and callers append "_NN", "-NN" and ".ts".
constexpr size_t MaxRecordNameBytes = 239;

// Full path of a new recording, without extension: the [Recorder] Path folder
// (default GetCaptureFolder; a value starting with '\' lies in the program
// folder), then "MM-DD hh-nn-ss", "_" channel name, " " text, made safe by
// CleanFileName and cut to MaxRecordNameBytes at a character boundary.
std::string BuildRecordFileName(const std::string& text, const std::string& channelName);
// The name part alone, for a given moment (the clock is read once by the caller).
std::string RecordName(rtl::TDateTime now, const std::string& text, const std::string& channelName);

// Loads a picture into bmp: the format by the file's extension (JPEG for an
// unknown one); unless keepSize the bitmap takes the picture's size; the
// picture is then stretched over the bitmap. A picture that cannot be read
// counts as an empty one. True when the picture was read.
bool LoadPictureFile(const std::string& fileName, gdi::Bitmap& bmp, bool keepSize);
// The same for a picture in memory, the format by its content; nothing happens
// without a stream.
bool LoadPictureStream(std::optional<std::span<const uint8_t>> stream, gdi::Bitmap& bmp, bool keepSize);

// Loads the program's bitmap resource of that name into bmp when bmp is empty;
// errors leave it as it was.
void LoadBitmapResource(gdi::Bitmap& bmp, std::string_view name);

// Brings a window to the front: false when it is no window or already in
// front; otherwise one empty input event (so the process may take the
// foreground), the window made the foreground window and restored when
// minimised. True when the foreground changed.
bool ForceForegroundWindow(win::HWND hwnd);

// Base of objects that implement interfaces but are freed by their owner: the
// references they hand out never own them.
class TUnreferencedObject {
public:
  virtual ~TUnreferencedObject() = default;
  // This object as interface I, or empty when it does not implement I.
  template <class I>
  std::shared_ptr<I> InterfaceRef() {
    I* p = dynamic_cast<I*>(this);
    return p ? std::shared_ptr<I>(std::shared_ptr<void>(), p) : nullptr;
  }
};

}  // namespace core
