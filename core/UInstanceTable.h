#pragma once
// The instance table: a block of named shared memory, guarded by a named
// mutex, that every running copy of the program and the update tool share.
// It keeps one copy per configuration folder, finds each copy's main window
// and marks tuner devices one copy uses as busy for the others.
//
// The 6,836 bytes of the table are a format shared between programs. Window
// handles here live only inside their process, so each entry's owner process
// (id and start time) is kept in a side table after them; an entry whose
// process is gone is dead, whatever its window field says.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/win/Messages.h"

namespace core {

// Posted to the running copy's main window with the command line of a second
// start: WParam is a global atom naming the arguments (the receiver reads and
// deletes it), LParam 0.
constexpr win::UINT WM_INSTANCE_COMMANDLINE = win::WM_USER + 100;

constexpr char kInstanceVersionTag[] = "Omu 3.5.0";

// Modes of UpdateBusyDevices.
enum : int { bdTest = 0, bdClaim = 2, bdRelease = 3 };

// Byte layout of the shared block, little-endian.
namespace instance_layout {
constexpr size_t kTableSize = 6836;
constexpr size_t kEntrySize = 854;
constexpr int kMaxEntries = 8;
constexpr size_t kCountOffset = 0;
constexpr size_t kEntriesOffset = 4;
// Fields of an entry: offset and size (strings: length byte + characters).
constexpr size_t kWindow = 0;
constexpr size_t kTag = 4, kTagSize = 17;
constexpr size_t kUser = 21, kUserSize = 65;
constexpr size_t kBusy = 86, kBusySize = 256;
constexpr size_t kFolder = 342, kFolderSize = 256;
constexpr size_t kPath = 598, kPathSize = 256;
// Side table after the table: per entry the owner's process id (u32) and
// process start time (u64).
constexpr size_t kOwnerSize = 12;
constexpr size_t kBlockSize = kTableSize + kMaxEntries * kOwnerSize;
static_assert(kEntriesOffset + kMaxEntries * kEntrySize == kTableSize);
static_assert(kPath + kPathSize == kEntrySize);
}  // namespace instance_layout

// Field-by-field access to a shared block of instance_layout::kBlockSize
// bytes. Count and every length byte are clamped to their fields on each
// read, so whatever the block holds no access leaves it. Texts are the
// 8-bit bytes as stored.
class TInstanceTable {
public:
  explicit TInstanceTable(uint8_t* block) : b_(block) {}

  int Count() const;
  void SetCount(int count);

  uint32_t Window(int i) const;
  void SetWindow(int i, uint32_t handle);
  std::string Tag(int i) const { return Text(i, instance_layout::kTag, instance_layout::kTagSize); }
  std::string User(int i) const { return Text(i, instance_layout::kUser, instance_layout::kUserSize); }
  std::string Busy(int i) const { return Text(i, instance_layout::kBusy, instance_layout::kBusySize); }
  std::string Folder(int i) const { return Text(i, instance_layout::kFolder, instance_layout::kFolderSize); }
  std::string Path(int i) const { return Text(i, instance_layout::kPath, instance_layout::kPathSize); }
  // Writes length byte and characters, cut to the field; later bytes stay.
  void SetText(int i, size_t field, size_t fieldSize, std::string_view text);

  uint32_t OwnerPid(int i) const;
  uint64_t OwnerStart(int i) const;
  void SetOwner(int i, uint32_t pid, uint64_t startTime);
  // The owner process runs (a cleared owner counts as gone).
  bool IsAlive(int i) const;

  // Moves every later entry (and its owner) one place down; Count - 1.
  void Remove(int i);

private:
  uint8_t* Entry(int i) const;
  uint8_t* Owner(int i) const;
  std::string Text(int i, size_t field, size_t fieldSize) const;

  uint8_t* b_;
};

// Opens the table and enters this copy. False: do not start (no table, a live
// copy holds this configuration folder, or the table is full). A refused
// start hands its command line to the running copy's window when it has
// arguments and the running copy is the same program of the same user.
bool RegisterInstance();
void UnregisterInstance();
// Stores the main window in this copy's entry and lets second starts reach it.
void SetInstanceWindow(win::HWND handle);
// Device claims by identifier: bdTest, bdClaim, bdRelease.
bool UpdateBusyDevices(std::string_view deviceId, int mode);
// Closes the table (program end; tests start over with it).
void CloseInstanceTable();

// Runs fn on the shared table while holding its lock, opening the table first
// (global names, then local) when this process has not yet. False, without
// calling fn, when the table cannot be opened. For the update tool, which
// keeps its own rules for its entry.
bool WithInstanceTable(const std::function<void(TInstanceTable&)>& fn);
// A text as the table stores it: code-page bytes cut to a field of fieldSize.
std::string InstanceTableText(std::string_view utf8, size_t fieldSize);
// Full path of the running executable.
std::string ProgramPath();

std::string GetCurrentUserName();
// The program's arguments from the first on, joined by carriage returns.
std::string GetCommandLineText();

}  // namespace core
