#pragma once
// The global atom table: short texts handed around by a 16-bit number, as
// messages carry them in WParam. Kept per process; texts arriving from other
// processes are added here by their receiver.
#include <cstdint>
#include <string>

namespace win {

using ATOM = uint16_t;

// 0 when the text is empty, longer than 255 bytes or the table is full; adding
// a text that is there already counts one more reference.
ATOM GlobalAddAtom(const std::string& text);
// Empty when the atom is unknown.
std::string GlobalGetAtomName(ATOM atom);
// Drops one reference; the atom goes with the last. Returns 0 on success, as
// Windows does, else the atom.
ATOM GlobalDeleteAtom(ATOM atom);

}  // namespace win
