// The MMI objects of the driver-property CAM modules as bytes: the FireDTV
// library's EN 50221 bodies with lying lengths and cut text objects, and the
// Digital Devices CI filter's answers with strings at the data's end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hardware/cam/UDDCIModule.h"
#include "hardware/cam/UFireDTVMMI.h"

namespace hardware {
namespace {

using Bytes = std::vector<uint8_t>;

// Takes the string's size, so zero bytes inside a body are kept; the bodies here contain them.
Bytes B(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Builds one text object: the tag in three bytes, high byte first, then a single length byte and
// the text. One byte holds the short length form only, so a text here must stay below 128 bytes.
std::string Text(const std::string& t, uint32_t tag = kMMITagTextLast) {
  return std::string{char(tag >> 16), char(tag >> 8), char(tag), char(t.size())} + t;
}

// Flattens an object into one line, so that a case compares every field against a single string.
// Items are joined with commas and empty ones leave only the comma: two empty items read as ",",
// 32 of them as 31 commas.
std::string Describe(const TMMIObject& o) {
  if (o.Kind == mkEnquiry)
    return "enq " + std::to_string(o.Blind) + " " + std::to_string(o.AnswerLength) + " [" + FieldText(o.EnquiryText) + "]";
  std::string items;
  for (int32_t i = 0; i < o.ItemCount; ++i) items += (i ? "," : "") + o.Item(i);
  return std::to_string(o.Kind) + " " + FieldText(o.Title) + "|" + FieldText(o.SubTitle) + "|" +
         FieldText(o.BottomLine) + "|" + items;
}

TEST(FireDTVMMIObject, ReadsInsideTheReportedLengthAndTheBuffer) {
  // A count byte, three objects of 5 bytes and two of 7 make 30 bytes. The case with a length of
  // 29 therefore loses one byte of "two", and the whole item is dropped rather than shortened.
  const std::string menu = std::string(1, '\2') + Text("T") + Text("S") + Text("B") + Text("one") + Text("two");
  const std::string longItem(60, 'x');
  struct Case {
    const char* what;
    uint32_t tag;
    std::string body;
    int64_t length;  // -1: the body's
    size_t buffer;   // 0: the body's
    std::string expect;
  };
  const Case cases[] = {
      {"menu", kMMITagMenuLast, menu, -1, 0, "1 T|S|B|one,two"},
      {"list, text_more objects too", kMMITagListLast,
       std::string(1, '\1') + Text("T", kMMITagTextMore) + Text("S") + Text("B") + Text("i", kMMITagTextMore), -1, 0, "2 T|S|B|i"},
      {"a length that cuts the last item stops before it", kMMITagMenuLast, menu, int64_t(menu.size() - 1), 0,
       "1 T|S|B|one"},
      {"a length beyond the buffer reads only the buffer", kMMITagMenuLast, menu, 65535, menu.size(), "1 T|S|B|one,two"},
      {"a text running past the end is not read", kMMITagMenuLast, std::string(1, '\0') + Text("T") + "\x9F\x88\x04\x10xy",
       -1, 0, "1 T|||"},
      {"the long length form ends the parsing", kMMITagMenuLast,
       std::string(1, '\0') + Text("T") + std::string("\x9F\x88\x04\x81\x01z", 6), -1, 0, "1 T|||"},
      {"another tag ends the parsing", kMMITagMenuLast, std::string(1, '\0') + Text("T") + Text("S", 0x9F8801), -1, 0,
       "1 T|||"},
      {"items are cut to 42", kMMITagMenuLast, std::string(1, '\1') + Text("") + Text("") + Text("") + Text(longItem), -1,
       0, "1 |||" + longItem.substr(0, 42)},
      {"at most 32 items", kMMITagMenuLast,
       [] {
         // The count byte is 0 while 40 items follow, and 32 are still expected: the items come
         // from the objects found, not from the count.
         std::string b = std::string(1, '\0') + Text("") + Text("") + Text("");
         for (int i = 0; i < 40; ++i) b += Text("i");
         return b;
       }(),
       -1, 0, "1 |||i,i,i,i,i,i,i,i,i,i,i,i,i,i,i,i,i,i,i,i,i,i,i,i,i,i,i,i,i,i,i,i"},
      {"enquiry", kMMITagEnq, std::string("\x01\x04PIN", 5), -1, 0, "enq -1 4 [PIN]"},
      {"enquiry without its text", kMMITagEnq, std::string("\x00\x04", 2), -1, 0, "enq 0 4 []"},
      {"enquiry of length 1: no text, no answer length", kMMITagEnq, std::string("\x01\x04PIN", 5), 1, 0, "enq -1 0 []"},
      {"enquiry of length 0", kMMITagEnq, std::string("\x01\x04PIN", 5), 0, 0, "enq 0 0 []"},
      {"enquiry text cut to 255", kMMITagEnq, std::string("\x00\x01", 2) + std::string(300, 'q'), -1, 0,
       "enq 0 1 [" + std::string(255, 'q') + "]"},
  };
  for (const Case& c : cases) {
    Bytes buffer = B(c.body);
    // The length told to the parser and the buffer's real size are set apart, so that 65535 can be
    // claimed for a buffer of 30 bytes.
    if (c.buffer) buffer.resize(c.buffer);
    TMMIObject o;
    const uint32_t length = c.length < 0 ? uint32_t(c.body.size()) : uint32_t(c.length);
    // Show is expected even for an enquiry of length 0: the tag decides the action, and a body
    // that is too short only leaves fields empty.
    EXPECT_EQ(ReadFireDTVMMIObject(c.tag, length, buffer, o), TFireMMIAction::Show) << c.what;
    EXPECT_EQ(Describe(o), c.expect) << c.what;
  }

  // A close request and an unknown tag both leave the object unfilled, so Kind is still mkNone
  // after the two calls.
  TMMIObject o;
  EXPECT_EQ(ReadFireDTVMMIObject(kMMITagCloseMMI, 1, Bytes{0}, o), TFireMMIAction::Close);
  EXPECT_EQ(ReadFireDTVMMIObject(0x9F8801, 1, Bytes{0}, o), TFireMMIAction::None);
  EXPECT_EQ(o.Kind, mkNone);
}

// Four 32-bit fields, low byte first, make a header of 16 bytes, and the data follows. The length
// is written as given and not taken from the data, so a case can claim 8192 bytes (00 20 00 00)
// for nine.
Bytes Answer(uint32_t id, uint32_t type, uint32_t count, uint32_t length, const std::string& data) {
  Bytes b;
  for (uint32_t v : {id, type, count, length})
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

TEST(DDMMIAnswer, StringsLieInsideTheDataLength) {
  using namespace std::string_literals;
  struct Case {
    const char* what;
    Bytes answer;
    std::string expect;  // "" when nothing is shown
  };
  // Strings are read one after the other up to the stated length. With length 7, "T", "S" and "B"
  // with their zeros take 6 bytes and one byte is left, so the item is "a". Unlike in the FireDTV
  // bodies, the count decides how many items there are: count 2 with no strings left gives two
  // empty items.
  const Case cases[] = {
      {"menu", Answer(5, 1, 2, 15, "T\0S\0B\0one\0two\0"s), "1 T|S|B|one,two"},
      {"the last string without terminator ends at the data's end", Answer(5, 2, 1, 8, "T\0S\0B\0ab"s), "2 T|S|B|ab"},
      {"a data length that ends inside a string cuts it there", Answer(5, 2, 1, 7, "T\0S\0B\0abcdef\0"s), "2 T|S|B|a"},
      {"a data length beyond the buffer stops at the buffer", Answer(5, 1, 1, 8192, "T\0S\0B\0xyz"s), "1 T|S|B|xyz"},
      {"missing strings are empty", Answer(5, 1, 2, 2, "T\0"s), "1 T|||,"},
      {"count 255: no items", Answer(5, 2, 255, 8, "T\0S\0B\0x\0"s), "2 T|S|B|"},
      {"more than 32 items: 32", Answer(5, 2, 40, 6, "T\0S\0B\0"s), "2 T|S|B|,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,"},
      {"enquiry", Answer(5, 3, 4, 4, "PIN\0"s), "enq 0 4 [PIN]"},
      {"hidden enquiry", Answer(5, 4, 6, 3, "PIN"s), "enq -1 6 [PIN]"},
      {"other types show nothing", Answer(5, 9, 0, 0, ""), ""},
  };
  for (const Case& c : cases) {
    TDDMMIAnswer a;
    // Reading the header and choosing what to show are separate steps: type 9 is read successfully
    // here and is turned down only by DDMMIObject. A failure ends the test, since the later checks
    // need a filled answer.
    ASSERT_TRUE(ReadDDMMIAnswer(c.answer, a)) << c.what;
    EXPECT_EQ(a.MenuId, 5u) << c.what;
    TMMIObject o;
    const bool shown = DDMMIObject(a, o);
    EXPECT_EQ(shown ? Describe(o) : "", c.expect) << c.what;
  }
  TDDMMIAnswer a;
  // One byte less than the 16-byte header. A header with no data behind it is accepted, as the
  // case of type 9 shows.
  EXPECT_FALSE(ReadDDMMIAnswer(Bytes(15, 0), a)) << "shorter than the header";
}

}  // namespace
}  // namespace hardware
