#pragma once
// Installs one checked update: downloads it, checks it, and writes its files
// below the base folder (ZIP entries into the target's folder, anything else
// to the target path). Nothing from the server may leave the base folder,
// every file replaces its old one in one step, and an update counts as
// installed only when every file of it was written.
#include <functional>
#include <string>

#include "updater/UUpdateList.h"

namespace updater {

enum class TInstallResult {
  Installed,
  DownloadFailed,  // no reply, another status, or a body cut short
  Refused,         // a path leaving the base folder, or a SHA-256 that differs
  BadArchive,      // an entry that cannot be unpacked or fails its CRC
  WriteFailed,     // a folder or file that could not be written
};

struct TInstallFolders {
  std::string Program;  // with a trailing separator
  std::string Config;   // with a trailing separator
};

// status receives the texts of the status label as the run goes ("Download: ",
// "Extract: "); it may also let pending window messages run.
struct TInstallOutcome {
  TInstallResult Result = TInstallResult::DownloadFailed;
  std::string Detail;  // what failed, for the status label
};
TInstallOutcome InstallUpdate(const TUpdateRow& row, const TInstallFolders& folders,
                              const std::function<void(const std::string&)>& status = {});

// The SHA-256 of bytes as 64 lower-case hex digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace updater
