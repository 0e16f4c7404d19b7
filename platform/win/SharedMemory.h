#pragma once
// Named shared memory with the lifetime of a Windows file mapping: the block
// lives while any party (thread or process) has it open and is gone when the
// last one closes it, also when that party died without closing.
#include <cstddef>
#include <functional>
#include <string>

namespace win {

class TSharedMemory {
public:
  enum class TMode { CreateOrOpen, OpenExisting };

  TSharedMemory() = default;
  ~TSharedMemory() { Close(); }
  TSharedMemory(const TSharedMemory&) = delete;
  TSharedMemory& operator=(const TSharedMemory&) = delete;

  // Maps size bytes of the block called name. A block made here starts zeroed
  // and initFresh runs on it before any other party can open it. Opening an
  // existing block that is smaller than size fails. kind keeps the names of
  // different object kinds apart.
  bool Open(const std::string& name, size_t size, TMode mode = TMode::CreateOrOpen,
            const std::function<void(void*)>& initFresh = {}, const std::string& kind = "shm");
  void Close();

  bool IsOpen() const { return data_ != nullptr; }
  void* Data() const { return data_; }
  size_t Size() const { return size_; }
  bool Existed() const { return existed_; }  // the last Open found a live block

private:
  std::string path_;
  void* data_ = nullptr;
  size_t size_ = 0;
  bool existed_ = false;
};

}  // namespace win
