/*
 * Finds the driver library on disk, loads it into one of 16 slots and passes calls on to its C
 * entries. Load asks FindSkyDLL for a path, reserves a slot, copies the file unless the slot is 0,
 * and binds the names; a failed load gives the slot back, as Unload does. The found path, copy
 * folder, slot bits and filter flag form one process-wide record under one mutex, which is let go
 * before a library is copied or loaded and before the filter is made. Open has to succeed before
 * the block calls are of use, since it sets the handle they pass.
 */
#include "hardware/skystar/USkyDLL.h"

#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>

#include "hardware/skystar/USkyFilter.h"
#include "platform/com/ClassFactory.h"
#include "platform/com/ComPtr.h"
#include "platform/rtl/KnownFolders.h"
#include "platform/win/Registry.h"

namespace hardware {
namespace {

namespace fs = std::filesystem;

// A SkyEntry value is the index into this table, so the order must match the enum. The two
// repeated names fill the slots whose enum names end in 2; dropping one would shift the entries
// after it. A list that is too short still compiles and ends in null names.
constexpr std::array<const char*, kSkyEntryCount> kEntryNames = {
    "SkyOpen", "SkyClose", "SkyGetListOfAvailAdapters", "SkyAdapterGetTunerCapabilities", "SkyAdapterTunerGet",
    "SkyAdapterTunerSet", "SkyAdapterMaskPidGet", "SkyAdapterMaskPidSet", "SkyAdapterPidsMacAddrGet",
    "SkyAdapterPidsMacAddrSet", "SkyAdapterMaskPidGetExtra", "SkyAdapterMaskPidGetExtra",
    "SkyAdapterMaskPidSetExtra", "SkyAdapterMaskPidSetExtra", "SkyGetNumAvailAdapters",
    "SkyAdapterGetPerformInfo", "SkyAdapterGetHandle", "SkyAdapterOpenStreams", "SkyAdapterCloseStreams",
    "SkyAdapterStreamingStart", "SkyAdapterStreamingStop", "SkyAdapterGetRing3QueueAddr",
    "SkyAdapterLockGetAuthorization", "SkyAdapterGetPciIoBaseAddress", "SkyAdapterGetPciInfo",
    "SkyAdapterMacAddressGet", "SkyAdapterMacAddressSet", "SkyAdapterSetSurpriseRemoval", "SkyAdapterTunerLock",
    "SkyAdapterTunerUnLock", "SkyAdapterSendDiSEqCCommand", "SysDriverHwRegisterGet", "SysDriverHwRegisterSet",
};

// The same class id as CLSID_SkyFilter, written as text; the two must agree.
constexpr char kFilterServerKey[] = "CLSID\\{E82536A0-94DA-11D2-A463-00A0C95D308D}\\InprocServer32";
constexpr char kMakerFolder[] = "TechniSat DVB\\bin\\";

// The library's C entries; status 0 is success. Addresses are pointer-sized
// where the driver's were 32-bit.
using TBlockCall = int32_t (*)(uint32_t handle, uint8_t* block, uint32_t size);
using TSkyOpen = int32_t (*)(uint32_t zero, uint32_t* key, uint32_t flags, uint32_t zero2);
using TSkyClose = int32_t (*)(uint32_t flags);
using TGetHandle = int32_t (*)(uint32_t* key, uint32_t* handle);
using TGetRing = int32_t (*)(uint32_t handle, uint32_t stream, void** address);
using TGetList = int32_t (*)(uint8_t* list, uint32_t size, uint32_t* count, int32_t last);

// Passed to SkyOpen and SkyClose alike.
constexpr uint32_t kStreamFlags = 1024;

// Process-wide: the located library, the private copy folder, the slots in use.
struct SkyShared {
  std::mutex m;
  std::optional<std::string> located;
  std::string copyFolder;
  // Bit n is set while slot n is reserved or loaded. The 16 bits match kCopySlots, so raising that
  // constant needs a wider type here.
  uint16_t slotsUsed = 0;
  bool filterReadied = false;
};

SkyShared& Shared() {
  static SkyShared s;
  return s;
}

// Keeps the trailing separator, so a file name can be appended directly. A path without a
// separator gives an empty folder, and the candidate is then the bare file name.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A folder only this user can write, made afresh for this process.
std::string MakeCopyFolder() {
  const auto temp = rtl::TempFolder();
  if (!temp) return "";
  // mkdtemp replaces the six X characters in place, which is why the pattern is a mutable string
  // and is itself the result.
  std::string pattern = (fs::path(*temp) / "orvanta-skydll-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return "";
  return pattern;  // mkdtemp creates it with mode 0700
}

}  // namespace

std::string FindSkyDLL(const std::string& fileName) {
  SkyShared& s = Shared();
  {
    std::lock_guard lk(s.m);
    // A path found earlier is returned before fileName is looked at, until FinalizeSkyDLL forgets
    // it.
    if (s.located) return *s.located;
  }
  std::vector<std::string> candidates;
  win::TRegistry reg(win::HKEY::HKEY_CLASSES_ROOT);
  if (reg.OpenKeyReadOnly(kFilterServerKey)) {
    const std::string server = reg.ReadString("");
    if (!server.empty()) candidates.push_back(FolderOf(server) + fileName);
  }
  if (auto programs = rtl::ProgramFilesFolder()) candidates.push_back(*programs + kMakerFolder + fileName);
  if (auto system = rtl::SystemFolder()) candidates.push_back(*system + fileName);
  // The order of the candidates is the order of preference. The lock is not held during the
  // search, so two threads may both search; the later store then stands.
  for (const auto& candidate : candidates) {
    if (win::FindLibraryFile(candidate)) {
      std::lock_guard lk(s.m);
      s.located = candidate;
      return candidate;
    }
  }
  return "";
}

bool InitSkyFilter() {
  SkyShared& s = Shared();
  {
    std::lock_guard lk(s.m);
    if (s.filterReadied) return false;
    // Set before the attempt, so a failure is not retried. A second caller gets false at once,
    // even while the first is still making the filter.
    s.filterReadied = true;
  }
  // Outside the lock: the filter may call into the library.
  try {
    com::ComPtr<ISkyFilterControl> control;
    com::ComPtr<com::IUnknown> filter = com::CreateInstance<com::IUnknown>(CLSID_SkyFilter, com::IID_IUnknown);
    if (filter && com::SUCCEEDED(filter->QueryInterface(IID_ISkyFilterControl, reinterpret_cast<void**>(control.Put())))) {
      control->Initialize();
      uint32_t state = 0;
      control->GetState(&state);
    }
  } catch (...) {
  }
  return true;
}

std::string CopySkyDLL(int slot, const std::string& path) {
  const auto source = win::FindLibraryFile(path);
  if (!source) return "";
  SkyShared& s = Shared();
  std::string folder;
  {
    std::lock_guard lk(s.m);
    // Made under the lock, so two threads cannot create two folders. A failure leaves the name
    // empty and the next copy tries again.
    if (s.copyFolder.empty()) s.copyFolder = MakeCopyFolder();
    folder = s.copyFolder;
  }
  if (folder.empty()) return "";
  // The shared object's own name with the slot before its extension
  // (libSkyDLL.so -> libSkyDLL1.so, which "SkyDLL1.dll" finds).
  const fs::path from(*source);
  const fs::path target = fs::path(folder) / (from.stem().string() + std::to_string(slot) + from.extension().string());
  // Always a fresh copy, put in place by rename: a copy still mapped from an
  // earlier load keeps its own file.
  const fs::path temp = fs::path(target).concat(".tmp");
  std::error_code ec;
  fs::copy_file(from, temp, fs::copy_options::overwrite_existing, ec);
  if (!ec) fs::rename(temp, target, ec);
  if (ec) {
    // Removes a half-written copy. This overwrites ec, but the failure has already been decided.
    fs::remove(temp, ec);
    return "";
  }
  return target.string();
}

// Leaves slotsUsed alone: objects still loaded keep their bits and clear them in Unload.
void FinalizeSkyDLL() {
  SkyShared& s = Shared();
  std::lock_guard lk(s.m);
  if (!s.copyFolder.empty()) {
    std::error_code ec;
    fs::remove_all(s.copyFolder, ec);
  }
  s.copyFolder.clear();
  s.located.reset();
  s.filterReadied = false;
}

// The result of Load is dropped here; callers ask Loaded() instead.
TSkyDLL::TSkyDLL(const std::string& fileName) { Load(fileName); }

TSkyDLL::~TSkyDLL() { Unload(); }

bool TSkyDLL::Load(const std::string& fileName) {
  // Gives back this object's own slot first, so a reload can take it again.
  Unload();
  const std::string path = FindSkyDLL(fileName);
  if (path.empty()) return false;
  SkyShared& s = Shared();
  int slot = -1;
  {
    std::lock_guard lk(s.m);
    // Stops at the lowest clear bit: with slotsUsed at binary 1011, slots 0 and 1 are passed over
    // and slot 2 is taken.
    for (int i = 0; i < kCopySlots && slot < 0; ++i)
      if (!(s.slotsUsed >> i & 1)) slot = i;
    // All slots taken: refused, never sharing another device's instance.
    if (slot < 0) return false;
    s.slotsUsed |= uint16_t(1u << slot);  // held while the copy is made
  }
  const std::string file = slot == 0 ? path : CopySkyDLL(slot, path);
  if (!file.empty() && lib_.Load({file}, kEntryNames)) {
    slot_ = slot;
    return true;
  }
  // slot_ is still -1 here, so Unload would not release the bit; it has to be done now.
  std::lock_guard lk(s.m);
  s.slotsUsed &= uint16_t(~(1u << slot));
  return false;
}

void TSkyDLL::Unload() {
  // The library goes before its bit is cleared. The other way round, another object could load the
  // same file while it is still mapped here and share its instance.
  lib_.Unload();
  if (slot_ >= 0) {
    SkyShared& s = Shared();
    std::lock_guard lk(s.m);
    s.slotsUsed &= uint16_t(~(1u << slot_));
  }
  slot_ = -1;
}

int32_t TSkyDLL::Call(SkyEntry e, std::span<uint8_t> block) {
  auto call = lib_.EntryAs<TBlockCall>(size_t(e));
  return call ? call(handle_, block.data(), uint32_t(block.size())) : com::E_NOTIMPL;
}

int32_t TSkyDLL::Open(uint32_t* key, uint32_t adapter) {
  auto open = lib_.EntryAs<TSkyOpen>(size_t(SkyEntry::SkyOpen));
  if (!open) return com::E_NOTIMPL;
  const int32_t status = open(0, key, kStreamFlags, 0);
  if (status == 0) {
    // The adapter number stands in as the handle first, and stays if the library has no
    // SkyAdapterGetHandle entry.
    handle_ = adapter;
    GetHandle(key, &handle_);
  }
  return status;
}

// SkyClose takes no handle, as an instance keeps one adapter. The library stays loaded until
// Unload.
int32_t TSkyDLL::Close() {
  auto close = lib_.EntryAs<TSkyClose>(size_t(SkyEntry::SkyClose));
  return close ? close(kStreamFlags) : com::E_NOTIMPL;
}

int32_t TSkyDLL::GetRing3QueueAddr(uint32_t stream, void** address) {
  auto get = lib_.EntryAs<TGetRing>(size_t(SkyEntry::SkyAdapterGetRing3QueueAddr));
  return get ? get(handle_, stream, address) : com::E_NOTIMPL;
}

int32_t TSkyDLL::GetHandle(uint32_t* key, uint32_t* handle) {
  auto get = lib_.EntryAs<TGetHandle>(size_t(SkyEntry::SkyAdapterGetHandle));
  return get ? get(key, handle) : com::E_NOTIMPL;
}

// The size goes in bytes but *count is in records: room for 16 records of 416 bytes is a size of
// 6656 and a count of 16.
int32_t TSkyDLL::GetListOfAvailAdapters(std::span<uint8_t> list, uint32_t* count) {
  auto get = lib_.EntryAs<TGetList>(size_t(SkyEntry::SkyGetListOfAvailAdapters));
  return get ? get(list.data(), uint32_t(list.size()), count, -1) : com::E_NOTIMPL;
}

}  // namespace hardware
