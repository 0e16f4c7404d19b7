#pragma once
// A narrow file layer for the units that stream to and from disk, so that a
// test can put a disk under them that fills up, fails or stalls. The native
// layer is plain files; errors are errno values.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace rtl {

class IFile {
public:
  virtual ~IFile() = default;
  // Bytes written or read. A short write is a failure, a short read a failure
  // or the end of the file; Error() then holds the errno (0 at a plain end).
  virtual size_t Write(const void* data, size_t count) = 0;
  virtual size_t Read(void* data, size_t count) = 0;
  virtual int64_t Seek(int64_t offset) = 0;  // from the start; new position or -1
  // -1 when unknown. Safe to call while another thread reads or writes the file.
  virtual int64_t Size() = 0;
  virtual bool SetSize(int64_t size) = 0;    // position is kept
  virtual int Error() const = 0;
};

class IFileSystem {
public:
  virtual ~IFileSystem() = default;
  // Creates or empties the file for writing; other readers may open it meanwhile.
  // Null on failure, with the errno in error.
  virtual std::unique_ptr<IFile> Create(const std::string& path, int& error) = 0;
  // An existing file for reading, while a writer may still extend it.
  virtual std::unique_ptr<IFile> OpenRead(const std::string& path, int& error) = 0;
  // Bytes free for an unprivileged writer on the disk of folder; -1 when unknown.
  virtual int64_t FreeSpace(const std::string& folder);
};

IFileSystem& NativeFileSystem();

// The text of an errno value, for log lines.
std::string ErrorText(int error);

}  // namespace rtl
