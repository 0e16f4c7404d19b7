/*
 * Checks how an update list in ini form turns into the window's rows, without a window or a
 * server. Each test puts text into an in-memory ini file, hands it to BuildUpdateRows with the
 * database records, and inspects the result: a heading row per section, then its entries. One test
 * covers which rows start ticked, the other captions, fields and descriptions.
 */
#include <gtest/gtest.h>

#include "platform/rtl/IniFile.h"
#include "testing/TempDir.h"
#include "updater/UDatabase.h"
#include "updater/UUpdateList.h"

using namespace updater;

TEST(UpdateList, CheckMarksAgainstTheDatabase) {
  rtl::TMemIniFile list;
  list.SetText("[G]\r\nCount=1\r\n1=Pack;2026-12-01;1;d;http://h/p.zip;p\\;0\r\n");
  struct Case {
    const char* what;
    std::vector<TDatabaseEntry> db;
    bool checked;
  };
  // Dates compare as text: "2026-12-0" is a prefix of "2026-12-01", so it counts as older and the
  // row stays ticked. URLs must match in letter case too.
  const Case cases[] = {
      {"nothing installed", {}, true},
      {"older record", {{"2026-11-30", "http://h/p.zip"}}, true},
      {"equal record", {{"2026-12-01", "http://h/p.zip"}}, false},
      {"newer record", {{"2026-12-02", "http://h/p.zip"}}, false},
      {"prefix is smaller", {{"2026-12-0", "http://h/p.zip"}}, true},
      {"other URL", {{"2027", "http://h/P.zip"}}, true},
      {"one of two records covers it", {{"2026-01-01", "http://h/p.zip"}, {"2026-12-01", "http://h/p.zip"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto rows = BuildUpdateRows(list, c.db);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_FALSE(rows[0].Checked);
    EXPECT_EQ(rows[1].Checked, c.checked);
  }
}

TEST(UpdateList, RowsAndDescriptions) {
  rtl::TMemIniFile list;
  list.SetText("[Skins]\r\nCount=3\r\n1=Blue;2026;2;one\\\\ntwo\\nthree;http://h/b\r\n");
  const auto rows = BuildUpdateRows(list, {});
  // Count sets the number of rows, not the keys present: one heading plus 3.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].Caption, "Skins (3)");
  EXPECT_EQ(rows[1].SubItems, (std::vector<std::string>{"2026", "2", "one\\\\ntwo\\nthree", "http://h/b"}));
  // Two backslashes and an n become a line break; a single backslash and an n stay as written.
  EXPECT_EQ(DescriptionText(rows[1]), "one\r\ntwo\\nthree");
  EXPECT_EQ(rows[1].Target(), "");
  for (int i : {2, 3}) {  // keys past the file: empty rows behaving as groups
    EXPECT_EQ(rows[i].Caption, "");
    EXPECT_FALSE(rows[i].IsEntry());
    EXPECT_EQ(DescriptionText(rows[i]), "");
  }
}
