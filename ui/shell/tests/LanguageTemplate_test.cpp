// The language file shipped beside the program holds the forms' own texts:
// the template the translator writes from every form, and the text tables.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/UTranslator.h"
#include "core/uLangConst.h"
#include "platform/rtl/Files.h"
#include "platform/rtl/IniFile.h"
#include "ui/shell/tests/ShellFixture.h"

namespace {

class LanguageTemplate : public ShellFixture {};

TEST_F(LanguageTemplate, TheShippedEnglishFileIsWhatTheFormsWrite) {
  const std::string shipped = std::string(SHELL_TEST_DATA) + "/../../../Language/English.lng";
  const std::string copy = dir_.file("English.lng");
  std::string before;
  ASSERT_TRUE(rtl::ReadFileBytes(shipped, before));
  if (std::getenv("ORVANTA_UPDATE_SNAPSHOTS")) before.clear();
  dir_.write("English.lng", before);
  Start();
  core::ResetBuiltInTexts();
  core::TTranslator translator;
  translator.SkipTagged = true;  // controls that hold values, not texts
  translator.WriteTemplate(copy);
  {
    rtl::TMemIniFile doc(copy);
    core::WriteBuiltInTexts(doc);
    ASSERT_TRUE(doc.UpdateFile());
  }
  std::string after;
  ASSERT_TRUE(rtl::ReadFileBytes(copy, after));
  if (std::getenv("ORVANTA_UPDATE_SNAPSHOTS")) {
    ASSERT_TRUE(rtl::WriteFileBytes(shipped, after));
    before = after;
  }
  EXPECT_EQ(after, before) << "ORVANTA_UPDATE_SNAPSHOTS=1 rewrites " << shipped;
}

}  // namespace
