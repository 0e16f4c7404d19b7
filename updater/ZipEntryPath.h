#pragma once
// Where an archive entry may be unpacked. Stored names come from outside, so a
// name that would leave the target folder ("../x", "/x", "C:\x", "..\x") is
// refused rather than written.
#include <optional>
#include <string>
#include <string_view>

namespace updater {

// The entry's path relative to the target folder, its parts joined by "/"
// ("\" in a stored name counts as a separator too; "." and empty parts are
// dropped; a trailing separator, marking a folder entry, is kept). Nothing when
// the name is empty, absolute, starts with a drive letter, holds a ".." part or
// a NUL byte, or names the target folder itself.
std::optional<std::string> ZipEntryRelativePath(std::string_view storedName);

}  // namespace updater
