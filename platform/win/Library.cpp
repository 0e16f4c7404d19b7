/*
 * Loads shared objects under Windows-style names and hands out numeric ids for them from one
 * locked registry. LoadLibrary first asks the in-process tables, then turns the name into
 * candidates and opens them in order; Register folds repeated opens of one object into a single
 * counted entry. GetProcAddress resolves an id and a name through the dynamic linker or a name
 * table, and FreeLibrary drops the entry with its last count. Opening and the final close run
 * outside the registry lock, because a library's constructors and destructors may call back in.
 */
#include "platform/win/Library.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <memory>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/rtl/KnownFolders.h"
#include "platform/rtl/Strings.h"

namespace win {
namespace {

// Either dl or table is set, never both; lookup and unloading depend on which one it is.
struct Module {
  void* dl = nullptr;
  std::string path;
  uint32_t refs = 0;
  std::shared_ptr<const std::vector<TProcNameEntry>> table;  // an in-process module
};

struct Registry {
  std::mutex m;
  std::unordered_map<uint32_t, Module> modules;
  uint32_t lastId = 0;
  std::map<std::string, std::shared_ptr<const std::vector<TProcNameEntry>>> inProcess;  // by lower-case name
};

Registry& Modules() {
  static Registry* r = new Registry;  // outlives static destructors of libraries still loaded
  return *r;
}

thread_local std::string lastError;

// A library carries too few entries for this to be a real bound; it only stops
// a table without its end marker from running away.
constexpr size_t kMaxTableEntries = 65536;

struct Candidates {
  std::vector<std::string> files;        // tried when they exist
  std::vector<std::string> searchNames;  // handed to the system search
};

// For example, plugins\codec.dll gives plugins/libcodec.so, then plugins/codec.dll, and no search
// names. Plain codec.dll gives the same two names in the program folder, when that is known, and
// again for the system search. A name ending in a slash gives no candidates.
Candidates CandidatesFor(const std::string& fileName) {
  std::string name = fileName;
  std::replace(name.begin(), name.end(), '\\', '/');
  const size_t slash = name.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
  const std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
  Candidates c;
  if (file.empty()) return c;

  std::vector<std::string> names;
  // A versioned name such as codec.so.2 already names a shared object and is kept as it is.
  if (rtl::EndsText(".so", file) || file.find(".so.") != std::string::npos) {
    names.push_back(file);
  } else {
    const std::string base = rtl::EndsText(".dll", file) ? file.substr(0, file.size() - 4) : file;
    names.push_back("lib" + base + ".so");
    names.push_back(file);
  }
  if (!folder.empty()) {
    for (const auto& n : names) c.files.push_back(folder + n);
  } else {
    if (auto program = rtl::ProgramFolder())
      for (const auto& n : names) c.files.push_back(rtl::IncludeTrailingPathDelimiter(*program) + n);
    c.searchNames = names;
  }
  return c;
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void* Open(const std::string& what, std::string& error) {
  // RTLD_NOW makes an unresolved function fail the load here rather than at a later call;
  // RTLD_LOCAL keeps the library's symbols from satisfying libraries loaded after it.
  void* dl = ::dlopen(what.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!dl) {
    const char* e = ::dlerror();
    error = e ? e : what + ": cannot load";
  }
  return dl;
}

struct link_map* LinkMapOf(void* dl) {
  struct link_map* lm = nullptr;
  if (::dlinfo(dl, RTLD_DI_LINKMAP, &lm) != 0) return nullptr;
  return lm;
}

// dlsym also searches the libraries a library depends on; an entry must be
// the library's own, as on Windows.
void* OwnSymbol(void* dl, const char* name) {
  void* address = ::dlsym(dl, name);
  if (!address) return nullptr;
  Dl_info info{};
  struct link_map* owner = nullptr;
  if (!::dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP)) return nullptr;
  return owner && owner == LinkMapOf(dl) ? address : nullptr;
}

// Takes over the caller's linker reference. dlopen returns the same handle for an object that is
// already open, which is how a repeated load is recognised.
HMODULE Register(void* dl, const std::string& path = {}) {
  Registry& r = Modules();
  std::unique_lock lk(r.m);
  for (auto& [id, module] : r.modules) {
    if (module.dl == dl) {
      ++module.refs;
      lk.unlock();
      ::dlclose(dl);  // the module keeps exactly one reference of the linker's
      return HMODULE(id);
    }
  }
  // The path we opened is the name; only a library found on the search path
  // asks the dynamic linker (whose own locking a checker cannot see).
  std::string name = path;
  if (name.empty()) {
    const struct link_map* lm = LinkMapOf(dl);
    name = lm && lm->l_name ? lm->l_name : "";
  }
  uint32_t id = ++r.lastId;
  // Id 0 means no module, so a wrapped counter steps over it.
  if (id == 0) id = ++r.lastId;
  r.modules[id] = Module{dl, name, 1, nullptr};
  return HMODULE(id);
}

std::string InProcessKey(const std::string& fileName) {
  std::string key;
  // Folds ASCII letters only, so the key does not depend on the locale.
  for (char c : fileName) key += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return key;
}

// The in-process module of a plain name, or an empty module.
HMODULE LoadInProcess(const std::string& fileName) {
  if (fileName.find_first_of("/\\") != std::string::npos) return HMODULE();
  Registry& r = Modules();
  std::lock_guard lk(r.m);
  auto found = r.inProcess.find(InProcessKey(fileName));
  if (found == r.inProcess.end()) return HMODULE();
  for (auto& [id, module] : r.modules) {
    // Compared by table identity, not by name: after SetInProcessModule replaces a table, the next
    // load gets a new id while the old id keeps its old table.
    if (module.table == found->second) {
      ++module.refs;
      return HMODULE(id);
    }
  }
  uint32_t id = ++r.lastId;
  if (id == 0) id = ++r.lastId;
  r.modules[id] = Module{nullptr, fileName, 1, found->second};
  return HMODULE(id);
}

}  // namespace

void SetInProcessModule(const std::string& fileName, std::vector<TProcNameEntry> entries) {
  Registry& r = Modules();
  std::lock_guard lk(r.m);
  r.inProcess[InProcessKey(fileName)] = std::make_shared<const std::vector<TProcNameEntry>>(std::move(entries));
}

void RemoveInProcessModule(const std::string& fileName) {
  Registry& r = Modules();
  std::lock_guard lk(r.m);
  r.inProcess.erase(InProcessKey(fileName));
}

HMODULE LoadLibrary(const std::string& fileName) {
  if (HMODULE m = LoadInProcess(fileName)) return m;
  const Candidates c = CandidatesFor(fileName);
  // This text stands when nothing could even be tried; otherwise the last failed open supplies the
  // reason.
  std::string error = fileName + ": not found";
  for (const auto& file : c.files) {
    if (!IsFile(file)) continue;
    if (void* dl = Open(file, error)) return Register(dl, file);
  }
  for (const auto& name : c.searchNames) {
    if (void* dl = Open(name, error)) return Register(dl);
  }
  lastError = error;
  return HMODULE();
}

void* GetProcAddress(HMODULE module, const std::string& name) {
  Registry& r = Modules();
  // Held through the whole lookup, so FreeLibrary on another thread cannot close dl in the middle
  // of it.
  std::lock_guard lk(r.m);
  auto it = r.modules.find(module.value);
  if (it == r.modules.end() || name.empty()) return nullptr;
  if (const auto& table = it->second.table) {
    for (const TProcNameEntry& e : *table)
      if (e.name && name == e.name) return e.address;
    return nullptr;
  }
  void* dl = it->second.dl;
  // A real symbol of the library wins over a table entry of the same name.
  if (void* address = OwnSymbol(dl, name.c_str())) return address;
  auto* table = static_cast<const TProcNameEntry*>(OwnSymbol(dl, kProcNameTableSymbol));
  for (size_t i = 0; table && i < kMaxTableEntries && table[i].name; ++i)
    if (name == table[i].name) return table[i].address;
  return nullptr;
}

bool FreeLibrary(HMODULE module) {
  Registry& r = Modules();
  void* dl = nullptr;
  {
    std::lock_guard lk(r.m);
    auto it = r.modules.find(module.value);
    if (it == r.modules.end()) return false;
    // With two references, the first call counts down to 1 and returns; the second reaches 0 and
    // removes the entry, so the id is dead before the library is closed.
    if (--it->second.refs > 0) return true;
    dl = it->second.dl;
    r.modules.erase(it);
  }
  if (dl) ::dlclose(dl);  // outside the lock: the library's destructors may load or free libraries
  return true;
}

std::string GetModuleFileName(HMODULE module) {
  Registry& r = Modules();
  std::lock_guard lk(r.m);
  auto it = r.modules.find(module.value);
  return it == r.modules.end() ? std::string() : it->second.path;
}

std::string LibraryError() { return lastError; }

// Tests only that a file exists: in-process modules and the system search are not consulted, and
// the file found may still fail to load.
std::optional<std::string> FindLibraryFile(const std::string& fileName) {
  for (const auto& file : CandidatesFor(fileName).files)
    if (IsFile(file)) return file;
  return std::nullopt;
}

}  // namespace win
