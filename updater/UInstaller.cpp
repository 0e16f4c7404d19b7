/*
 * Carries one update from its row to the installed files. InstallUpdate checks the target path,
 * streams the download to a temporary file while hashing it, compares the checksum, then queues
 * the contents in a TFileSwap, entry by entry for an archive or as a single file otherwise.
 * Targets change only in the Commit at the end. The early returns need no clean-up of their own:
 * the destructors of the swap and of the download file remove what was written.
 */
#include "updater/UInstaller.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <random>

#include "platform/rtl/Files.h"
#include "platform/rtl/Strings.h"
#include "updater/SciZipFile.h"
#include "updater/UFileSwap.h"
#include "updater/UUpdateHttp.h"
#include "updater/ZipEntryPath.h"

namespace updater {

namespace {

// Looks for ".zip" anywhere in the address, so "a.zip?v=2" is an archive too.
bool IsArchive(const std::string& url) { return rtl::LowerCase(url).find(".zip") != std::string::npos; }

std::string Hex(const unsigned char* digest, unsigned size) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < size; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

// Running SHA-256. A failed step leaves ok_ false for good, later pieces are skipped, and
// HexDigest returns an empty string. HexDigest finishes the calculation, so it is called once,
// after the last Add.
class TSha256 {
public:
  TSha256() : ctx_(EVP_MD_CTX_new()) { ok_ = ctx_ && EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr); }
  ~TSha256() { EVP_MD_CTX_free(ctx_); }
  TSha256(const TSha256&) = delete;
  TSha256& operator=(const TSha256&) = delete;
  void Add(std::string_view bytes) { ok_ = ok_ && EVP_DigestUpdate(ctx_, bytes.data(), bytes.size()); }
  std::string HexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!ok_ || !EVP_DigestFinal_ex(ctx_, digest, &size)) return {};
    return Hex(digest, size);
  }

private:
  EVP_MD_CTX* ctx_;
  bool ok_ = false;
};

// The download lands in a temporary file in the base folder as it arrives,
// so memory use does not grow with the update; the file goes with this object.
class TDownloadFile {
public:
  // Only picks the name; InstallUpdate creates the file. The folder needs its trailing separator,
  // as the name is simply appended.
  explicit TDownloadFile(const std::string& folder) {
    std::random_device rd;
    path_ = folder + "download.tmp" + rtl::IntToHex(rd(), 8);
  }
  ~TDownloadFile() { ::unlink(path_.c_str()); }
  TDownloadFile(const TDownloadFile&) = delete;
  TDownloadFile& operator=(const TDownloadFile&) = delete;
  const std::string& Path() const { return path_; }

private:
  std::string path_;
};

// Rounds up to whole megabytes: 1 byte gives "1 MB", and exactly 512 << 20 bytes still give "512
// MB".
std::string Megabytes(uint64_t bytes) { return std::to_string((bytes + (1 << 20) - 1) >> 20) + " MB"; }

}  // namespace

std::string Sha256Hex(std::string_view bytes) {
  TSha256 sha;
  sha.Add(bytes);
  return sha.HexDigest();
}

TInstallOutcome InstallUpdate(const TUpdateRow& row, const TInstallFolders& folders,
                              const std::function<void(const std::string&)>& status, const TInstallOptions& options) {
  rtl::IFileSystem& fs = options.FileSystem ? *options.FileSystem : rtl::NativeFileSystem();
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
  const std::string base = row.InConfigFolder() ? folders.Config : folders.Program;
  const std::string fullTarget = base + relative;

  TDownloadFile download(base);
  TSha256 sha;
  {
    // The enclosing block ends the life of file, so the download is closed before it is opened
    // again for reading.
    int error = 0;
    auto file = fs.Create(download.Path(), error);
    if (!file)
      return {TInstallResult::WriteFailed, "Cannot write the download of " + row.Target() + ": " + rtl::ErrorText(error)};
    int writeError = 0;
    const THttpGetResult got = HttpGetToSink(row.URL(), options.MaxDownloadBytes, [&](std::string_view piece) {
      // Hashed as it arrives, which saves a second pass over the file.
      sha.Add(piece);
      if (file->Write(piece.data(), piece.size()) == piece.size()) return true;
      writeError = file->Error();
      return false;
    });
    switch (got) {
      case THttpGetResult::Ok: break;
      case THttpGetResult::Failed: return {TInstallResult::DownloadFailed, "Download failed: " + row.Target()};
      case THttpGetResult::TooLarge:
        return {TInstallResult::TooLarge, "Download refused: " + row.Target() + " is larger than " +
                                              Megabytes(options.MaxDownloadBytes)};
      // The sink returned false after a short write. EIO stands in when the file reported no code
      // of its own.
      case THttpGetResult::Refused:
        return {TInstallResult::WriteFailed,
                "Cannot write the download of " + row.Target() + ": " + rtl::ErrorText(writeError ? writeError : EIO)};
    }
  }
  // SameText ignores case, so a listed checksum in capitals matches the lower-case digest. If
  // hashing failed, the digest is empty and cannot match a listed one.
  if (!row.Sha256().empty() && !rtl::SameText(sha.HexDigest(), row.Sha256()))
    return {TInstallResult::Refused, "Checksum mismatch: " + row.Target()};

  TFileSwap swap(fs);
  std::string error;
  if (IsArchive(row.URL())) {
    // Each entry is unpacked and checked before it is written, and no old
    // file is replaced before every entry is written.
    TZipFile zip;
    {
      rtl::TFileStream in;
      if (!in.Open(download.Path(), rtl::TFileStream::fmOpenRead))
        return {TInstallResult::WriteFailed, "Cannot read the download of " + row.Target()};
      zip.LoadFromStream(in);
    }
    // Everything after the last separator is dropped: target "skins/blue" unpacks into "skins/"
    // below the base folder, and so does "skins/".
    const std::string folder = rtl::ExtractFilePath(fullTarget);
    for (int i = 0; i < zip.Count(); ++i) {
      if (status) status("Extract: " + zip.NameUtf8(i));
      const auto entry = ZipEntryRelativePath(zip.Name(i));
      // One bad name refuses the whole update; entries already queued are dropped with the swap.
      if (!entry) return {TInstallResult::Refused, "Refused entry name \"" + zip.NameUtf8(i) + "\""};
      const std::string path = folder + *entry;
      if (entry->back() == '/') {
        if (!swap.AddFolder(path, error)) return {TInstallResult::WriteFailed, error};
        continue;
      }
      std::string bytes;
      // EZDecompressionError does not derive from EZipFileError, hence the catch of
      // std::exception.
      try {
        bytes = zip.Uncompressed(i);
      } catch (const std::exception& e) {
        return {TInstallResult::BadArchive, e.what()};
      }
      if (!swap.Add(path, bytes, error)) return {TInstallResult::WriteFailed, error};
    }
  } else if (!swap.AddFromFile(fullTarget, download.Path(), error)) {
    return {TInstallResult::WriteFailed, error};
  }
  // Items are placed in the order added, so of two entries with the same path the later one
  // remains.
  if (!swap.Commit(error)) return {TInstallResult::WriteFailed, error};
  return {TInstallResult::Installed, {}};
}

}  // namespace updater
