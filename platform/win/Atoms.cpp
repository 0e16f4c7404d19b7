/*
 * Maps 16-bit atoms to reference-counted texts under one mutex. Adding searches by text first, so
 * equal texts (compared with case) share an atom, and deleting drops a reference until the entry
 * goes and its number is free again.
 */
#include "platform/win/Atoms.h"

#include <map>
#include <mutex>

namespace win {

namespace {

// Windows hands out string atoms from 0xC000 up.
constexpr ATOM kFirst = 0xC000;

struct TAtom {
  std::string text;
  int refs = 0;
};

std::mutex g_lock;
std::map<ATOM, TAtom>& Table() {
  static std::map<ATOM, TAtom> table;
  return table;
}

}  // namespace

ATOM GlobalAddAtom(const std::string& text) {
  if (text.empty() || text.size() > 255) return 0;
  std::lock_guard g(g_lock);
  auto& table = Table();
  for (auto& [atom, entry] : table) {
    if (entry.text == text) {
      ++entry.refs;
      return atom;
    }
  }
  // The counter is wider than ATOM: a 16-bit one would wrap from 0xFFFF to 0 and the loop would
  // not end on a full table.
  for (uint32_t a = kFirst; a <= 0xFFFF; ++a) {
    if (!table.count(ATOM(a))) {
      table[ATOM(a)] = TAtom{text, 1};
      return ATOM(a);
    }
  }
  return 0;
}

std::string GlobalGetAtomName(ATOM atom) {
  std::lock_guard g(g_lock);
  auto it = Table().find(atom);
  return it == Table().end() ? std::string() : it->second.text;
}

ATOM GlobalDeleteAtom(ATOM atom) {
  std::lock_guard g(g_lock);
  auto it = Table().find(atom);
  if (it == Table().end()) return atom;
  if (--it->second.refs == 0) Table().erase(it);
  return 0;
}

}  // namespace win
