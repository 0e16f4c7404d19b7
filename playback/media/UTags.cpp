/*
 * Fills a media record from a file's path and its tags. The path gives the defaults, each tag
 * found then overwrites all seven fields, even with empty texts, and the title is shortened last.
 * Lengths are cut in UTF-8 characters, not bytes.
 */
#include "playback/media/UTags.h"

#include "platform/rtl/CodePage.h"

namespace playback::media {

namespace {

// The first n characters of UTF-8 text.
std::string TagFirstChars(const std::string& s, size_t n) {
  size_t i = 0, chars = 0;
  // i counts bytes and chars characters, so the cut falls between characters: two of "ääb" end at
  // byte 4.
  while (i < s.size() && chars < n) {
    rtl::NextUtf8(s, i);
    ++chars;
  }
  return s.substr(0, i);
}

void TagTakeFields(const TTagFields& f, TMediaFileInfo& info) {
  info.Title = TagFirstChars(f.Title, kMediaInfoFieldChars);
  info.Artist = TagFirstChars(f.Artist, kMediaInfoFieldChars);
  info.Album = TagFirstChars(f.Album, kMediaInfoFieldChars);
  // A tag without a number gives "0"; the text stays empty only when no tag was found.
  info.Track = std::to_string(f.Track);
  info.Year = TagFirstChars(f.Year, kMediaInfoFieldChars);
  info.Comment = TagFirstChars(f.Comment, kMediaInfoFieldChars);
  info.Genre = TagFirstChars(f.Genre, kMediaInfoFieldChars);
}

}  // namespace

std::string ShortTitle(const std::string& title) {
  std::string t = title;
  const size_t dot = t.rfind('.');
  if (dot != std::string::npos && dot > 0) t.resize(dot);
  return TagFirstChars(t, kMediaTitleChars);
}

void TTagReader::ReadTags(const std::string& fileName, TMediaFileInfo& info) {
  TFileTagSource file(fileName);
  // Stands in for a file that did not open, so the path defaults still get filled in.
  TMemoryTagSource none(nullptr, 0);
  ReadTags(file.IsOpen() ? static_cast<TTagSource&>(file) : none, fileName, info);
}

void TTagReader::ReadTags(TTagSource& source, const std::string& fileName, TMediaFileInfo& info) {
  info = {};
  const size_t slash = fileName.find_last_of('/');
  const std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  info.Title = TagFirstChars(base, kMediaInfoFieldChars);
  info.Album = TagFirstChars(slash == std::string::npos ? std::string() : fileName.substr(0, slash), kMediaInfoFieldChars);
  TTagFields f;
  if (id3v1_.Read(source, f)) TagTakeFields(f, info);
  if (id3v2_.Read(source, f)) TagTakeFields(f, info);
  if (ape_.Read(source, f)) TagTakeFields(f, info);
  // Applies to tag titles too, so a tagged "Vol. 2" becomes "Vol".
  info.Title = ShortTitle(info.Title);
}

}  // namespace playback::media
