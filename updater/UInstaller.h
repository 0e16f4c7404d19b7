#pragma once
// Installs one checked update: downloads it to a temporary file, checks it,
// and writes its files below the base folder (ZIP entries into the target's
// folder, anything else to the target path). Nothing from the server may
// leave the base folder, and an update is all or nothing: its files are
// written beside their targets first and replace the old ones only when every
// one of them is written; any failure leaves every old file as it was.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/rtl/FileSystem.h"

#include "updater/UUpdateList.h"

namespace updater {

enum class TInstallResult {
  Installed,
  DownloadFailed,  // no reply, another status, or a body cut short
  Refused,         // a path leaving the base folder, or a SHA-256 that differs
  BadArchive,      // an entry that cannot be unpacked or fails its CRC
  WriteFailed,     // a folder or file that could not be written
  TooLarge,        // a download over the size bound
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
// No update comes near this; a bigger body is a wrong address or a broken server.
constexpr uint64_t kDefaultMaxDownloadBytes = uint64_t(512) << 20;

struct TInstallOptions {
  uint64_t MaxDownloadBytes = kDefaultMaxDownloadBytes;
  rtl::IFileSystem* FileSystem = nullptr;  // where files are written; null: the real disk
};

TInstallOutcome InstallUpdate(const TUpdateRow& row, const TInstallFolders& folders,
                              const std::function<void(const std::string&)>& status = {},
                              const TInstallOptions& options = {});

// The SHA-256 of bytes as 64 lower-case hex digits.
std::string Sha256Hex(std::string_view bytes);

}  // namespace updater
