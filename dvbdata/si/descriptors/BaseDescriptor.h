#pragma once
// Base of all descriptors: tag, length and total size. Subclasses read their
// fields from a reader bounded by the descriptor's bytes actually present.
#include <cstdint>
#include <memory>
#include <span>

#include "platform/rtl/ByteReader.h"

namespace dvb {

class TBaseDescriptor {
public:
  virtual ~TBaseDescriptor() = default;

  uint8_t Tag = 0;
  uint8_t Length = 0;  // descriptor_length
  int32_t Size = 0;    // Length + 2

  // Reads the header and the fields; `data` holds the descriptor as far as
  // present (a truncated body is read as far as it goes).
  void Parse(std::span<const uint8_t> data);

protected:
  // The fields after the two header bytes.
  virtual void ParseBody(rtl::ByteReader& body) {}
};

// Memory for the descriptors of one section, handed out in order and freed
// all at once with it. A section is made and dropped every few packets: its
// descriptors one by one would be most of the cost of decoding it. Blocks stay
// below the size at which the C library's allocator starts sorting its free
// lists.
class TDescriptorArena {
public:
  TDescriptorArena() = default;
  TDescriptorArena(const TDescriptorArena&) = delete;
  TDescriptorArena& operator=(const TDescriptorArena&) = delete;
  ~TDescriptorArena();
  void* Allocate(size_t size, size_t align);

private:
  struct Block {
    Block* previous;
  };
  Block* last_ = nullptr;
  size_t at_ = 0, end_ = 0;  // free bytes of the last block
};

// Frees a descriptor made on the heap; one made in an arena is only destroyed.
struct TDescriptorDelete {
  bool InArena = false;
  void operator()(TBaseDescriptor* d) const {
    if (InArena) d->~TBaseDescriptor();
    else delete d;
  }
};
using TDescriptorPtr = std::unique_ptr<TBaseDescriptor, TDescriptorDelete>;

// The descriptor object for the tag at data[0] (a TBaseDescriptor for tags
// without a class); null when not even the header is present.
std::unique_ptr<TBaseDescriptor> CreateDescriptor(std::span<const uint8_t> data);
// The same, made in arena (on the heap when it is null).
TDescriptorPtr CreateDescriptor(std::span<const uint8_t> data, TDescriptorArena* arena);

// The bytes of every descriptor of a loop of `length` bytes at the reader's
// position, each step advancing by the descriptor's Size; the loop never
// reaches past the bytes present. The reader ends up behind the loop.
template <class Each>
void ForEachDescriptor(rtl::ByteReader& reader, size_t length, Each&& each) {
  rtl::ByteReader loop = reader.sub(length);
  while (loop.remaining() >= 2) {
    const size_t size = 2 + size_t(loop.current()[1]);
    const size_t take = size < loop.remaining() ? size : loop.remaining();
    each(loop.bytes(take));
  }
}

// Every descriptor of such a loop, as an object.
template <class Out>
void ReadDescriptorLoop(rtl::ByteReader& reader, size_t length, Out&& add) {
  ForEachDescriptor(reader, length, [&](std::span<const uint8_t> bytes) { add(CreateDescriptor(bytes)); });
}

}  // namespace dvb
