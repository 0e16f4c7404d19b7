#pragma once
// A message queue in a named shared block: variable-length messages stored in
// chained fixed-size blocks, with a free list and a used list kept in the
// block itself. The creator is the server and the only reader; writers
// (clients) may sit in other threads or processes.
#include <cstdint>
#include <string>

#include "camlib/CMappedFile.h"
#include "platform/rtl/Clock.h"
#include "platform/win/NamedEvent.h"
#include "platform/win/NamedMutex.h"

enum TXQueueResult : int {
  XQ_OK = 0,
  XQ_NOT_ATTACHED = 1,  // no mapping, or no such event
  XQ_SYSTEM = 3,        // a kernel object or the view cannot be made; corrupt block chain
  XQ_NO_FREE_BLOCK = 4,
  XQ_EMPTY = 5,
  XQ_BUFFER_SMALL = 6,
  XQ_TIMEOUT = 7,
  XQ_BAD_ARG = 8,
  XQ_ALREADY_OPEN = 9,
  XQ_CREATE_FAILED = 10,
  XQ_NO_SERVER = 11,
};

class CXQueue {
public:
  static constexpr uint32_t kDefaultEntries = 1024;
  static constexpr uint32_t kDefaultBlockSize = 1024;
  static constexpr uint32_t kBlockHeader = 24;

  CXQueue() = default;
  virtual ~CXQueue() { Close(); }
  CXQueue(const CXQueue&) = delete;
  CXQueue& operator=(const CXQueue&) = delete;

  int Create(const std::string& name, uint32_t entries = kDefaultEntries, uint32_t blockSize = kDefaultBlockSize);
  int Open(const std::string& name);
  int Close();

  int Write(const void* data, uint32_t length, uint32_t timeoutMs);
  // buffer null: length receives the size of the oldest message, which stays.
  int Read(void* buffer, uint32_t* length, uint32_t* messageId, uint32_t* threadId, uint32_t timeoutMs);
  int WaitForData(uint32_t timeoutMs);

  bool IsAttached() const { return mapped_.IsMapped(); }
  const std::string& Name() const { return name_; }
  uint32_t Entries() const { return entries_; }
  uint32_t BlockSize() const { return blockSize_; }
  uint32_t Payload() const { return payload_; }

  // Header words (see the block layout in CXQueue.cpp); for tests and tracing.
  enum THeaderWord : int {
    kHdrBlockSize = 0, kHdrPayload, kHdrTotalBlocks, kHdrEntries, kHdrFree, kHdrUsed, kHdrClients,
    kHdrServers, kHdrCreatorThread, kHdrReserved, kHdrWritten, kHdrRead, kHdrLargest, kHdrNextId,
    kHdrFreeHead, kHdrFreeTail, kHdrUsedHead, kHdrUsedTail
  };
  uint32_t Header(THeaderWord w) const;
  uint32_t BlockWord(uint32_t block, int word) const;

private:
  uint8_t* Block(uint32_t index) const;
  uint32_t Word(const uint8_t* at) const;
  void SetWord(uint8_t* at, uint32_t v);
  void SetHeader(THeaderWord w, uint32_t v) { SetWord(mapped_.View() + 4 * w, v); }
  bool ValidBlock(uint32_t index) const;
  void Append(THeaderWord head, THeaderWord tail, THeaderWord count, uint32_t index);
  uint32_t TakeHead(THeaderWord head, THeaderWord tail, THeaderWord count);
  int OpenObjects();
  void CloseObjects();
  bool Lock(uint32_t timeoutMs);

  CMappedFile mapped_;
  win::TNamedMutex writeMutex_;
  win::TNamedEvent clientWrite_;
  win::TNamedEvent serverNotify_;
  bool client_ = false;
  std::string name_;
  uint32_t entries_ = 0;
  uint32_t totalBlocks_ = 0;
  uint32_t blockSize_ = 0;
  uint32_t payload_ = 0;
};
