/*
 * Checks the byte layout of the instance table on plain memory, without other processes. Values go
 * in through the setters and are read back as raw bytes, or raw bytes are planted and read through
 * the getters, so a shifted field or a missing clamp shows. The block holds a count, then entries
 * of fixed size, then an owner record for each entry. Near the end, the module's functions are
 * called while no table is open.
 */
#include "core/UInstanceTable.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "platform/win/Process.h"

namespace {

using namespace core::instance_layout;

// A zeroed block with a table laid over it. bytes must stay declared before t, which takes its
// address, and must not be resized.
struct Block {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(kBlockSize, 0);
  core::TInstanceTable t{bytes.data()};
  uint8_t& at(size_t offset) { return bytes.at(offset); }
  size_t entry(int i) const { return kEntriesOffset + size_t(i) * kEntrySize; }
};

TEST(InstanceTableLayout, FieldsSitAtTheirOffsetsLittleEndian) {
  Block b;
  b.t.SetCount(2);
  b.t.SetWindow(1, 0x11223344);
  b.t.SetText(1, kTag, kTagSize, "Omu 3.5.0");
  b.t.SetText(1, kUser, kUserSize, "ann");
  b.t.SetText(1, kBusy, kBusySize, "|d|");
  b.t.SetText(1, kFolder, kFolderSize, "C:");
  b.t.SetText(1, kPath, kPathSize, "P");
  b.t.SetOwner(1, 0x01020304, 0x0A0B0C0D0E0F1011ull);
  const size_t e = b.entry(1);
  EXPECT_EQ(std::vector<uint8_t>({2, 0, 0, 0}), std::vector<uint8_t>(b.bytes.begin(), b.bytes.begin() + 4));
  EXPECT_EQ(std::vector<uint8_t>({0x44, 0x33, 0x22, 0x11}),
            std::vector<uint8_t>(b.bytes.begin() + long(e), b.bytes.begin() + long(e) + 4));
  // A text is a length byte and a fixed field: the tag's length is at 4 and its field of 16 starts
  // at 5, so the user's length follows at 4 + 1 + 16 = 21.
  EXPECT_EQ(9, b.at(e + 4));
  EXPECT_EQ('O', b.at(e + 5));
  EXPECT_EQ('0', b.at(e + 13));
  EXPECT_EQ(3, b.at(e + 21));
  EXPECT_EQ('a', b.at(e + 22));
  EXPECT_EQ(3, b.at(e + 86));
  EXPECT_EQ('|', b.at(e + 87));
  EXPECT_EQ(2, b.at(e + 342));
  EXPECT_EQ('C', b.at(e + 343));
  EXPECT_EQ(1, b.at(e + 598));
  EXPECT_EQ('P', b.at(e + 599));
  // The owner record of entry 1: four bytes of process id, then eight of start time.
  const size_t o = kTableSize + kOwnerSize;
  EXPECT_EQ(0x04, b.at(o));
  EXPECT_EQ(0x01, b.at(o + 3));
  EXPECT_EQ(0x11, b.at(o + 4));
  EXPECT_EQ(0x0A, b.at(o + 11));
  EXPECT_EQ(0x01020304u, b.t.OwnerPid(1));
  EXPECT_EQ(0x0A0B0C0D0E0F1011ull, b.t.OwnerStart(1));
  EXPECT_EQ("Omu 3.5.0", b.t.Tag(1));
  EXPECT_EQ(0, b.at(e + 14)) << "bytes after the text are left alone";
}

TEST(InstanceTableLayout, CountAndLengthBytesAreClampedToTheirFields) {
  Block b;
  // Written byte by byte, since SetCount clamps and could not store these values.
  for (int32_t stored : {-5, 9, 0x7FFFFFFF}) {
    b.at(0) = uint8_t(stored);
    b.at(1) = uint8_t(stored >> 8);
    b.at(2) = uint8_t(stored >> 16);
    b.at(3) = uint8_t(stored >> 24);
    EXPECT_EQ(stored < 0 ? 0 : kMaxEntries, b.t.Count()) << stored;
  }
  const size_t e = b.entry(7);
  b.at(e + kTag) = 255;
  b.at(e + kUser) = 200;
  b.at(e + kPath) = 255;
  EXPECT_EQ(16u, b.t.Tag(7).size());
  EXPECT_EQ(64u, b.t.User(7).size());
  EXPECT_EQ(255u, b.t.Path(7).size()) << "the last field ends the entry exactly";
  // 300 characters are cut to 64; one more would land in the length byte of kBusy.
  b.t.SetText(7, kUser, kUserSize, std::string(300, 'u'));
  EXPECT_EQ(64, b.at(e + kUser));
  EXPECT_EQ(0, b.at(e + kBusy)) << "a long text stops at its field";
  b.t.SetText(0, kUser, kUserSize, "x");
  b.t.SetCount(-3);
  EXPECT_EQ(0, b.at(0));
  b.t.SetCount(100);
  EXPECT_EQ(8, b.at(0));
}

TEST(InstanceTableLayout, RemoveMovesLaterEntriesWithTheirOwners) {
  Block b;
  b.t.SetCount(3);
  for (int i = 0; i < 3; ++i) {
    b.t.SetText(i, kFolder, kFolderSize, std::string(1, char('a' + i)));
    b.t.SetOwner(i, uint32_t(100 + i), 7);
  }
  // Owners lie outside the entries and have to move along, or folder b would end up with process
  // 100.
  b.t.Remove(0);
  EXPECT_EQ(2, b.t.Count());
  EXPECT_EQ("b", b.t.Folder(0));
  EXPECT_EQ(101u, b.t.OwnerPid(0));
  EXPECT_EQ("c", b.t.Folder(1));
  EXPECT_EQ(102u, b.t.OwnerPid(1));
  b.t.Remove(5);
  b.t.Remove(-1);
  EXPECT_EQ(2, b.t.Count()) << "positions outside the entries in use change nothing";
}

TEST(InstanceTableLayout, AnEntryLivesWithItsOwnerProcess) {
  Block b;
  const uint32_t me = win::GetCurrentProcessId();
  b.t.SetOwner(0, me, win::ProcessStartTime(me));
  EXPECT_TRUE(b.t.IsAlive(0));
  b.t.SetOwner(0, me, win::ProcessStartTime(me) + 1);
  EXPECT_FALSE(b.t.IsAlive(0)) << "a recycled process id";
  b.t.SetOwner(0, 0, 0);
  EXPECT_FALSE(b.t.IsAlive(0));
}

TEST(InstanceTableModule, WithoutATableNothingIsClaimedOrWritten) {
  core::CloseInstanceTable();
  EXPECT_FALSE(core::UpdateBusyDevices("Dev", core::bdClaim));
  EXPECT_FALSE(core::UpdateBusyDevices("Dev", core::bdRelease));
  // No expectation here: the calls only have to return.
  core::UnregisterInstance();
  core::SetInstanceWindow(win::HWND(5));
}

TEST(InstanceTableModule, UserNameIsTheLoginName) {
  EXPECT_FALSE(core::GetCurrentUserName().empty());
}

}  // namespace
