#pragma once
// TTagReader: title, artist and album of a media file for the OSD, from its
// ID3v1, ID3v2 and APE tags, in that order, the last one found winning.
#include <string>

#include "playback/media/UTagReaders.h"

namespace playback::media {

// The shell's record: seven texts of up to 128 characters each.
struct TMediaFileInfo {
  std::string Title, Artist, Album, Track, Year, Comment, Genre;
  bool operator==(const TMediaFileInfo&) const = default;
};
inline constexpr size_t kMediaInfoFieldChars = 128;
inline constexpr size_t kMediaTitleChars = 32;

class TTagReader {
public:
  TTagReader() = default;
  void ReadTags(const std::string& fileName, TMediaFileInfo& info);
  // The same over bytes already at hand; fileName gives the defaults.
  void ReadTags(TTagSource& source, const std::string& fileName, TMediaFileInfo& info);

private:
  TID3v1Reader id3v1_;
  TID3v2Reader id3v2_;
  TAPEReader ape_;
};

// The title rules: from the last "." on, when there is one after the first
// character, cut off; then at most 32 characters.
std::string ShortTitle(const std::string& title);

}  // namespace playback::media
