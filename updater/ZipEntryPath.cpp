/*
 * Rebuilds a stored archive name part by part into a clean relative path, or refuses it. Absolute
 * forms are rejected first, then the loop drops or refuses single parts, so "a\.\b/" becomes
 * "a/b/".
 */
#include "updater/ZipEntryPath.h"

namespace updater {

namespace {

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

bool StartsWithDriveLetter(std::string_view s) {
  return s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

}  // namespace

std::optional<std::string> ZipEntryRelativePath(std::string_view storedName) {
  if (storedName.empty() || IsSeparator(storedName.front()) || StartsWithDriveLetter(storedName) ||
      storedName.find('\0') != std::string_view::npos)
    return std::nullopt;

  std::string out;
  size_t start = 0;
  // A start equal to the size is allowed: it yields the empty part after a trailing separator,
  // which is dropped.
  while (start <= storedName.size()) {
    size_t stop = start;
    while (stop < storedName.size() && !IsSeparator(storedName[stop])) ++stop;
    std::string_view part = storedName.substr(start, stop - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += '/';
      out += part;
    }
    start = stop + 1;
  }
  // Names such as "./" have no part left and are refused.
  if (out.empty()) return std::nullopt;
  if (IsSeparator(storedName.back())) out += '/';
  return out;
}

}  // namespace updater
