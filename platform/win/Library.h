#pragma once
// Loadable libraries in the Windows manner over the dynamic linker.
//
// A Windows file name maps to the shared object of that name: "X.dll" is
// found as "libX.so", then as "X.dll" itself, in the folder the name gives,
// or for a plain name in the program folder and then on the library search
// path (never the current folder). Backslashes in paths count as '/'.
//
// Loading one file again hands out the same module with one more reference;
// copies of a file under other names are separate instances. A module is an id
// that is never reused, so a freed module answers nothing.
//
// Entry names that an ELF symbol cannot hold (decorated C++ names of some
// vendor libraries) come from a table the library may export under the C name
// in kProcNameTableSymbol: TProcNameEntry records ending with a null name.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace win {

struct HMODULE {
  uint32_t value = 0;
  constexpr HMODULE() = default;
  constexpr explicit HMODULE(uint32_t v) : value(v) {}
  constexpr explicit operator bool() const { return value != 0; }
  friend constexpr bool operator==(HMODULE, HMODULE) = default;
};

struct TProcNameEntry {
  const char* name;
  void* address;
};
inline constexpr char kProcNameTableSymbol[] = "OrvantaProcNames";

// An empty module when no candidate file loads; LibraryError() says why.
HMODULE LoadLibrary(const std::string& fileName);
// Modules that live in the process itself, standing in for system libraries:
// LoadLibrary of the plain file name (any case) finds one before any file and
// GetProcAddress answers from its table. Setting a name again replaces its
// table for later loads; removing it withdraws the library (modules already
// loaded keep answering until freed).
void SetInProcessModule(const std::string& fileName, std::vector<TProcNameEntry> entries);
void RemoveInProcessModule(const std::string& fileName);
// Null for a dead module or a name the library itself does not export.
void* GetProcAddress(HMODULE module, const std::string& name);
// False for a dead module. The library is unloaded with its last reference.
bool FreeLibrary(HMODULE module);
// The file the module was loaded from ("" for a dead one).
std::string GetModuleFileName(HMODULE module);
// Why the last LoadLibrary of this thread failed.
std::string LibraryError();

// The file LoadLibrary(fileName) would try first in the folder the name gives
// (the program folder for a plain name), or nothing when there is none there.
std::optional<std::string> FindLibraryFile(const std::string& fileName);

// Entry address as a function pointer of the caller's type.
template <class F>
F GetProcAddressAs(HMODULE module, const std::string& name) {
  return reinterpret_cast<F>(GetProcAddress(module, name));
}

// Owns one reference to a module.
class TLibrary {
public:
  TLibrary() = default;
  explicit TLibrary(const std::string& fileName) : module_(LoadLibrary(fileName)) {}
  ~TLibrary() { Free(); }
  TLibrary(TLibrary&& other) noexcept : module_(other.module_) { other.module_ = HMODULE(); }
  TLibrary& operator=(TLibrary&& other) noexcept {
    if (this != &other) {
      Free();
      module_ = other.module_;
      other.module_ = HMODULE();
    }
    return *this;
  }
  TLibrary(const TLibrary&) = delete;
  TLibrary& operator=(const TLibrary&) = delete;

  bool Loaded() const { return bool(module_); }
  HMODULE Module() const { return module_; }
  void* Proc(const std::string& name) const { return module_ ? GetProcAddress(module_, name) : nullptr; }
  template <class F>
  F ProcAs(const std::string& name) const {
    return reinterpret_cast<F>(Proc(name));
  }
  void Free() {
    if (module_) FreeLibrary(module_);
    module_ = HMODULE();
  }

private:
  HMODULE module_;
};

}  // namespace win
