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

// The descriptor object for the tag at data[0] (a TBaseDescriptor for tags
// without a class); null when not even the header is present.
std::unique_ptr<TBaseDescriptor> CreateDescriptor(std::span<const uint8_t> data);

// Every descriptor of a loop of `length` bytes at the reader's position, each
// step advancing by the descriptor's Size; the loop never reaches past the
// bytes present. The reader ends up behind the loop.
template <class Out>
void ReadDescriptorLoop(rtl::ByteReader& reader, size_t length, Out&& add) {
  rtl::ByteReader loop = reader.sub(length);
  while (loop.remaining() >= 2) {
    const size_t size = 2 + size_t(loop.current()[1]);
    const size_t take = size < loop.remaining() ? size : loop.remaining();
    add(CreateDescriptor(loop.bytes(take)));
  }
}

}  // namespace dvb
