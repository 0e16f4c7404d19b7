/*
 * Reads the fixed 128-byte tag at the very end of a file, taking each field from its set offset.
 * The result is assigned only after the whole tag has been read and its mark checked, so a failed
 * read leaves the caller's fields alone. The genre names and the Latin-1 conversion are also used
 * by the other tag readers.
 */
#include <array>

#include "playback/media/UTagReaders.h"
#include "platform/rtl/CodePage.h"

namespace playback::media {

namespace {

// The position in the list is the genre number, so 13 is "Pop". Inserting or reordering names
// would change the meaning of every number behind them.
constexpr std::array<std::string_view, 148> kID3v1Genres = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal",
    "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip", "Gospel",
    "Noise", "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock",
    "Ethnic", "Gothic", "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream",
    "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle",
    "Native American", "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal",
    "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock", "Folk", "Folk-Rock",
    "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic", "Bluegrass", "Avantgarde",
    "Gothic Rock", "Progressive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow Rock", "Big Band", "Chorus",
    "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony",
    "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad",
    "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo", "A capella", "Euro-House",
    "Dance Hall", "Goa", "Drum & Bass", "Club-House", "Hardcore", "Terror", "Indie", "BritPop", "Negerpunk",
    "Polsk Punk", "Beat", "Christian Gangsta Rap", "Heavy Metal", "Black Metal", "Crossover",
    "Contemporary Christian", "Christian Rock", "Merengue", "Salsa", "Thrash Metal", "Anime", "JPop", "Synthpop",
};

// A fixed field: up to its first zero, trailing blanks dropped.
std::string Id3v1Field(const uint8_t* p, size_t n) {
  // The zero ends the field before blanks are trimmed, so bytes after it are ignored. A field of
  // blanks alone becomes empty.
  size_t len = 0;
  while (len < n && p[len] != 0) ++len;
  while (len > 0 && p[len - 1] == ' ') --len;
  return Latin1ToUtf8(std::string_view(reinterpret_cast<const char*>(p), len));
}

}  // namespace

// Numbers outside the list give an empty name, which Read relies on because the genre byte can be
// as high as 255. The view refers to constant text and stays valid.
std::string_view ID3v1GenreName(int number) {
  if (number < 0 || size_t(number) >= kID3v1Genres.size()) return {};
  return kID3v1Genres[size_t(number)];
}

// Each byte value is its own code point. Going through unsigned char matters: 0xE9 must become
// U+00E9 and not a negative number. Bytes from 0x80 up take two bytes in the result, so it can
// outgrow the reserve.
std::string Latin1ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) rtl::AppendUtf8(out, char32_t(c));
  return out;
}

bool TID3v1Reader::Read(TTagSource& source, TTagFields& out) {
  const uint64_t size = source.Size();
  if (size < 128) return false;
  uint8_t tag[128];
  if (!source.ReadExact(size - 128, tag, sizeof tag)) return false;
  if (tag[0] != 'T' || tag[1] != 'A' || tag[2] != 'G') return false;
  TTagFields f;
  // Each field starts where the one before ends: 3, 33, 63, 93 and 97, with the genre in byte 127.
  f.Title = Id3v1Field(tag + 3, 30);
  f.Artist = Id3v1Field(tag + 33, 30);
  f.Album = Id3v1Field(tag + 63, 30);
  f.Year = Id3v1Field(tag + 93, 4);
  // ID3v1.1: a zero before the comment's last byte makes that byte the track.
  const bool v11 = tag[125] == 0 && tag[126] != 0;
  // With a track number the comment stops at byte 124, leaving out the zero at 125 and the track
  // at 126.
  f.Comment = Id3v1Field(tag + 97, v11 ? 28 : 30);
  f.Track = v11 ? tag[126] : 0;
  f.Genre = std::string(ID3v1GenreName(tag[127]));
  out = std::move(f);
  return true;
}

}  // namespace playback::media
