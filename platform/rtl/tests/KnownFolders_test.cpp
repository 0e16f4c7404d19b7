/*
 * Checks how the folder lookups turn environment variables into paths. One test sets overrides and
 * expects them back with one trailing slash, or nullopt for an empty one. The other passes nullptr
 * for the overrides and expects fallbacks built from HOME, TMPDIR, the user-dirs file or fixed
 * system paths.
 */
#include "platform/rtl/KnownFolders.h"

#include <gtest/gtest.h>

#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"

using namespace rtl;

using testing_support::ScopedEnv;

TEST(KnownFolders, OverridesAndFailures) {
  ScopedEnv a("ORVANTA_PROGRAM_DIR", "/opt/orv");
  // This value already ends in a slash and must come back without a second one, while /opt/orv
  // above gains one.
  ScopedEnv b("ORVANTA_USER_APPDATA", "/home/u/data/");
  ScopedEnv c("ORVANTA_COMMON_APPDATA", "");
  EXPECT_EQ(ProgramFolder(), "/opt/orv/");
  EXPECT_EQ(UserAppDataFolder(), "/home/u/data/");
  EXPECT_EQ(CommonAppDataFolder(), std::nullopt);  // set but empty: the lookup fails
  ScopedEnv f("ORVANTA_PROGRAM_FILES", "/srv/programs");
  ScopedEnv s("ORVANTA_SYSTEM_DIR", "");
  EXPECT_EQ(ProgramFilesFolder(), "/srv/programs/");
  EXPECT_EQ(SystemFolder(), std::nullopt);
}

TEST(KnownFolders, Defaults) {
  testing_support::TempDir dir;
  ScopedEnv p("ORVANTA_PROGRAM_DIR", nullptr);
  ScopedEnv u("ORVANTA_USER_APPDATA", nullptr);
  ScopedEnv c("ORVANTA_COMMON_APPDATA", nullptr);
  ScopedEnv v("ORVANTA_VIDEOS", nullptr);
  ScopedEnv d("ORVANTA_DOCUMENTS", nullptr);
  ScopedEnv f("ORVANTA_PROGRAM_FILES", nullptr);
  ScopedEnv s("ORVANTA_SYSTEM_DIR", nullptr);
  ScopedEnv home("HOME", dir.str().c_str());
  ScopedEnv xdg("XDG_DATA_HOME", nullptr);
  ScopedEnv cfg("XDG_CONFIG_HOME", nullptr);
  ScopedEnv tmp("TMPDIR", "/scratch");
  auto prog = ProgramFolder();
  ASSERT_TRUE(prog);
  EXPECT_EQ(prog->back(), '/');
  EXPECT_EQ(UserAppDataFolder(), dir.str() + "/.local/share/");
  EXPECT_EQ(CommonAppDataFolder(), "/var/lib/");
  EXPECT_EQ(ProgramFilesFolder(), "/opt/");
  EXPECT_EQ(SystemFolder(), "/usr/lib/");
  EXPECT_EQ(TempFolder(), "/scratch/");
  EXPECT_EQ(DocumentsFolder(), dir.str() + "/Documents/");
  // Written after the DocumentsFolder check, which falls back to Documents under HOME. The lookup
  // has to skip the comment line and expand $HOME inside the quotes.
  dir.write(".config/user-dirs.dirs", "# comment\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\n");
  EXPECT_EQ(VideosFolder(), dir.str() + "/Filme/");
}
