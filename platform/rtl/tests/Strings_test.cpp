/*
 * Pins down the text helpers: caseless comparison, strict number parsing and formatting, path
 * handling, date patterns, comma text and the string list. Several tests walk a table of inputs
 * and stream the input into the failure message, so a failing row can be found. The list tests
 * build on the same rules, since lookup, sorting and CommaText there follow the caseless and
 * quoting behaviour tested on the free functions.
 */
#include "platform/rtl/Strings.h"

#include <gtest/gtest.h>

#include "testing/TempDir.h"

using namespace rtl;

TEST(Strings, CompareIgnoresAsciiCase) {
  EXPECT_TRUE(SameText("Recorder", "RECORDER"));
  EXPECT_FALSE(SameText("abc", "abcd"));
  // Plain byte order would put 'a' (97) after 'A' (65) and reverse this result, so the sign
  // depends on folding case first.
  EXPECT_LT(CompareText("abc", "ABD"), 0);
  EXPECT_GT(CompareText("b", "A"), 0);
  EXPECT_LT(CompareText("ab", "AbC"), 0);
  EXPECT_TRUE(StartsText("TRANS", "Transponders"));
  EXPECT_TRUE(EndsText(".INI", "a.ini"));
  EXPECT_EQ(Trim(" \t x y \r\n"), "x y");
}

TEST(Strings, IntegerParsing) {
  struct Case { const char* text; bool ok; int32_t value; };
  // Leading blanks are accepted but trailing ones are not. Decimal input must fit the signed
  // range, while hex may fill all 32 bits and is taken as a bit pattern, so $FFFFFFFF gives -1 and
  // $100000000 fails.
  const Case cases[] = {
      {"0", true, 0}, {"  42", true, 42}, {"-17", true, -17}, {"+5", true, 5},
      {"2147483647", true, INT32_MAX}, {"-2147483648", true, INT32_MIN},
      {"2147483648", false, 0}, {"-2147483649", false, 0}, {"99999999999999999999999", false, 0},
      {"$1F", true, 31}, {"0x1f", true, 31}, {"$FFFFFFFF", true, -1}, {"$100000000", false, 0},
      {"", false, 0}, {"-", false, 0}, {"12 ", false, 0}, {"1a", false, 0}, {"x", false, 0}, {"$", false, 0},
  };
  for (const auto& c : cases) {
    int32_t v = 0;
    EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << c.text;
    // The value is compared just for successful parses; what a failed one leaves in v is not part
    // of the contract tested here.
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
    EXPECT_EQ(StrToIntDef(c.text, 7), c.ok ? c.value : 7) << c.text;
  }
  int64_t big = 0;
  EXPECT_TRUE(TryStrToInt64("-9223372036854775808", big));
  EXPECT_EQ(big, INT64_MIN);
  EXPECT_FALSE(TryStrToInt64("9223372036854775808", big));
  EXPECT_EQ(IntToStr(-12), "-12");
  EXPECT_EQ(IntToHex(0xAB, 4), "00AB");
}

TEST(Strings, FloatParsing) {
  double v = 0;
  EXPECT_TRUE(TryStrToFloat("51.5", v));
  EXPECT_EQ(v, 51.5);
  EXPECT_TRUE(TryStrToFloat(" -1e3 ", v));
  EXPECT_EQ(v, -1000);
  // The C function strtod would accept inf, nan and 0x10, so these rows demand a stricter parser.
  // 1e999 is well formed but too large for a double.
  for (const char* bad : {"", "51,5", "abc", "1.5x", "inf", "nan", "0x10", "1e999"}) EXPECT_FALSE(TryStrToFloat(bad, v)) << bad;
  EXPECT_EQ(FloatToStr(13.2), "13.2");
  EXPECT_EQ(FloatToStr(-0.5), "-0.5");
}

TEST(Strings, Paths) {
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/a/"), "/a");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
  EXPECT_EQ(ExtractFilePath("/x/y/z.ini"), "/x/y/");
  EXPECT_EQ(ExtractFileName("/x/y/z.ini"), "z.ini");
  EXPECT_EQ(ExtractFileExt("/x/y.d/z"), "");
  EXPECT_EQ(ExtractFileExt("/x/z.tar.gz"), ".gz");
  EXPECT_EQ(ChangeFileExt("/x/rec.ts", ".idx"), "/x/rec.idx");
  // The dot belongs to the directory, so the file has no extension and .idx is appended instead of
  // replacing ".d/rec".
  EXPECT_EQ(ChangeFileExt("/x.d/rec", ".idx"), "/x.d/rec.idx");
  EXPECT_EQ(JoinPath("/a/", "/b"), "/a/b");
  EXPECT_EQ(JoinPath("/a", "b/c"), "/a/b/c");
  EXPECT_EQ(NativeRelativePath("Transponders\\*.ini"), "Transponders/*.ini");
}

TEST(Strings, FormatDateTimePatterns) {
  // Small fields make padding visible: for hour 9, h gives 9 and hh gives 09, and 27 milliseconds
  // become 027 under zzz.
  const TDateTime t = EncodeDateTime(2026, 3, 7, 9, 5, 4, 27);
  struct Case { const char* pattern; const char* text; };
  const Case cases[] = {
      {"dd.mm.yy hh:nn:ss.zzz", "07.03.26 09:05:04.027"},
      {"yyyy-mm-dd", "2026-03-07"},
      {"hh:nn", "09:05"},
      {"d/m/yyyy h:n:s", "7/3/2026 9:5:4"},
      {"hh:mm", "09:05"},  // mm after hh is minutes
      {"ddd dd mmm", "Sat 07 Mar"},
      {"dddd mmmm", "Saturday March"},
      {"yyyymmdd'_'hhnn", "20260307_0905"},
      {"\"at\" hh", "at 09"},
      {"h am/pm", "9 am"},
      {"hh:nn AM/PM", "09:05 AM"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.pattern, t), c.text) << c.pattern;
  // On the 12-hour clock hour 0 reads 12 and hour 13 reads 1, and the suffix takes the letter case
  // of the pattern.
  EXPECT_EQ(FormatDateTime("hh am/pm", EncodeDateTime(2026, 1, 1, 0, 0, 0)), "12 am");
  EXPECT_EQ(FormatDateTime("h AM/PM", EncodeDateTime(2026, 1, 1, 13, 0, 0)), "1 PM");
}

TEST(Strings, CommaText) {
  struct Case { std::vector<std::string> items; const char* text; };
  // Each row is checked in both directions. A list holding one empty string needs quotes to differ
  // from the empty list, whereas an empty item between two commas needs none.
  const Case cases[] = {
      {{"a", "b"}, "a,b"},
      {{"a b", "c"}, "\"a b\",c"},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\""},
      {{"x,y"}, "\"x,y\""},
      {{""}, "\"\""},
      {{"a", "", "b"}, "a,,b"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ToCommaText(c.items), c.text);
    EXPECT_EQ(ParseCommaText(c.text), c.items) << c.text;
  }
  // Blanks separate like commas; a trailing comma adds an empty item.
  EXPECT_EQ(ParseCommaText("  a b ,c"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(ParseCommaText("a,"), (std::vector<std::string>{"a", ""}));
  // A missing closing quote is tolerated: the item runs to the end of the text.
  EXPECT_EQ(ParseCommaText("\"open"), (std::vector<std::string>{"open"}));
}

TEST(Strings, StringListNamesValuesAndSorting) {
  TStringList l;
  l.Add("Path=/rec");
  // The name ends at the first equals sign, so the value is "2=3".
  l.Add("b=2=3");
  l.Add("plain");
  EXPECT_EQ(l.Values("PATH"), "/rec");
  EXPECT_EQ(l.Values("b"), "2=3");
  EXPECT_EQ(l.Names(2), "");
  EXPECT_EQ(l.IndexOf("PLAIN"), 2);
  // Setting an empty value removes the line, leaving two; the new name below is then appended at
  // index 2.
  l.SetValue("b", "");
  EXPECT_EQ(l.Count(), 2);
  l.SetValue("new", "1");
  EXPECT_EQ(l[2], "new=1");

  TStringList s;
  s.SetSorted(true);
  // ALPHA equals Alpha without regard to case, so the sorted list drops it and keeps the first
  // spelling.
  for (const char* x : {"delta", "Alpha", "charlie", "bravo", "ALPHA"}) s.Add(x);
  EXPECT_EQ(s.Items(), (std::vector<std::string>{"Alpha", "bravo", "charlie", "delta"}));
  EXPECT_EQ(s.IndexOf("CHARLIE"), 2);
  EXPECT_EQ(s.IndexOf("echo"), -1);
  EXPECT_EQ(s.CommaText(), "Alpha,bravo,charlie,delta");
}

TEST(Strings, StringListFiles) {
  testing_support::TempDir dir;
  TStringList l;
  // CRLF, LF and a lone CR each end a line on input; saving writes CRLF after every line, the last
  // included.
  l.SetText("one\r\ntwo\nthree\rfour");
  EXPECT_EQ(l.Count(), 4);
  ASSERT_TRUE(l.SaveToFile(dir.file("l.txt")));
  EXPECT_EQ(dir.read("l.txt"), "one\r\ntwo\r\nthree\r\nfour\r\n");
  // The UTF-8 byte order mark must be stripped, or it would become part of the first item.
  dir.write("w.txt", std::string("\xEF\xBB\xBFK\xC3\xA9\r\nx\r\n"));
  TStringList r;
  ASSERT_TRUE(r.LoadFromFile(dir.file("w.txt")));
  EXPECT_EQ(r.Items(), (std::vector<std::string>{"K\u00E9", "x"}));
  EXPECT_FALSE(r.LoadFromFile(dir.file("missing.txt")));
}
