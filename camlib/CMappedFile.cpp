/*
 * Opens named shared memory under a normalised name, so spellings differing only in case meet.
 */
#include "camlib/CMappedFile.h"

#include <cctype>

std::string CMappedFile::ObjectName(const std::string& name) {
  std::string out = name;
  // "Cam\Q1" becomes "CAM_Q1"; the cast keeps toupper's argument non-negative, as it requires.
  for (char& c : out) c = c == '\\' ? '_' : char(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

bool CMappedFile::Create(const std::string& name, size_t size) {
  return shm_.Open(ObjectName(name), size, win::TSharedMemory::TMode::CreateOrOpen);
}

bool CMappedFile::Open(const std::string& name, size_t size) {
  return shm_.Open(ObjectName(name), size, win::TSharedMemory::TMode::OpenExisting);
}
