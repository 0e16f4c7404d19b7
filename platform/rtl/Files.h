#pragma once
// File and folder helpers. Paths are native ('/'); none of these throw.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rtl {

bool FileExists(const std::string& path);       // a regular file (or a link to one)
bool DirectoryExists(const std::string& path);
// True when the file exists and this process may not write it.
bool IsReadOnly(const std::string& path);
// Creates the folder and every missing parent; true when it exists afterwards.
bool ForceDirectories(const std::string& path, unsigned mode = 0777);
// Creates one folder; false when it cannot (also when it already exists).
bool CreateDir(const std::string& path, unsigned mode = 0777);
int64_t FileSize(const std::string& path);  // -1 when missing

// Copies a file's bytes (the target gets the source's permission bits). With
// failIfExists an existing target is left alone and the result is false.
bool CopyFile(const std::string& source, const std::string& target, bool failIfExists = false);
bool DeleteFile(const std::string& path);
// Renames like Windows' MoveFile: fails when the target exists.
bool RenameFile(const std::string& from, const std::string& to);
// Renames over an existing target in one step (POSIX rename).
bool ReplaceFile(const std::string& from, const std::string& to);

// Case-insensitive wildcard match of a name against '*' and '?'. "*.*" also
// matches names without a dot, as on Windows.
bool MatchesMask(std::string_view name, std::string_view mask);
enum class FindKind { Files, Directories, Both };
// Names (not paths) in folder matching mask, sorted case-insensitively.
// "." and ".." are never returned.
std::vector<std::string> FindFiles(const std::string& folder, std::string_view mask, FindKind kind = FindKind::Files);

bool ReadFileBytes(const std::string& path, std::string& out);
// Like ReadFileBytes, but tells a file that is not there from one that is
// there and could not be read (I/O error, no descriptors, no permission):
// a stored file in the second state must never be replaced by an empty one.
enum class ReadResult { Ok, Absent, Failed };
ReadResult ReadFileChecked(const std::string& path, std::string& out);
bool WriteFileBytes(const std::string& path, std::string_view bytes);  // create or truncate
// Writes bytes to a temporary file in the same folder, syncs it and renames it
// over path, so path holds either the old or the new content, never a mix.
// On failure the old file is untouched and the temporary file removed.
bool AtomicWriteFile(const std::string& path, std::string_view bytes);

// Moves a stored file that could not be used out of the way under the first
// free name of path.bad, path.bad.1, path.bad.2 ... with no upper bound; a copy
// set aside before is never replaced, moved or deleted. Returns the name the
// file now has, empty when it could not be moved.
std::string SetFileAside(const std::string& path);

// Removes temporary files that AtomicWriteFile leaves behind when the process
// dies mid-write ("<name>.tmp" and 8 hex digits) and that are older than
// minAgeSeconds, so a writer still at work is never disturbed. Returns the count.
int RemoveStaleTempFiles(const std::string& folder, int64_t minAgeSeconds = 3600);
// Removes the regular files of folder matching mask that are older than
// minAgeSeconds (temporary files of other writers). Returns the count.
int RemoveStaleFiles(const std::string& folder, std::string_view mask, int64_t minAgeSeconds = 3600);

// A file opened for byte access with 64-bit positions. Not copyable; movable.
class TFileStream {
public:
  enum Mode {
    fmOpenRead,       // existing file, read only
    fmOpenWrite,      // existing file, write only
    fmOpenReadWrite,  // existing file
    fmCreate,         // create or truncate, read and write
    fmOpenOrCreate,   // open read/write, creating it when missing (keeps content)
    fmAppend,         // write only, every write at the end (O_APPEND), created when missing
  };
  enum Origin { soBeginning, soCurrent, soEnd };

  TFileStream() = default;
  ~TFileStream();
  TFileStream(TFileStream&& o) noexcept;
  TFileStream& operator=(TFileStream&& o) noexcept;
  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  bool Open(const std::string& path, Mode mode);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  const std::string& FileName() const { return path_; }

  // Bytes actually read or written (short only at end of file or on error).
  size_t Read(void* buffer, size_t count);
  size_t Write(const void* buffer, size_t count);
  size_t Write(std::string_view s) { return Write(s.data(), s.size()); }
  // New position, or -1 on error.
  int64_t Seek(int64_t offset, Origin origin);
  int64_t Position() const;
  int64_t Size() const;
  bool SetSize(int64_t size);  // truncate or extend; position is kept
  bool Flush();                // fsync

private:
  int fd_ = -1;
  std::string path_;
};

}  // namespace rtl
