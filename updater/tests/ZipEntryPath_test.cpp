/*
 * Checks that ZipEntryRelativePath turns backslashes into slashes and drops empty and "." parts,
 * and returns nothing for names it refuses.
 */
#include "updater/ZipEntryPath.h"

#include <gtest/gtest.h>

using namespace updater;

TEST(ZipEntryRelativePath, KeepsNamesInsideTheTargetFolder) {
  const struct {
    std::string_view stored, relative;
  } cases[] = {
      {"readme.txt", "readme.txt"},
      {"a/b/c.dll", "a/b/c.dll"},
      {"a\\b\\c.dll", "a/b/c.dll"},
      {"./a//b/./c", "a/b/c"},
      {"skins/", "skins/"},
      {"a/..b/c..", "a/..b/c.."},
      {"1:/x", "1:/x"},
  };
  for (const auto& c : cases) {
    auto got = ZipEntryRelativePath(c.stored);
    // Stops the test here, since the next line dereferences the result.
    ASSERT_TRUE(got) << c.stored;
    EXPECT_EQ(*got, c.relative) << c.stored;
  }
}

TEST(ZipEntryRelativePath, RefusesNamesThatEscape) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the length past the embedded NUL; as a plain C string the last name would
  // end at "a". Even "a/b/..", which resolves to "a", is refused.
  for (std::string_view stored : {"../evil"sv, "a/../../evil"sv, "a/b/.."sv, "..\\evil"sv, "a\\..\\..\\evil"sv,
                                  "/etc/passwd"sv, "\\evil"sv, "\\\\server\\share\\x"sv, "C:evil"sv,
                                  "C:\\Windows\\evil.dll"sv, "c:/evil"sv, ""sv, "."sv, "./"sv,
                                  "a\0/../../x"sv})
    EXPECT_FALSE(ZipEntryRelativePath(stored)) << stored;
}
