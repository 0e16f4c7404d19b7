// TTagReader over mutagen-made fixtures and hand-built tags: the seven
// fields, the order in which tags replace each other, the title rules, and
// damaged sizes that must stay inside the bytes there.
#include <gtest/gtest.h>

#include "playback/media/UTags.h"
#include "playback/media/tests/TagsTestSupport.h"

namespace playback::media::testing {
namespace {

struct TFixtureCase {
  const char* file;
  TMediaFileInfo info;  // Title, Artist, Album, Track, Year, Comment, Genre
};

TEST(TagReader, FixtureFieldsTable) {
  const TFixtureCase cases[] = {
      {"id3v1.mp3", {"Old Title", "Old Artist", "Old Album", "7", "1987", "", "Rock"}},
      {"id3v23_latin1.mp3", {"Caf\u00e9 Song", "Ren\u00e9e", "Ann\u00e9e 2", "3", "1999", "Latin-1 text", "Pop"}},
      {"id3v23_utf16.mp3",
       {"\u041f\u0435\u0441\u043d\u044f", "\u6771\u4eac", "Album \u00a9", "5", "2003", "UTF-16 \u2713", "Pop"}},
      {"id3v24_utf8.mp3",
       {"Gr\u00fc\u00dfe aus \u0141\u00f3d\u017a", "\u00c5ngstr\u00f6m", "\u03b1\u03b2\u03b3", "11", "2024-05-06",
        "UTF-8 \u20ac", "Electronic"}},
      {"id3v24_picture.mp3", {"After The Picture", "Painter", "Gallery", "1", "2010", "", "Art"}},
      {"apev2.mp3", {"Ape Title", "Ape Artist", "Ape Album", "4", "2015", "Ape comment", "Jazz"}},
      // The last tag read replaces every field, also with empty ones.
      {"all_three.mp3", {"Three Title", "Three Artist", "", "0", "", "", "Blues"}},
      {"id3v1_id3v24.mp3", {"Vol", "Band", "", "0", "", "", ""}},
  };
  TTagReader reader;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TMediaFileInfo info;
    reader.ReadTags(TagFixture(c.file), info);
    EXPECT_EQ(c.info, info) << info.Title << "|" << info.Artist << "|" << info.Album << "|" << info.Track << "|"
                            << info.Year << "|" << info.Comment << "|" << info.Genre;
  }
}

TEST(TagReader, DefaultsWithoutTagsOrFile) {
  TTagReader reader;
  TMediaFileInfo info;
  reader.ReadTags("/no/such/folder/My.Clip.name.avi", info);
  EXPECT_EQ((TMediaFileInfo{"My.Clip.name", "", "/no/such/folder", "", "", "", ""}), info);
  std::vector<uint8_t> plain(300, 0x55);
  TMemoryTagSource src(plain.data(), plain.size());
  reader.ReadTags(src, "song.mp3", info);
  EXPECT_EQ((TMediaFileInfo{"song", "", "", "", "", "", ""}), info);
}

TEST(TagReader, TitleRules) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"Vol. 2", "Vol"},
      {".hidden", ".hidden"},  // a dot as the first character stays
      {"a.b.c", "a.b"},
      {"No dot", "No dot"},
      {"0123456789012345678901234567890123456789", "01234567890123456789012345678901"},
      {"\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4"
       "\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4",
       "\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4"
       "\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4\u00e4"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, ShortTitle(c.in)) << c.in;
}

// A tag of frames: version 2 uses three-letter ids and three-byte sizes.
std::vector<uint8_t> ID3Tag(uint8_t version, uint8_t flags, const std::vector<std::vector<uint8_t>>& frames,
                            uint32_t declared = 0) {
  std::vector<uint8_t> body;
  for (const auto& f : frames) body.insert(body.end(), f.begin(), f.end());
  std::vector<uint8_t> tag;
  Put(tag, "ID3");
  tag.push_back(version);
  tag.push_back(0);
  tag.push_back(flags);
  PutSyncsafe(tag, declared ? declared : uint32_t(body.size()));
  tag.insert(tag.end(), body.begin(), body.end());
  return tag;
}

std::vector<uint8_t> Frame(uint8_t version, const std::string& id, const std::vector<uint8_t>& body,
                           uint8_t formatFlags = 0, uint32_t declared = 0) {
  std::vector<uint8_t> f;
  Put(f, id);
  const uint32_t size = declared ? declared : uint32_t(body.size());
  if (version == 2) {
    f.push_back(uint8_t(size >> 16)), f.push_back(uint8_t(size >> 8)), f.push_back(uint8_t(size));
  } else {
    version == 3 ? PutBe32(f, size) : PutSyncsafe(f, size);
    f.push_back(0);
    f.push_back(formatFlags);
  }
  f.insert(f.end(), body.begin(), body.end());
  return f;
}

std::vector<uint8_t> Text(uint8_t enc, const std::string& bytes) {
  std::vector<uint8_t> b{enc};
  Put(b, bytes);
  return b;
}

TTagFields ReadV2(const std::vector<uint8_t>& bytes, bool* found = nullptr) {
  TMemoryTagSource src(bytes.data(), bytes.size());
  TTagFields f;
  const bool ok = TID3v2Reader().Read(src, f);
  if (found) *found = ok;
  return f;
}

TEST(TagReader, ID3v2VersionsAndEncodings) {
  // 2.2 with Latin-1, a genre number and a comment.
  auto tag = ID3Tag(2, 0,
                    {Frame(2, "TT2", Text(0, "Caf\xE9")), Frame(2, "TCO", Text(0, "(8)")),
                     Frame(2, "COM", Text(0, std::string("eng") + "desc" + '\0' + "skip")),
                     Frame(2, "COM", Text(0, std::string("eng") + '\0' + "plain")), Frame(2, "TRK", Text(0, "12/14"))});
  TTagFields f = ReadV2(tag);
  EXPECT_EQ("Caf\u00e9", f.Title);
  EXPECT_EQ("Jazz", f.Genre);
  EXPECT_EQ("plain", f.Comment);  // the one without a description
  EXPECT_EQ(12, f.Track);

  // UTF-16 big-endian without a mark, UTF-16 little-endian with one, and a
  // second value after a terminator that is not taken.
  tag = ID3Tag(3, 0,
               {Frame(3, "TIT2", Text(2, std::string("\x04\x1f\x00\x41", 4))),
                Frame(3, "TPE1", Text(1, std::string("\xff\xfe\x41\x00\x42\x00\x00\x00\x43\x00", 10))),
                Frame(3, "TCON", Text(3, "(13)Synth"))});
  f = ReadV2(tag);
  EXPECT_EQ("\u041fA", f.Title);
  EXPECT_EQ("AB", f.Artist);
  EXPECT_EQ("Synth", f.Genre);
}

TEST(TagReader, ID3v2Unsynchronisation) {
  // 2.3: the whole tag is unsynchronised, frame sizes count the bytes after undoing it.
  // Build the decoded frame, then unsynchronise it the way a writer does: 00 after each FF.
  const std::vector<uint8_t> decoded = Frame(3, "TIT2", Text(0, "A\xff\xe0Z"));
  std::vector<uint8_t> raw;
  for (uint8_t b : decoded) {
    raw.push_back(b);
    if (b == 0xFF) raw.push_back(0);
  }
  auto tag = ID3Tag(3, 0x80, {raw});
  TTagFields f = ReadV2(tag);
  EXPECT_EQ("A\u00ff\u00e0Z", f.Title);

  // 2.4: per frame, with a data length indicator before the body.
  std::vector<uint8_t> body{0, 0, 0, 5};
  for (uint8_t b : Text(0, "x\xff\xe1y")) {
    body.push_back(b);
    if (b == 0xFF) body.push_back(0);
  }
  tag = ID3Tag(4, 0, {Frame(4, "TIT2", body, 0x03)});
  f = ReadV2(tag);
  EXPECT_EQ("x\u00ff\u00e1y", f.Title);
}

TEST(TagReader, DamagedSizesStayInsideTheBytes) {
  bool found = false;
  // A frame that claims more than the tag holds ends the reading; earlier frames stay.
  auto tag = ID3Tag(3, 0, {Frame(3, "TIT2", Text(0, "Kept")), Frame(3, "TPE1", Text(0, "x"), 0, 0x7FFFFFF0)});
  TTagFields f = ReadV2(tag, &found);
  EXPECT_TRUE(found);
  EXPECT_EQ("Kept", f.Title);
  EXPECT_EQ("", f.Artist);
  // A tag that claims more than the file: read as far as the file goes.
  tag = ID3Tag(4, 0, {Frame(4, "TIT2", Text(3, "Short"))}, 0x0FFFFFFF);
  EXPECT_EQ("Short", ReadV2(tag, &found).Title);
  // A size byte with its high bit set is no tag; nor is a version beyond 4.
  tag = ID3Tag(3, 0, {});
  tag[9] = 0x80;
  ReadV2(tag, &found);
  EXPECT_FALSE(found);
  tag = ID3Tag(5, 0, {});
  ReadV2(tag, &found);
  EXPECT_FALSE(found);
  // An extended header larger than the tag.
  tag = ID3Tag(3, 0x40, {std::vector<uint8_t>{0x7F, 0xFF, 0xFF, 0xFF}});
  ReadV2(tag, &found);
  EXPECT_FALSE(found);
  // A header cut short.
  tag = {'I', 'D', '3', 3, 0};
  ReadV2(tag, &found);
  EXPECT_FALSE(found);
}

std::vector<uint8_t> ApeTag(const std::vector<std::pair<std::string, std::string>>& items, uint32_t count = 0,
                            uint32_t declaredSize = 0, uint32_t firstValueSize = 0) {
  std::vector<uint8_t> body;
  bool first = true;
  for (const auto& [k, v] : items) {
    PutLe32(body, first && firstValueSize ? firstValueSize : uint32_t(v.size()));
    PutLe32(body, 0);
    Put(body, k);
    body.push_back(0);
    Put(body, v);
    first = false;
  }
  std::vector<uint8_t> tag(16, 0xAA);  // audio before the tag
  tag.insert(tag.end(), body.begin(), body.end());
  Put(tag, "APETAGEX");
  PutLe32(tag, 2000);
  PutLe32(tag, declaredSize ? declaredSize : uint32_t(body.size() + 32));
  PutLe32(tag, count ? count : uint32_t(items.size()));
  PutLe32(tag, 0);
  tag.insert(tag.end(), 8, 0);
  return tag;
}

TTagFields ReadApe(const std::vector<uint8_t>& bytes, bool* found = nullptr) {
  TMemoryTagSource src(bytes.data(), bytes.size());
  TTagFields f;
  const bool ok = TAPEReader().Read(src, f);
  if (found) *found = ok;
  return f;
}

TEST(TagReader, ApeItemsAndDamagedCounts) {
  bool found = false;
  TTagFields f = ReadApe(ApeTag({{"TITLE", "Loud"}, {"artist", std::string("First\0Second", 12)}, {"Track", "9"}}));
  EXPECT_EQ("Loud", f.Title);
  EXPECT_EQ("First", f.Artist);
  EXPECT_EQ(9, f.Track);
  // A count far beyond the items: only those there are read.
  f = ReadApe(ApeTag({{"Title", "Counted"}}, 0xFFFFFFFF), &found);
  EXPECT_TRUE(found);
  EXPECT_EQ("Counted", f.Title);
  // A value longer than the tag ends the reading.
  f = ReadApe(ApeTag({{"Title", "Long"}, {"Artist", "Next"}}, 0, 0, 0x7FFFFFFF), &found);
  EXPECT_TRUE(found);
  EXPECT_EQ("", f.Title);
  EXPECT_EQ("", f.Artist);
  // A size beyond the file is no tag.
  ReadApe(ApeTag({{"Title", "x"}}, 0, 0x10000), &found);
  EXPECT_FALSE(found);
}

TEST(TagReader, ID3v1GenreList) {
  EXPECT_EQ("Blues", ID3v1GenreName(0));
  EXPECT_EQ("Pop", ID3v1GenreName(13));
  EXPECT_EQ("Synthpop", ID3v1GenreName(147));
  EXPECT_EQ("", ID3v1GenreName(148));
  EXPECT_EQ("", ID3v1GenreName(255));
}

}  // namespace
}  // namespace playback::media::testing
