#pragma once
// The shared block behind a message queue: a named mapping that lives while
// any party has it open.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/win/SharedMemory.h"

class CMappedFile {
public:
  // The object name is the given name upper-cased with every '\' made '_'.
  static std::string ObjectName(const std::string& name);

  bool Create(const std::string& name, size_t size);
  bool Open(const std::string& name, size_t size);  // an existing block only
  void Close() { shm_.Close(); }

  bool IsMapped() const { return shm_.IsOpen(); }
  uint8_t* View() const { return static_cast<uint8_t*>(shm_.Data()); }
  size_t Size() const { return shm_.Size(); }

private:
  win::TSharedMemory shm_;
};
