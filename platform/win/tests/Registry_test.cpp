/*
 * Two tests write a tree file into a temporary directory and point ORVANTA_REGISTRY at it before
 * they construct the TRegistry; the third passes nullptr for the variable and expects no key to
 * open.
 */
#include "platform/win/Registry.h"

#include <gtest/gtest.h>

#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"

namespace {

using testing_support::ScopedEnv;
using testing_support::TempDir;

TEST(RegistryTest, OpensKeysOfTheTreeFileUnderTheirRoot) {
  TempDir dir;
  dir.write("registry.ini",
            std::string("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Maker\\Product]\r\nInstallFolder=/opt/maker/\r\n"));
  ScopedEnv env("ORVANTA_REGISTRY", dir.file("registry.ini"));

  win::TRegistry reg(win::HKEY::HKEY_LOCAL_MACHINE);
  // Neither the leading backslash nor the letter case may matter: the file spells this key
  // SOFTWARE\Maker\Product.
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\software\\maker\\PRODUCT"));
  EXPECT_TRUE(reg.ValueExists("installfolder"));
  EXPECT_EQ("/opt/maker/", reg.ReadString("InstallFolder"));
  EXPECT_EQ("", reg.ReadString("Missing"));
  EXPECT_FALSE(reg.OpenKeyReadOnly("SOFTWARE\\Maker\\Other"));
  // The failed open above must also let go of the earlier key, so a value that was readable before
  // now reads as empty.
  EXPECT_EQ("", reg.ReadString("InstallFolder"));

  // The file holds the path under HKEY_LOCAL_MACHINE only, so changing the root must make it
  // unreachable.
  reg.SetRootKey(win::HKEY::HKEY_CURRENT_USER);
  EXPECT_FALSE(reg.OpenKeyReadOnly("SOFTWARE\\Maker\\Product"));
}

TEST(RegistryTest, TheDefaultValueIsWrittenAsAnAt) {
  TempDir dir;
  dir.write("registry.ini", std::string("[HKEY_CLASSES_ROOT\\CLSID\\{1}\\InprocServer32]\r\n@=/opt/maker/filter.ax\r\n"));
  ScopedEnv env("ORVANTA_REGISTRY", dir.file("registry.ini"));
  win::TRegistry reg(win::HKEY::HKEY_CLASSES_ROOT);
  ASSERT_TRUE(reg.OpenKeyReadOnly("CLSID\\{1}\\InprocServer32"));
  EXPECT_TRUE(reg.ValueExists(""));
  EXPECT_EQ("/opt/maker/filter.ax", reg.ReadString(""));
}

TEST(RegistryTest, WithoutTreeFileNoKeyOpens) {
  ScopedEnv env("ORVANTA_REGISTRY", nullptr);
  win::TRegistry reg(win::HKEY::HKEY_LOCAL_MACHINE);
  EXPECT_FALSE(reg.OpenKeyReadOnly("SOFTWARE"));
  EXPECT_FALSE(reg.ValueExists("x"));
}

}  // namespace
