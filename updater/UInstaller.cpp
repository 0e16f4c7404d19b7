#include "updater/UInstaller.h"

#include <openssl/evp.h>

#include <memory>
#include <vector>

#include "platform/rtl/Files.h"
#include "platform/rtl/Strings.h"
#include "updater/SciZipFile.h"
#include "updater/UUpdateHttp.h"
#include "updater/ZipEntryPath.h"

namespace updater {

namespace {

struct TPendingFile {
  std::string Path;  // empty parts never; folders end with "/"
  std::string Bytes;
};

bool IsArchive(const std::string& url) { return rtl::LowerCase(url).find(".zip") != std::string::npos; }

// Everything is unpacked and checked before the first file is written, so an
// archive with one bad entry changes nothing on disk.
TInstallOutcome Unpack(const std::string& download, const std::string& folder, std::vector<TPendingFile>& files,
                       const std::function<void(const std::string&)>& status) {
  TZipFile zip;
  zip.LoadFromBytes(download);
  for (int i = 0; i < zip.Count(); ++i) {
    if (status) status("Extract: " + zip.NameUtf8(i));
    const auto relative = ZipEntryRelativePath(zip.Name(i));
    if (!relative) return {TInstallResult::Refused, "Refused entry name \"" + zip.NameUtf8(i) + "\""};
    TPendingFile f{folder + *relative, {}};
    if (relative->back() != '/') {
      try {
        f.Bytes = zip.Uncompressed(i);
      } catch (const std::exception& e) {
        return {TInstallResult::BadArchive, e.what()};
      }
    }
    files.push_back(std::move(f));
  }
  return {TInstallResult::Installed, {}};
}

TInstallOutcome WriteAll(const std::vector<TPendingFile>& files) {
  for (const TPendingFile& f : files) {
    const bool isFolder = f.Path.back() == '/';
    if (!rtl::ForceDirectories(isFolder ? f.Path : rtl::ExtractFilePath(f.Path)))
      return {TInstallResult::WriteFailed, "Cannot create the folder of " + f.Path};
    if (!isFolder && !rtl::AtomicWriteFile(f.Path, f.Bytes))
      return {TInstallResult::WriteFailed, "Cannot write " + f.Path};
  }
  return {TInstallResult::Installed, {}};
}

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr)) return {};
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < size; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

TInstallOutcome InstallUpdate(const TUpdateRow& row, const TInstallFolders& folders,
                              const std::function<void(const std::string&)>& status) {
  if (status) status("Download: " + row.Target());
  // The target comes from the server: it may name a place below the base
  // folder, never above it or elsewhere.
  // An archive may name a folder (or nothing: the base folder itself) to
  // unpack into; a single file needs a file name.
  std::string relative;
  if (!row.Target().empty()) {
    const auto target = ZipEntryRelativePath(row.Target());
    if (!target) return {TInstallResult::Refused, "Refused target \"" + row.Target() + "\""};
    relative = *target;
  }
  if (!IsArchive(row.URL()) && (relative.empty() || relative.back() == '/'))
    return {TInstallResult::Refused, "Refused target \"" + row.Target() + "\""};
  const std::string fullTarget = (row.InConfigFolder() ? folders.Config : folders.Program) + relative;

  std::string download;
  if (!HttpGetToStream(row.URL(), download)) return {TInstallResult::DownloadFailed, "Download failed: " + row.Target()};
  if (!row.Sha256().empty() && !rtl::SameText(Sha256Hex(download), row.Sha256()))
    return {TInstallResult::Refused, "Checksum mismatch: " + row.Target()};

  std::vector<TPendingFile> files;
  if (IsArchive(row.URL())) {
    const TInstallOutcome unpacked = Unpack(download, rtl::ExtractFilePath(fullTarget), files, status);
    if (unpacked.Result != TInstallResult::Installed) return unpacked;
  } else {
    files.push_back({fullTarget, std::move(download)});
  }
  return WriteAll(files);
}

}  // namespace updater
