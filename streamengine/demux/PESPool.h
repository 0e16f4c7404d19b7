#pragma once
// TAllocator: the demultiplexer's pool of PES buffers. Its ring holds the free
// buffers; new ones are allocated lazily up to the ring's capacity. In file
// mode (blocking) a feeder that finds it empty waits for a buffer to come back.
#include <cstdint>

#include "streamengine/demux/BufferQueue.h"

namespace streamengine {

class TAllocator : public TBaseQueue {
public:
  TAllocator();

  // A free buffer, a new one while fewer than the capacity exist, else (when
  // blocking) the one that comes back within kQueueWaitMs; none otherwise.
  TPESBufferPtr Get();
  // Takes a buffer back with its header reset. False when the pool cannot
  // keep it (ring full, or a buffer of another size from before a resize):
  // the buffer is then freed.
  bool Put(TPESBufferPtr buffer);
  // Releases the free buffers and sizes the pool, unless both values are
  // unchanged. False when out of memory (the pool is then empty).
  bool Resize(uint32_t count, uint32_t size);
  // Releases the free buffers; buffers handed out before stay the holders'.
  void Clear();
  // On: the pool gets its event (signalled) and Get waits; off: it loses it.
  void SetBlocking(bool on);
  bool Blocking();
  int32_t Allocated();  // buffers allocated since the last emptying
  uint32_t BufferSize();

private:
  TPESBufferPtr TryGet(bool allocate);

  uint32_t bufferSize_ = 8192;
  int32_t allocated_ = 0;
};

}  // namespace streamengine
