#pragma once
// The three tag formats a media file may carry: ID3v1 (the last 128 bytes),
// ID3v2 2.2 to 2.4 (at the start) and APEv2 (at the end, before an ID3v1
// tag). Texts come out as UTF-8. Every size and count read from the file is
// checked against the bytes there; frames and items are read one at a time,
// each cut to a fixed limit, so memory does not follow the sizes declared.
#include <cstdint>
#include <string>
#include <string_view>

#include "playback/media/UTagSource.h"

namespace playback::media {

// The fields a tag gives; Track is the number (0: none).
struct TTagFields {
  std::string Title, Artist, Album, Year, Comment, Genre;
  int32_t Track = 0;
};

// The ID3v1 genre name of a number; empty beyond the list.
std::string_view ID3v1GenreName(int number);

class TID3v1Reader {
public:
  // True when the source ends in an ID3v1 tag.
  bool Read(TTagSource& source, TTagFields& out);
};

class TID3v2Reader {
public:
  // True when the source starts with a readable ID3v2 tag.
  bool Read(TTagSource& source, TTagFields& out);
  // Bytes of one frame's body looked at, at most; the rest is skipped.
  static constexpr size_t kFrameLimit = 16 * 1024;
};

class TAPEReader {
public:
  // True when the source carries an APEv2 (or v1) tag at its end.
  bool Read(TTagSource& source, TTagFields& out);
  static constexpr size_t kValueLimit = 16 * 1024;
};

// Text helpers the readers share.
std::string Latin1ToUtf8(std::string_view bytes);
// The text of an ID3v2 text field in the given encoding byte (0 Latin-1,
// 1 UTF-16 with byte-order mark, 2 UTF-16BE, 3 UTF-8), up to its first
// terminator.
std::string ID3TextToUtf8(uint8_t encoding, std::string_view bytes);

}  // namespace playback::media
