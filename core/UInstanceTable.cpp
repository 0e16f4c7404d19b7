/*
 * Keeps a register of running copies in shared memory, each entry paired with its owner's process
 * id and start time. The functions open the block, take the mutex through TTableLock and then
 * build a short-lived TInstanceTable over the mapped bytes. RegisterInstance drops dead entries
 * before it enters this copy or hands its arguments to the copy found. Later calls look their
 * entry up again, because Remove shifts entries and an index is good only while the lock is held.
 * TState keeps the handles, the inbox and this copy's device claims for the whole process.
 */
#include "core/UInstanceTable.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/UConfigDir.h"
#include "core/ULog.h"
#include "platform/rtl/ByteReader.h"
#include "platform/rtl/CodePage.h"
#include "platform/rtl/Strings.h"
#include "platform/win/CrossProcessPost.h"
#include "platform/win/NamedMutex.h"
#include "platform/win/Process.h"
#include "platform/win/SharedMemory.h"

namespace core {

using namespace instance_layout;

namespace {

// The 8-bit texts of the table are in the Windows ANSI code page.
constexpr int kTableCodePage = 1252;
constexpr const char* kLogSource = "InstanceTable";

// Writes byte by byte, low byte first, so neither host byte order nor alignment matters: entry 1
// starts at offset 858, which is not a multiple of 4.
void Put32(uint8_t* p, uint32_t v) {
  for (int k = 0; k < 4; ++k) p[k] = uint8_t(v >> (8 * k));
}
void Put64(uint8_t* p, uint64_t v) {
  Put32(p, uint32_t(v));
  Put32(p + 4, uint32_t(v >> 32));
}

}  // namespace

// --- TInstanceTable ---------------------------------------------------------

int TInstanceTable::Count() const {
  // The count is read as signed, so a stored -1 gives 0 and a stored 200 gives 8.
  const int32_t n = rtl::ByteReader(b_ + kCountOffset, 4).i32le();
  return std::clamp<int32_t>(n, 0, kMaxEntries);
}

void TInstanceTable::SetCount(int count) { Put32(b_ + kCountOffset, uint32_t(std::clamp(count, 0, kMaxEntries))); }

// Entry 2 starts at 4 + 2 * 854 = 1712. An index outside 0..7 lands on the nearest entry instead
// of failing, so check for -1 before writing.
uint8_t* TInstanceTable::Entry(int i) const {
  return b_ + kEntriesOffset + size_t(std::clamp(i, 0, kMaxEntries - 1)) * kEntrySize;
}

uint8_t* TInstanceTable::Owner(int i) const {
  return b_ + kTableSize + size_t(std::clamp(i, 0, kMaxEntries - 1)) * kOwnerSize;
}

uint32_t TInstanceTable::Window(int i) const { return rtl::ByteReader(Entry(i) + kWindow, 4).u32le(); }
void TInstanceTable::SetWindow(int i, uint32_t handle) { Put32(Entry(i) + kWindow, handle); }

std::string TInstanceTable::Text(int i, size_t field, size_t fieldSize) const {
  const uint8_t* p = Entry(i) + field;
  // A tag field has 17 bytes, so even a length byte of 255 yields at most 16 characters.
  const size_t len = std::min<size_t>(p[0], fieldSize - 1);
  return std::string(reinterpret_cast<const char*>(p + 1), len);
}

void TInstanceTable::SetText(int i, size_t field, size_t fieldSize, std::string_view text) {
  uint8_t* p = Entry(i) + field;
  const size_t len = std::min(text.size(), fieldSize - 1);
  p[0] = uint8_t(len);
  std::copy_n(text.data(), len, p + 1);
}

uint32_t TInstanceTable::OwnerPid(int i) const { return rtl::ByteReader(Owner(i), 4).u32le(); }
uint64_t TInstanceTable::OwnerStart(int i) const { return rtl::ByteReader(Owner(i) + 4, 8).u64le(); }

void TInstanceTable::SetOwner(int i, uint32_t pid, uint64_t startTime) {
  Put32(Owner(i), pid);
  Put64(Owner(i) + 4, startTime);
}

// The start time tells the owner from a later process that was given the same id.
bool TInstanceTable::IsAlive(int i) const {
  return OwnerPid(i) != 0 && win::IsProcessAlive(OwnerPid(i), OwnerStart(i));
}

void TInstanceTable::Remove(int i) {
  const int count = Count();
  if (i < 0 || i >= count) return;
  // Copying upward reads each entry before it is overwritten: with four entries and i = 1, entry 2
  // moves to 1, then 3 to 2. The old bytes of entry 3 stay, but lie beyond the new count.
  for (int k = i; k + 1 < count; ++k) {
    std::copy_n(Entry(k + 1), kEntrySize, Entry(k));
    std::copy_n(Owner(k + 1), kOwnerSize, Owner(k));
  }
  SetCount(count - 1);
}

// --- module -----------------------------------------------------------------

namespace {

struct TNames {
  const char* mutex;
  const char* mapping;
};
// Named objects are kept per user by the platform layer (and readable by that
// user only), so other local users can neither read nor squat the table.
constexpr TNames kNamePairs[] = {
    {"Velokx\\51C0L2847M193416O1JJGG6H170G9B0J", "Global\\8789854C059D4E0B86A76907CA2E3086"},
    {"Local\\97A6E9190B374845A2EEEC5B058B8C9F", "Local\\8789854C059D4E0B86A76907CA2E3086"},
};

struct TState {
  win::TNamedMutex mutex;
  win::TSharedMemory view;
  std::string ownBusy;  // "|id1||id2|" in the table's code page
  win::TPostInbox inbox;
};

TState& State() {
  static TState state;
  return state;
}

// Holds the mutex for a scope. An abandoned wait is logged and then treated as ownership, so the
// work goes on and the destructor releases as usual.
class TTableLock {
public:
  explicit TTableLock(win::TNamedMutex& m) : m_(m) {
    if (m_.Acquire() == win::TWaitResult::Abandoned)
      GetLog().LogText(-1, kLogSource, "a copy ended while holding the table; its writes may be partial");
  }
  ~TTableLock() { m_.Release(); }
  TTableLock(const TTableLock&) = delete;
  TTableLock& operator=(const TTableLock&) = delete;

private:
  win::TNamedMutex& m_;
};

TInstanceTable Table() { return TInstanceTable(static_cast<uint8_t*>(State().view.Data())); }

std::string ToTable(std::string_view utf8, size_t fieldSize = kFolderSize) { return InstanceTableText(utf8, fieldSize); }

std::string InboxName(uint32_t pid) { return "Instance." + std::to_string(pid); }

bool OpenInstanceTable(const TNames& names) {
  TState& s = State();
  if (!s.mutex.Open(names.mutex)) return false;
  {
    // The mapping is opened under the mutex, and the inner scope ends the lock before the mutex
    // may be closed below.
    TTableLock lock(s.mutex);
    s.view.Open(names.mapping, kBlockSize);
  }
  // A mutex without its mapping is no use; closing it lets the next name pair start afresh.
  if (!s.view.IsOpen()) s.mutex.Close();
  return s.view.IsOpen();
}

// The first entry of this copy: same folder, same tag, and this process.
int FindOwn(const TInstanceTable& t) {
  const std::string folder = ToTable(GetConfigFolder());
  const uint32_t pid = win::GetCurrentProcessId();
  for (int i = 0; i < t.Count(); ++i)
    if (t.Folder(i) == folder && t.Tag(i) == kInstanceVersionTag && t.OwnerPid(i) == pid) return i;
  return -1;
}

void RemoveDeadEntries(TInstanceTable& t) {
  // Runs downward because Remove pulls later entries into the gap; an upward loop would skip the
  // one that moved into place i.
  for (int i = t.Count() - 1; i >= 0; --i) {
    if (t.IsAlive(i)) continue;
    GetLog().LogText(-1, kLogSource, "removing the entry of ended process " + std::to_string(t.OwnerPid(i)));
    t.Remove(i);
  }
}

bool OpenInstanceTable() {
  return State().view.IsOpen() || OpenInstanceTable(kNamePairs[0]) || OpenInstanceTable(kNamePairs[1]);
}

}  // namespace

std::string InstanceTableText(std::string_view utf8, size_t fieldSize) {
  std::string bytes = rtl::Utf8ToCodePage(utf8, kTableCodePage);
  // Folders are cut the same way before they are compared, so a 300-byte folder still matches the
  // 255 bytes its field could hold.
  if (bytes.size() > fieldSize - 1) bytes.resize(fieldSize - 1);
  return bytes;
}

std::string ProgramPath() {
  std::vector<char> buf(4096);
  // readlink adds no terminator and returns -1 on failure, hence the explicit length and the empty
  // result.
  const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  return n > 0 ? std::string(buf.data(), size_t(n)) : std::string();
}

// The table passed to fn is a local, valid only under this lock; fn must not keep a reference to
// it.
bool WithInstanceTable(const std::function<void(TInstanceTable&)>& fn) {
  if (!OpenInstanceTable()) return false;
  TTableLock lock(State().mutex);
  TInstanceTable t = Table();
  fn(t);
  return true;
}

bool RegisterInstance() {
  TState& s = State();
  if (!OpenInstanceTable()) {
    GetLog().LogText(-1, kLogSource, "the instance table cannot be opened");
    return false;
  }
  TTableLock lock(s.mutex);
  TInstanceTable t = Table();
  const std::string folder = ToTable(GetConfigFolder());
  const std::string path = ToTable(ProgramPath());
  const std::string user = ToTable(GetCurrentUserName(), kUserSize);

  // An entry counts while its process runs, window or not; the entries of
  // ended copies would otherwise hold their folder and devices for good.
  RemoveDeadEntries(t);
  int found = -1;
  for (int i = 0; i < t.Count() && found < 0; ++i)
    if (rtl::SameText(t.Folder(i), folder) && rtl::SameText(t.Tag(i), kInstanceVersionTag)) found = i;

  const bool result = found < 0 && t.Count() < kMaxEntries;
  if (result) {
    const int i = t.Count();
    const uint32_t pid = win::GetCurrentProcessId();
    t.SetWindow(i, 0);
    t.SetText(i, kBusy, kBusySize, "");
    t.SetText(i, kTag, kTagSize, kInstanceVersionTag);
    t.SetText(i, kPath, kPathSize, path);
    t.SetText(i, kUser, kUserSize, user);
    t.SetText(i, kFolder, kFolderSize, folder);
    t.SetOwner(i, pid, win::ProcessStartTime(pid));
    // The count is raised last, so an entry is counted only once all its fields and its owner are
    // written.
    t.SetCount(i + 1);
  }

  const std::string args = GetCommandLineText();
  // A window of 0 means the running copy has not stored one yet. Arguments over 255 bytes are not
  // sent at all, rather than cut.
  if (found >= 0 && !args.empty() && t.Window(found) != 0 && rtl::SameText(t.Path(found), path) &&
      t.User(found) == user && args.size() <= 255) {
    const uint32_t owner = t.OwnerPid(found);
    if (!win::PostToInbox(InboxName(owner), WM_INSTANCE_COMMANDLINE, 0, args, owner))
      GetLog().LogText(-1, kLogSource, "the command line could not be handed to the running copy");
  }
  return result;
}

void UnregisterInstance() {
  TState& s = State();
  if (!s.view.IsOpen()) return;
  s.inbox.Close();
  TTableLock lock(s.mutex);
  TInstanceTable t = Table();
  // When this copy has no entry FindOwn gives -1, which Remove ignores.
  t.Remove(FindOwn(t));
}

void SetInstanceWindow(win::HWND handle) {
  TState& s = State();
  if (!s.view.IsOpen()) return;
  s.inbox.Close();
  // The inbox opens before the window is published below, so a second start that sees a window
  // does not post ahead of the attempt to open it.
  if (handle && !s.inbox.Open(InboxName(win::GetCurrentProcessId()), handle, WM_INSTANCE_COMMANDLINE))
    GetLog().LogText(-1, kLogSource, "no inbox for command lines of second starts");
  TTableLock lock(s.mutex);
  TInstanceTable t = Table();
  const int own = FindOwn(t);
  if (own >= 0) t.SetWindow(own, handle.value);
}

bool UpdateBusyDevices(std::string_view deviceId, int mode) {
  TState& s = State();
  if (mode != bdTest && mode != bdClaim && mode != bdRelease) return false;
  // The bars make the search match whole identifiers: "|1|" is not found inside "|12|".
  const std::string wrapped = "|" + rtl::Utf8ToCodePage(deviceId, kTableCodePage) + "|";
  bool result = mode != bdRelease;
  const size_t inOwn = s.ownBusy.find(wrapped);
  // Claims this copy already holds are answered from ownBusy, without lock or table.
  if (mode != bdRelease && inOwn != std::string::npos) return true;
  if (mode == bdRelease && inOwn == std::string::npos) return false;
  if (!s.view.IsOpen()) return false;

  TTableLock lock(s.mutex);
  TInstanceTable t = Table();
  const std::string folder = ToTable(GetConfigFolder());
  const uint32_t pid = win::GetCurrentProcessId();
  const std::string wrappedLower = rtl::LowerCase(wrapped);
  int own = -1;
  for (int i = 0; i < t.Count(); ++i) {
    if (own < 0 && t.Folder(i) == folder && t.Tag(i) == kInstanceVersionTag && t.OwnerPid(i) == pid) {
      own = i;
      // A release needs only this copy's entry; the other modes go on, as a rival claim may stand
      // in a later one.
      if (mode == bdRelease) break;
      continue;
    }
    // Claims of ended copies do not count.
    if (mode != bdRelease && !deviceId.empty() &&
        rtl::LowerCase(t.Busy(i)).find(wrappedLower) != std::string::npos && t.IsAlive(i)) {
      result = false;
      break;
    }
  }
  if (mode == bdTest) return result;
  if (mode == bdClaim && result) s.ownBusy += wrapped;
  if (mode == bdRelease) {
    // Releasing id1 from "|id1||id2|" leaves "|id2|", which then replaces the whole busy field.
    s.ownBusy.erase(inOwn, wrapped.size());
    result = true;
  }
  if (result && own >= 0) t.SetText(own, kBusy, kBusySize, s.ownBusy);
  return result;
}

void CloseInstanceTable() {
  TState& s = State();
  s.inbox.Close();
  s.view.Close();
  s.mutex.Close();
  // UpdateBusyDevices consults ownBusy before it checks the view, so claims left here would still
  // be reported as held.
  s.ownBusy.clear();
}

std::string GetCurrentUserName() {
  passwd pw{};
  passwd* found = nullptr;
  std::vector<char> buf(16384);
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_name) return {};
  // The name points into buf, so it is copied before buf goes.
  std::string name = found->pw_name;
  return name.size() > 255 ? name.substr(0, 255) : name;
}

std::string GetCommandLineText() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  // Each argument ends in a NUL: "prog\0-a\0b\0" splits into three and returns "-a\rb". Empty
  // arguments are kept.
  for (size_t start = 0; start < all.size();) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all, start, end - start);
    start = end + 1;
  }
  std::string text;
  for (size_t k = 1; k < args.size(); ++k) text += (k > 1 ? "\r" : "") + args[k];
  return text;
}

}  // namespace core
