/*
 * Loads real shared objects through a Windows-style library interface on an ELF system and checks
 * what comes back. The fixture publishes a temporary program folder through an environment
 * variable, and the tests copy one prebuilt library into it under different names, load it by its
 * Windows name and look up entries. A counter inside that library shows whether two handles share
 * one loaded instance or have state of their own.
 */
#include "platform/win/Library.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "testing/ScopedEnv.h"
#include "testing/TempDir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ScopedEnv;
using testing_support::TempDir;

using BumpFn = int32_t (*)();

class LibraryTest : public ::testing::Test {
protected:
  // The program folder is a folder of the test's own.
  TempDir programDir;
  // Must stay below programDir: members are initialised in declaration order, and this one reads
  // the folder's path. Destruction runs in reverse, so the folder outlives this object.
  ScopedEnv programEnv{"ORVANTA_PROGRAM_DIR", programDir.str()};

  // The folder has to exist already, since copy_file creates no directories and throws on failure.
  void Place(const fs::path& folder, const std::string& name) {
    fs::copy_file(WINTEST_LIB_PATH, folder / name, fs::copy_options::overwrite_existing);
  }
};

TEST_F(LibraryTest, WindowsNameFindsSharedObjectInProgramFolder) {
  Place(programDir.path(), "libWinTest.so");
  win::TLibrary lib("WinTest.dll");
  ASSERT_TRUE(lib.Loaded()) << win::LibraryError();
  // Comparing as paths rather than strings ignores harmless differences such as doubled
  // separators.
  EXPECT_EQ(fs::path(programDir.file("libWinTest.so")), fs::path(win::GetModuleFileName(lib.Module())));
  ASSERT_NE(nullptr, lib.Proc("WinTestBump"));
}

TEST_F(LibraryTest, FileUnderItsWindowsNameAndFolderWithBackslashes) {
  fs::create_directories(programDir.path() / "tools");
  Place(programDir.path() / "tools", "Vendor.dll");
  const std::string windowsPath = programDir.str() + "\\tools\\Vendor.dll";
  // value_or turns a failed search into an ordinary mismatch instead of an exception.
  EXPECT_EQ(programDir.file("tools/Vendor.dll"), win::FindLibraryFile(windowsPath).value_or(""));
  win::TLibrary lib(windowsPath);
  EXPECT_TRUE(lib.Loaded()) << win::LibraryError();
  EXPECT_FALSE(win::FindLibraryFile(programDir.str() + "/tools/Other.dll"));
}

TEST_F(LibraryTest, PlainNameFallsBackToSystemSearchButNeverTheCurrentFolder) {
  // zlib sits on the system search path; malloc is reachable through it but
  // is not its own entry.
  {
    win::TLibrary z("z.dll");
    ASSERT_TRUE(z.Loaded()) << win::LibraryError();
    EXPECT_NE(nullptr, z.Proc("zlibVersion"));
    EXPECT_EQ(nullptr, z.Proc("malloc"));
  }
  // A file of that name in the program folder comes first.
  Place(programDir.path(), "libz.so");
  {
    // The earlier handle was released at the end of its block, so this load searches again and now
    // meets libz.so in the program folder.
    win::TLibrary z("z.dll");
    EXPECT_NE(nullptr, z.Proc("WinTestBump"));
    EXPECT_EQ(nullptr, z.Proc("zlibVersion"));
  }

  TempDir current;
  Place(current.path(), "libOnlyHere.so");
  // The current folder belongs to the whole process, so it is put back right after the load and
  // before the check.
  const fs::path before = fs::current_path();
  fs::current_path(current.path());
  win::TLibrary lib("OnlyHere.dll");
  fs::current_path(before);
  EXPECT_FALSE(lib.Loaded());
}

TEST_F(LibraryTest, NameTableAnswersNamesElfCannotHold) {
  Place(programDir.path(), "libWinTest.so");
  win::TLibrary lib("WinTest.dll");
  auto decorated = lib.ProcAs<int32_t (*)()>("?Decorated@@YAHXZ");
  ASSERT_NE(nullptr, decorated);
  EXPECT_EQ(42, decorated());
  // A decorated name that has no entry gives null, and so does an empty name.
  EXPECT_EQ(nullptr, lib.Proc("?Missing@@YAHXZ"));
  EXPECT_EQ(nullptr, lib.Proc(""));
}

TEST_F(LibraryTest, CopiesUnderOtherNamesAreSeparateInstances) {
  Place(programDir.path(), "libCopyA.so");
  Place(programDir.path(), "libCopyB.so");
  win::TLibrary a("CopyA.dll"), b("CopyB.dll");
  ASSERT_TRUE(a.Loaded() && b.Loaded());
  EXPECT_NE(a.Module(), b.Module());
  auto bumpA = a.ProcAs<BumpFn>("WinTestBump");
  auto bumpB = b.ProcAs<BumpFn>("WinTestBump");
  ASSERT_NE(bumpA, bumpB);
  // Two calls through one copy bring its counter to 2, while the first call through the other
  // still gives 1, so the copies share no static data.
  bumpA();
  EXPECT_EQ(2, bumpA());
  EXPECT_EQ(1, bumpB());
}

TEST_F(LibraryTest, SameFileIsReferenceCountedAndAFreedModuleIsDead) {
  Place(programDir.path(), "libCounted.so");
  const win::HMODULE first = win::LoadLibrary("Counted.dll");
  const win::HMODULE second = win::LoadLibrary("Counted.dll");
  ASSERT_TRUE(first);
  EXPECT_EQ(first, second);
  // The counter is used as a sign of life: 1 now, and 2 after one of the two references is freed,
  // because the module was not reloaded in between.
  auto bump = win::GetProcAddressAs<BumpFn>(first, "WinTestBump");
  EXPECT_EQ(1, bump());

  EXPECT_TRUE(win::FreeLibrary(first));
  EXPECT_EQ(2, bump());  // still loaded: one reference left
  EXPECT_TRUE(win::FreeLibrary(second));
  // With the last reference gone, bump points into unloaded code and must not be called again.
  // Only the handle is tried from here on, and lookup, free and file name all refuse it.
  EXPECT_EQ(nullptr, win::GetProcAddress(first, "WinTestBump"));
  EXPECT_FALSE(win::FreeLibrary(first));
  EXPECT_EQ("", win::GetModuleFileName(first));

  // Loaded afresh it is a new module with its state reset.
  const win::HMODULE again = win::LoadLibrary("Counted.dll");
  // The same file gets a different handle value, so a stale copy of the old handle cannot reach
  // the new module.
  EXPECT_NE(first, again);
  EXPECT_EQ(1, win::GetProcAddressAs<BumpFn>(again, "WinTestBump")());
  win::FreeLibrary(again);
}

TEST_F(LibraryTest, MissingFileOrEntryFailsCleanly) {
  EXPECT_FALSE(win::LoadLibrary("NoSuchVendor.dll"));
  EXPECT_NE("", win::LibraryError());
  EXPECT_FALSE(win::LoadLibrary(""));
  // A file that is not a library is skipped, not a crash.
  programDir.write("libBroken.so", std::string("not an ELF file"));
  EXPECT_FALSE(win::LoadLibrary("Broken.dll"));

  Place(programDir.path(), "libWinTest.so");
  win::TLibrary lib("WinTest.dll");
  EXPECT_EQ(nullptr, lib.Proc("NoSuchEntry"));
  // A default-constructed handle names no module, so the lookup gives null even for an entry that
  // a loaded library has.
  EXPECT_EQ(nullptr, win::GetProcAddress(win::HMODULE(), "WinTestBump"));
}

}  // namespace
